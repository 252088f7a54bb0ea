// A command that must end the process with a status of its own (an option
// listing that ends with 0, a manifest whose data table cannot be read that
// ends with 1) returns this status as its error instead of leaving the
// process itself: the command hook then still flushes and closes the
// streams, logs nothing further, and Main ends with the status.
#pragma once

#include <memory>
#include <string>

#include "base/error.h"

namespace cav::cli {

struct ExitStatus : base::ErrorDetail {
  int code = 0;
};

// The error that carries the exit status; its message is not reported.
inline base::Error ExitWith(int code) {
  auto detail = std::make_shared<ExitStatus>();
  detail->code = code;
  return base::Error::WithDetail("exit status " + std::to_string(code), detail);
}

}  // namespace cav::cli
