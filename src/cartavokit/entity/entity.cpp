/*
 * Turns path formats, values and hrefs into requests on a connector and decodes replies into
 * records that the caller holds. Reads and value updates end in DecodePayload, which fills the
 * record in place, while List only prepares a pager and SendJson returns the payload undecoded.
 * Formats are filled by the connector's URLf; a ready href, as the deletes use, passes HrefURL
 * first. Nothing is stored between calls, and the first error ends an operation and is returned as
 * a value.
 */
#include "cartavokit/entity/entity.h"
#include "base/http.h"
#include "base/json_text.h"
#include "base/percent.h"
#include "base/utf8.h"

#include <nlohmann/json.hpp>


namespace cav::cartavokit::entity {

using base::Error;
using base::Result;
using connector::Payload;

// The pointer form of any_cast gives null instead of throwing on another type or an empty value.
// The ref is handed out without `keep`, so the model or another holder of the record must outlive
// it.
schema::ConstRecordRef RecordOf(const std::any& model) {
  if (const auto* m = std::any_cast<ModelRef>(&model)) return m->ref;
  return {};
}

// Values are used up from left to right and surplus ones are ignored. A value "a/b" becomes
// "a%2Fb" and so stays one segment.
std::string Path(std::string_view format, const std::vector<std::string>& values) {
  std::string out;
  size_t next = 0;
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == 's') {
      if (next < values.size()) out += base::PercentEncodeBlank20(values[next++]);
      // Steps over the "s" even when the values have run out, so the placeholder vanishes:
      // "/a/%s/b" without values gives "/a//b", whose empty segment HrefURL refuses.
      ++i;
    } else {
      out += format[i];
    }
  }
  return out;
}

Error DecodePayload(schema::RecordRef record, const Payload& payload) {
  if (!payload.has_value()) return Error();
  return schema::DecodeInto(record, *payload);
}

Error DecodeReplyInto(schema::RecordRef record, const Result<Payload>& reply) {
  if (!reply.ok()) return reply.error();
  return DecodePayload(record, *reply);
}

Error GetInto(const ConnectorPtr& connector, schema::RecordRef record, std::string_view format,
              const connector::PathArgs& values) {
  auto reply = connector->Get(format, values);
  if (reply.ok()) {
    // A record asked for and not sent (204, 205, null) is no record of
    // empty fields.
    CAV_ASSIGN_OR_RETURN(connector::Url url, connector->URLf(format, values));
    // Must come before the decoding, since DecodePayload takes an absent payload as success. The
    // URL is built again only for this message; a failed reply skips the block and DecodeReplyInto
    // returns its error.
    CAV_RETURN_IF_ERROR(connector::RequireGotRecord(*reply, "GET", url));
  }
  return DecodeReplyInto(record, reply);
}

Result<connector::PaginatorPtr> List(const ConnectorPtr& connector, std::string_view format,
                                     const connector::PathArgs& values,
                                     const std::vector<connector::filter::Filter>& filters,
                                     connector::ConstructorFn constructor) {
  // A bad format or filter fails here, before a pager exists, and not at the first read.
  CAV_ASSIGN_OR_RETURN(connector::Url url, connector->URLf(format, values));
  CAV_RETURN_IF_ERROR(connector::ApplyFilterURL(url, filters));
  return connector::NewPaginator(connector, std::move(url), std::move(constructor));
}

std::vector<connector::filter::Filter> Generic(std::string_view key,
                                               const std::vector<std::string>& values) {
  std::vector<connector::filter::Filter> out;
  for (const auto& v : values) out.emplace_back(std::string(key), v);
  return out;
}

Result<Payload> SendJson(const ConnectorPtr& connector, std::string method,
                         const nlohmann::ordered_json& body, std::string_view format,
                         const connector::PathArgs& values) {
  CAV_ASSIGN_OR_RETURN(std::string compact, connector::BodyJson(body));
  // Works on the encoded text: outside strings JSON has no "<", ">" or "&", so the escapes change
  // the bytes but not the value.
  std::string text = base::EscapeHTMLInJSON(compact);
  CAV_ASSIGN_OR_RETURN(connector::Url url, connector->URLf(format, values));
  base::http::Request req;
  req.method = method.empty() ? "POST" : std::move(method);
  req.url = url.String();
  req.body = std::move(text);
  return connector->Do(std::move(req));
}

Error UpdateValues(const ConnectorPtr& connector, schema::RecordRef record,
                   std::string_view format, const connector::PathArgs& values,
                   const std::vector<connector::filter::Filter>& members) {
  CAV_ASSIGN_OR_RETURN(Payload payload, connector::SetValues(*connector, format, members, values));
  return DecodePayload(record, payload);
}

Error UnknownField(const FieldMap& fields, const std::string& name) {
  std::string options;
  // The map iterates in key order, which sorts the names; the JSON keys they map to are not shown.
  for (const auto& [k, v] : fields) {
    if (!options.empty()) options += ", ";
    options += k;
  }
  return base::Errorf("unknown field '{}', available options are: {}", name, options);
}

Error UpdateField(const ConnectorPtr& connector, schema::RecordRef record,
                  std::string_view format, const connector::PathArgs& values,
                  const FieldMap& fields, const std::string& name, const std::string& value) {
  auto it = fields.find(name);
  if (it == fields.end()) return UnknownField(fields, name);
  return UpdateValues(connector, record, format, values, {{it->second, value}});
}

Result<connector::Url> HrefURL(const ConnectorPtr& connector, std::string_view href,
                               std::string_view suffixFormat, const connector::PathArgs& values) {
  if (href.empty() || href.front() != '/' || href.find_first_of("?#") != std::string_view::npos) {
    return base::Errorf("invalid entity path {}", base::http::CapReplyText(Quote(href)));
  }
  // Every segment must name something: an empty id would address the whole
  // collection, "." or ".." (written as such or escaped) another resource.
  // A segment is taken as it is escaped: an escaped "/" ("a%2Fb") is part of
  // the one name it was escaped in, as Path and URLf write it.
  size_t start = 1;
  // Splits the raw text and decodes each piece afterwards, so "%2E%2E" is caught as ".." while
  // "a%2Fb" is not split. The check precedes the break, so the last segment is covered too: "/a/"
  // yields "a" and "", and is refused, as is "/" alone.
  while (true) {
    size_t end = href.find('/', start);
    std::string_view seg = href.substr(start, end == std::string_view::npos ? end : end - start);
    auto plain = base::PercentDecode(seg, base::PlusIs::kPlus);
    if (!plain.ok() || plain->empty() || *plain == "." || *plain == "..") {
      return base::Errorf("invalid entity path {}", base::http::CapReplyText(Quote(href)));
    }
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  // A copy of the host URL, so the connector's own is not changed. Of the suffix URL only the path
  // is used.
  connector::Url url = connector->Host();
  url.path = std::string(href);
  if (!suffixFormat.empty()) {
    CAV_ASSIGN_OR_RETURN(connector::Url suffix, connector->URLf(suffixFormat, values));
    url.path += suffix.path;
  }
  return url;
}

namespace {
Error SendDelete(const ConnectorPtr& connector, const connector::Linker& linker, bool preserve) {
  // Read once, so the request and the error message name the same href.
  const std::string href = linker.Href();
  auto fail = [&](const Error& e) { return e.Wrap("Unable to delete " + base::http::CapReplyText(Quote(href))); };
  auto url = HrefURL(connector, href);
  if (!url.ok()) return fail(url.error());
  if (preserve) {
    // Edits the parsed query and sets it back, which keeps parameters already on the URL.
    auto q = url->query();
    if (!q.ok()) return fail(q.error());
    (*q)["preserve"] = {"metadata"};
    url->SetQuery(*q);
  }
  base::http::Request req;
  req.method = "DELETE";
  req.url = url->String();
  auto reply = connector->Do(std::move(req));
  if (!reply.ok()) return fail(reply.error());
  return Error();
}
}  // namespace

Error Delete(const ConnectorPtr& connector, const connector::Linker& linker) {
  return SendDelete(connector, linker, false);
}

Error DeletePreserveMetadata(const ConnectorPtr& connector, const connector::Linker& linker) {
  return SendDelete(connector, linker, true);
}

}  // namespace cav::cartavokit::entity
