// libFuzzer target over the platform's JSON records, decoded through their
// record tables as the connector reads a reply.
//
// The first byte chooses the record type; the rest is the reply's text.
// Properties beside "no crash":
// - decoding ends in the record, or in an error that names what was wrong
//   (decoding goes on past it, so the record is still whole);
// - the record encoded decodes again without error, and encodes to the same
//   document: decoded, encoded and decoded again is the same record;
// - the record decoded from a document of its own is the same, read either
//   as the connector reads a reply or as an ordered document.
#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "cartavokit/connector/json_util.h"
#include "cartavokit/entity/models/apps.h"
#include "cartavokit/entity/models/data.h"
#include "cartavokit/entity/models/getfile.h"
#include "cartavokit/entity/models/lab.h"
#include "cartavokit/entity/models/lanes.h"
#include "cartavokit/entity/models/presigned.h"
#include "cartavokit/entity/models/runs.h"
#include "cartavokit/entity/models/users.h"
#include "cartavokit/entity/models/workflow.h"
#include "schema/schema.h"

namespace {

namespace m = cav::cartavokit::entity::models;
namespace schema = cav::schema;

[[noreturn]] void Fail(const char* what, const std::string& detail) {
  std::fprintf(stderr, "records_fuzz: %s: %s\n", what, detail.c_str());
  std::abort();
}

template <class R>
void RoundTrip(const nlohmann::json& reply) {
  R first;
  if (cav::base::Error err = schema::DecodeInto(schema::MutRef(first), reply); err && err.message().empty()) {
    Fail("a refusal without a message", reply.dump());
  }
  const nlohmann::ordered_json once = schema::Encode(schema::Ref(first));
  R second;
  if (cav::base::Error err = schema::DecodeInto(schema::MutRef(second), once)) {
    Fail("an encoded record does not decode", err.message() + " in " + once.dump());
  }
  const nlohmann::ordered_json twice = schema::Encode(schema::Ref(second));
  if (twice != once) Fail("a record decoded again is another record", once.dump() + " / " + twice.dump());
  // The same document read as a reply is: its keys in their own order.
  auto text = cav::cartavokit::connector::ReadJsonValue(once.dump());
  if (!text.ok()) Fail("an encoded record is no JSON", once.dump());
  R third;
  if (cav::base::Error err = schema::DecodeInto(schema::MutRef(third), *text)) {
    Fail("an encoded record read as a reply does not decode", err.message());
  }
  if (schema::Encode(schema::Ref(third)) != once) Fail("a record read as a reply is another record", once.dump());
}

using Check = void (*)(const nlohmann::json&);
constexpr Check kRecords[] = {
    RoundTrip<m::Project>,          RoundTrip<m::DataSet>,         RoundTrip<m::File>,
    RoundTrip<m::AppSession>,       RoundTrip<m::AppResult>,       RoundTrip<m::Sample>,
    RoundTrip<m::Application>,      RoundTrip<m::LaunchSpec>,      RoundTrip<m::Run>,
    RoundTrip<m::V1Pre3Run>,        RoundTrip<m::Lane>,            RoundTrip<m::SequencingStats>,
    RoundTrip<m::LaneByRead>,       RoundTrip<m::User>,            RoundTrip<m::UserStorageStatistics>,
    RoundTrip<m::BioSample>,        RoundTrip<m::LibraryPrep>,     RoundTrip<m::Library>,
    RoundTrip<m::Pool>,             RoundTrip<m::RunLaneSummary>,  RoundTrip<m::IndexingSummary>,
    RoundTrip<m::PresignedUrlForUpload>, RoundTrip<m::GetFile>,    RoundTrip<m::TrashItem>,
    RoundTrip<m::WorkflowDependencySpec>, RoundTrip<m::LaneQCThreshold>,
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  auto reply = cav::cartavokit::connector::ReadJsonValue(text);
  if (!reply.ok()) return 0;
  kRecords[data[0] % std::size(kRecords)](*reply);
  return 0;
}
