// A transport for tests of the no-progress limit: the requests that a test
// holds get a short limit, the one it checks, while every other request keeps
// the limits its client gave it. A healthy request of such a test, starved on
// a busy machine, is then never cut and retried, and the waits and request
// counts that the test checks stay exact.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <utility>

#include "base/http.h"

namespace cav::testing {

class ShortStallFor : public base::http::Client {
 public:
  using Pick = std::function<bool(const base::http::Request&)>;
  // held says which requests the test holds; it is called once for each
  // request, from the thread that sends it.
  ShortStallFor(std::shared_ptr<base::http::Client> inner, Pick held, std::chrono::milliseconds limit)
      : inner_(std::move(inner)), held_(std::move(held)), limit_(limit) {}

  base::Result<base::http::Response> Do(const base::http::Request& request) override {
    if (!held_(request)) return inner_->Do(request);
    base::http::Request shortened = request;
    shortened.stallTimeout = limit_;
    return inner_->Do(shortened);
  }

 private:
  std::shared_ptr<base::http::Client> inner_;
  Pick held_;
  std::chrono::milliseconds limit_;
};

}  // namespace cav::testing
