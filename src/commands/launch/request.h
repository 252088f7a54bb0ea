// The platform side of a launch: the application's active input form and
// the launch request.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <string>

#include "base/error.h"
#include "cartavokit/entity/types/appsession.h"
#include "cartavokit/instance.h"
#include "commands/launch/form.h"
#include "commands/launch/payload.h"

namespace cav::commands::launch {

// Fetches and parses the active input form of the application: the form
// assets (GET "v1pre3/applications/{id}/assets/forms?status=active"), the
// first asset's file entries, and the content of the last entry named
// "form", fetched from the API server with the token in "X-Access-Token".
// Fails with "no active form for application %s", "no form content for
// application %s", or when the content reply is not a success.
base::Result<Form> GetForm(const std::string& applicationId, const cartavokit::Instance& instance);

// The values of one launch request.
struct Payload {
  std::string Label;
  std::string StatusSummary;
  bool AutoStart = true;
  RunOpts Inputs;

  // {"Name", "StatusSummary", "AutoStart", "InputParameters"}; inputs whose
  // value is the empty text are left out.
  nlohmann::ordered_json Body() const;

  // POST "v2/applications/{id}/launch" with Body() as every posted body goes
  // (Connector::Post), sent once (never retried); the new
  // app session bound to the instance's connector. A form validation refusal
  // is returned as it is.
  base::Result<cartavokit::entity::types::AppSession> Launch(const std::string& applicationId,
                                                             const cartavokit::Instance& instance) const;
};

}  // namespace cav::commands::launch
