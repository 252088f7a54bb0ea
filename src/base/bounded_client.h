// A client whose requests end where their sender says: at a cancel (an
// interrupt, a shared deadline), at a time, and after a default limit.
//
// Threads: Do may be called from any number of threads at once, as the inner
// client allows; bound is called once per request, on that request's thread,
// and must be safe to call so.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "base/env.h"
#include "base/error.h"
#include "base/http.h"

namespace cav::base::http {

// The time a request to the platform may take as a whole when it carries no
// limit of its own, and the most that one attempt of a retried request takes.
inline constexpr std::chrono::seconds kRequestLimit{360};

// What ends a request, as it stands when the request is sent.
struct Bound {
  // Carried by a request that has no cancel of its own; one that has keeps
  // its own alone, so that a step may outlast the bound on purpose. Null:
  // none.
  const Cancel* cancel = nullptr;
  // On the clock of the client's Env. A request sent with less than a
  // millisecond left fails at once as timed out and nothing goes out; one
  // sent earlier has its whole and connection time limits cut to the time
  // left. Unset: none.
  std::optional<std::chrono::steady_clock::time_point> end;
  // The whole-request limit of a request that carries none (zero: none);
  // one that carries its own keeps it.
  std::chrono::milliseconds limit{0};
};

class BoundedClient final : public Client {
 public:
  BoundedClient(std::shared_ptr<Client> inner, std::function<Bound()> bound, Env& env = Env::Default());
  Result<Response> Do(const Request& request) override;

 private:
  std::shared_ptr<Client> inner_;
  std::function<Bound()> bound_;
  Env& env_;
};

}  // namespace cav::base::http
