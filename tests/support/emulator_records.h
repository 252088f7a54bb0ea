// What an emulator holds after a command ran: the records tests look up by
// the names the command gave them.
#pragma once

#include <nlohmann/json.hpp>

#include <string>

#include "emulator/emulator.h"

namespace cav::testing {

// The Id of the app result named name that a generic upload made in the
// project (the older entity of the dataset that lists it), or "".
inline std::string DatasetNamed(emulator::Emulator& emu, const std::string& project, const std::string& name) {
  auto page = emu.store().Page("/v1pre3/projects/" + project + "/appresults", {}, false);
  for (const auto& r : page.payload.value("Items", nlohmann::json::array())) {
    if (r.value("Name", "") == name) return r.value("Id", "");
  }
  return "";
}

// The app session of that app result; an empty object when there is none.
inline nlohmann::json SessionOfDataset(emulator::Emulator& emu, const std::string& project, const std::string& name) {
  std::string id = DatasetNamed(emu, project, name);
  if (id.empty()) return nlohmann::json::object();
  auto record = emu.store().Get("/v1pre3/appresults/" + id).value_or(nlohmann::json::object());
  if (!record.contains("AppSession")) return nlohmann::json::object();
  return emu.store()
      .Get("/v2/appsessions/" + record["AppSession"]["Id"].get<std::string>())
      .value_or(nlohmann::json::object());
}

}  // namespace cav::testing
