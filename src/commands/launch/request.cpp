#include "commands/launch/request.h"

#include <nlohmann/json.hpp>

#include "base/url.h"
#include "cartavokit/connector/pager.h"
#include "cartavokit/entity/entity.h"

namespace cav::commands::launch {

using base::Error;
using base::Errorf;
using base::Result;
namespace connector = cartavokit::connector;
namespace wrappers = cartavokit::entity::types;

namespace {

// A reference from a reply ("v1pre3/...", "/v1pre3/...", or a whole URL),
// read as every link of a reply is (base::ResolveLink), as a URL on the
// connector's own host with the path and query it resolves to: the token
// only ever goes to the API server. An empty reference names nothing.
Result<connector::Url> OnApiHost(const connector::Connector& conn, std::string_view what, std::string_view reference) {
  if (reference.empty()) return Errorf("the {} is empty", what);
  CAV_ASSIGN_OR_RETURN(connector::Url ref, base::ResolveLink(conn.Host(), what, reference));
  connector::Url url = conn.Host();
  url.rawQuery = std::move(ref.rawQuery);
  url.path = std::move(ref.path);
  return url;
}

Result<nlohmann::json> GetAt(const connector::Connector& conn, const connector::Url& url) {
  base::http::Request req;
  req.url = url.String();
  CAV_ASSIGN_OR_RETURN(connector::Payload payload, conn.Do(std::move(req)));
  if (!payload) return Error::New("the service answered without content");
  return *payload;
}

// The items of a page, which must be a list of objects.
Result<const nlohmann::json*> ItemsOf(const nlohmann::json& page, std::string_view what) {
  if (!page.is_object()) return Errorf("cannot decode {}: the reply is not an object", what);
  auto it = page.find("Items");
  if (it == page.end() || it->is_null()) {
    static const nlohmann::json none = nlohmann::json::array();
    return &none;
  }
  if (!it->is_array()) return Errorf("cannot decode {}: \"Items\" is not a list", what);
  for (const auto& item : *it) {
    if (!item.is_object()) return Errorf("cannot decode {}: an item is not an object", what);
  }
  return &*it;
}

std::string TextOf(const nlohmann::json& item, const char* key) {
  auto it = item.find(key);
  return it != item.end() && it->is_string() ? it->get<std::string>() : "";
}

}  // namespace

Result<Form> GetForm(const std::string& applicationId, const cartavokit::Instance& instance) {
  connector::ConnectorPtr conn = instance.Connector();
  CAV_ASSIGN_OR_RETURN(connector::Url assetsUrl, conn->URLf("v1pre3/applications/%s/assets/forms", {applicationId}));
  CAV_RETURN_IF_ERROR(connector::ApplyFilterURL(assetsUrl, {connector::filter::Filter("status", "active")}));
  CAV_ASSIGN_OR_RETURN(nlohmann::json assets, GetAt(*conn, assetsUrl));
  CAV_ASSIGN_OR_RETURN(const nlohmann::json* assetItems, ItemsOf(assets, "the form assets"));
  if (assetItems->empty()) return Errorf("no active form for application {}", applicationId);

  CAV_ASSIGN_OR_RETURN(connector::Url filesUrl, OnApiHost(*conn, "form assets' HrefItems", TextOf(assetItems->front(), "HrefItems")));
  CAV_ASSIGN_OR_RETURN(nlohmann::json files, GetAt(*conn, filesUrl));
  CAV_ASSIGN_OR_RETURN(const nlohmann::json* fileItems, ItemsOf(files, "the form files"));
  std::string content;
  for (const auto& item : *fileItems) {
    if (TextOf(item, "Name") == "form") content = TextOf(item, "HrefContent");
  }
  if (content.empty()) return Errorf("no form content for application {}", applicationId);

  CAV_ASSIGN_OR_RETURN(connector::Url contentUrl, OnApiHost(*conn, "form's HrefContent", content));
  base::http::Request req;
  req.url = contentUrl.String();
  req.headers.Set("X-Access-Token", instance.AccessToken);
  req.headers.Set("Content-Type", "application/json");
  CAV_ASSIGN_OR_RETURN(base::http::Response reply, cartavokit::DefaultClient()->Do(req));
  if (reply.status < 200 || reply.status > 299) {
    return Errorf("the form content request was answered with status {}", reply.status);
  }
  return ParseForm(reply.body);
}

nlohmann::ordered_json Payload::Body() const {
  nlohmann::ordered_json inputs = nlohmann::ordered_json::object();
  for (const auto& [id, value] : Inputs) {
    if (const auto* s = std::get_if<std::string>(&value)) {
      if (s->empty()) continue;
      inputs[id] = *s;
    } else if (const auto* l = std::get_if<std::vector<std::string>>(&value)) {
      inputs[id] = *l;
    } else {
      const auto& two = std::get<TwoLists>(value);
      inputs[id] = nlohmann::ordered_json::array({two[0], two[1]});
    }
  }
  nlohmann::ordered_json body = nlohmann::ordered_json::object();
  body["Name"] = Label;
  body["StatusSummary"] = StatusSummary;
  body["AutoStart"] = AutoStart;
  body["InputParameters"] = std::move(inputs);
  return body;
}

Result<wrappers::AppSession> Payload::Launch(const std::string& applicationId,
                                             const cartavokit::Instance& instance) const {
  // A launch is not idempotent: a retried request after a failure the
  // service may already have acted on could start the application twice, so
  // it goes out once, through the process-wide sender that never retries.
  connector::ConnectorPtr once = connector::NewConnectorWithClient(instance.Host, instance.AccessToken,
                                                                   instance.UserAgent, cartavokit::DefaultClient());
  CAV_ASSIGN_OR_RETURN(connector::Payload reply, once->Post(Body(), "v2/applications/%s/launch", {applicationId}));
  wrappers::AppSession session(instance.Connector(), std::make_shared<cartavokit::entity::models::AppSession>());
  CAV_RETURN_IF_ERROR(cartavokit::entity::DecodePayload(schema::MutRef(session.record()), reply));
  return session;
}

}  // namespace cav::commands::launch
