// The encoders over a listing of 10,000 datasets held in memory: the cost of
// rendering alone, in every format, with the dataset kind's default columns.
//
//   build/bench/encoders/bench_encoders
#include <benchmark/benchmark.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "cartavokit/entity/models/models.h"
#include "cli/fields/fields.h"
#include "handlers/encode.h"
#include "schema/schema.h"

namespace {

namespace models = cav::cartavokit::entity::models;
using cav::cli::fields::Value;

// Times the rendering of a 10,000-record list into a writer that counts the bytes and drops them,
// so that output I/O stays out of the figure. Each registered format runs Encode, which takes the
// shared list from Listing, then makes a fresh handler and a fresh writer for every iteration.
class NullWriter : public cav::cli::streams::WriteCloser {
 public:
  cav::base::Result<size_t> Write(std::string_view data) override {
    bytes += data.size();
    return data.size();
  }
  cav::base::Error Close() override { return {}; }
  std::size_t bytes = 0;
};

// 10,000 datasets made from the emulator fixture's first dataset.
const Value& Listing() {
  // Built on the first call only; the formats that run later reuse the same list.
  static const Value listing = [] {
    std::ifstream in(std::string(CAV_SOURCE_DIR) + "/tools/emulator/fixtures/demo.json");
    nlohmann::json fixture = nlohmann::json::parse(in);
    nlohmann::json record;
    for (const auto& c : fixture["collections"]) {
      if (c["path"] == "/v2/datasets") record = c["records"][0];
    }
    std::vector<Value> items;
    items.reserve(10000);
    for (int i = 0; i < 10000; ++i) {
      // Ids run from ds.900000 to ds.909999, so they all have the same width.
      record["Id"] = "ds." + std::to_string(900000 + i);
      // The lane cycles from 1 to 4: i = 5 gives Harbour_sample_5_L002.
      record["Name"] = "Harbour_sample_" + std::to_string(i) + "_L00" + std::to_string(i % 4 + 1);
      auto d = cav::schema::Decode<models::DataSet>(record);
      items.push_back(Value::Own(*d));
    }
    return Value::List(std::move(items));
  }();
  return listing;
}

void Encode(benchmark::State& state, const char* format) {
  // Fetched before the timing loop, so building the list is not timed.
  const Value& listing = Listing();
  const std::vector<std::string> columns = {"Name", "Id", "Project.Name", "DataSetType.Id"};
  std::size_t bytes = 0;
  for (auto _ : state) {
    cav::handlers::FilteringEncodeHandler enc;
    enc.Format = format;
    enc.KeepList = true;
    NullWriter out;
    if (cav::base::Error err = enc.EncodeTo(out, listing, columns, false)) {
      state.SkipWithError(err.message().c_str());
      return;
    }
    // The writer is new each time, so this is the size of one listing, not a running sum.
    bytes = out.bytes;
  }
  state.counters["bytes"] = static_cast<double>(bytes);
  state.SetItemsProcessed(state.iterations() * 10000);
}

BENCHMARK_CAPTURE(Encode, table, "table")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Encode, csv, "csv")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Encode, json, "json")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Encode, yaml, "yaml")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Encode, xml, "xml")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
