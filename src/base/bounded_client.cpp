/*
 * Narrows a copy of each request to the bound read at that moment and hands it to the inner
 * client. The default limit is set before the end time is applied, so the end can shorten it too.
 */
#include "base/bounded_client.h"

namespace cav::base::http {

BoundedClient::BoundedClient(std::shared_ptr<Client> inner, std::function<Bound()> bound, Env& env)
    : inner_(std::move(inner)), bound_(std::move(bound)), env_(env) {}

Result<Response> BoundedClient::Do(const Request& request) {
  const Bound bound = bound_();
  const bool defaultLimit = bound.limit.count() > 0 && request.timeout.count() == 0;
  if (bound.cancel == nullptr && !bound.end && !defaultLimit) return inner_->Do(request);
  Request bounded = request;
  if (bounded.cancel == nullptr) bounded.cancel = bound.cancel;
  if (defaultLimit) bounded.timeout = bound.limit;
  if (bound.end) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*bound.end - env_.Steady());
    if (left <= std::chrono::milliseconds(0)) {
      auto detail = std::make_shared<TransportError>();
      detail->timedOut = true;
      return Error::WithDetail("the time allowed for the request has run out", std::move(detail));
    }
    // Zero means no limit, so it is replaced rather than compared. With a 360 s default and 5 s
    // left, the request goes out with 5 s.
    if (bounded.timeout.count() == 0 || bounded.timeout > left) bounded.timeout = left;
    if (bounded.connectTimeout.count() == 0 || bounded.connectTimeout > left) bounded.connectTimeout = left;
  }
  return inner_->Do(bounded);
}

}  // namespace cav::base::http
