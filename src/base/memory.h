// Work that did not fit in the memory the process may use. Such a failure
// carries OutOfMemory as its detail, so that callers that repeat failed
// work (the request retries) know that repeating cannot help.
#pragma once

#include <memory>
#include <string>

#include "base/error.h"

namespace cav::base {

struct OutOfMemory : ErrorDetail {};

inline Error OutOfMemoryError(std::string message) {
  return Error::WithDetail(std::move(message), std::make_shared<OutOfMemory>());
}

}  // namespace cav::base
