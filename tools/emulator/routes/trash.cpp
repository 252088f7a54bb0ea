// The trash of the newer generation.
#include "../emulator.h"

namespace cav::emulator {

CAV_EMULATOR_ROUTES(trash) {
  router.Add("DELETE", "/v2/trash", [](Call& call) -> std::optional<Reply> {
    call.store->ClearCollection("/v2/trash");
    return NoContent();
  });
}

}  // namespace cav::emulator
