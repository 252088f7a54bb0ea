#include "cartavokit/instance.h"

#include <chrono>

namespace cav::cartavokit {

namespace {

// Gives every request the default time limit unless it carries its own.
class TimeLimitedClient final : public base::http::Client {
 public:
  explicit TimeLimitedClient(std::shared_ptr<base::http::Client> inner) : inner_(std::move(inner)) {}
  base::Result<base::http::Response> Do(const base::http::Request& request) override {
    if (request.timeout.count() > 0) return inner_->Do(request);
    base::http::Request limited = request;
    limited.timeout = std::chrono::seconds(360);
    return inner_->Do(limited);
  }

 private:
  std::shared_ptr<base::http::Client> inner_;
};

}  // namespace

connector::RequesterPtr DefaultClient() {
  static const connector::RequesterPtr client =
      std::make_shared<TimeLimitedClient>(base::http::NewCurlClient());
  return client;
}

connector::ConnectorPtr Instance::Connector() const {
  return connector::NewConnectorWithClient(Host, AccessToken, UserAgent, Client ? Client : DefaultClient());
}

}  // namespace cav::cartavokit
