/*
 * Sends the yield changes of preparation requests in two forms: UpdateYield posts the required
 * yield as a JSON body, while a requeue carries the additional yield in the query. Requeues of
 * libraries and pools also end in AdditionalYield, so a change to it affects all three.
 */
#include "cartavokit/entity/types/preprequest.h"

#include <nlohmann/json.hpp>

namespace cav::cartavokit::entity::types {

using base::Error;

std::string PrepRequest::Href() const { return Path("/v2/preprequests/%s", record().Id); }

Error PrepRequest::UpdateYield(std::int64_t requiredYield) const {
  auto reply = connector()->Post(nlohmann::json{{"RequiredYield", requiredYield}}, "/v2/preprequests/%s",
                                 {record().Id});
  return reply.ok() ? Error() : reply.error();
}

Error PrepRequest::Requeue(std::int64_t additionalYield) const {
  return setter::AdditionalYield(connector(), Href() + "/labrequeues", additionalYield);
}

namespace constructor {
const connector::ConstructorFn PrepRequest = Construct<types::PrepRequest>();
}  // namespace constructor

namespace setter {
Error AdditionalYield(const ConnectorPtr& connector, const std::string& href, std::int64_t yield) {
  CAV_ASSIGN_OR_RETURN(connector::Url url, HrefURL(connector, href));
  // The yield must be in the URL before its text is taken below; a failure here or above returns
  // before anything is sent.
  CAV_RETURN_IF_ERROR(connector::ApplyFilterURL(url, {{"RequestedAdditionalYield", std::to_string(yield)}}));
  base::http::Request req;
  req.method = "POST";
  req.url = url.String();
  auto reply = connector->Do(std::move(req));
  return reply.ok() ? Error() : reply.error();
}
}  // namespace setter

}  // namespace cav::cartavokit::entity::types
