// The tests' one-shot event: one thread sets it, others wait for it with a
// bound, so a test waits on what it means (the request arrived, the child
// exited) rather than on a fixed delay.
#pragma once

#include "base/event.h"

namespace cav::testing {

using Event = base::Event;

}  // namespace cav::testing
