// Reads an input form of 1,000 controls (JSON with comments, choices, field
// sets and tables) and a biosample manifest of 10,000 rows, and reports the
// best of several runs of each. Target: each under 100 ms.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

#include "commands/launch/form.h"
#include "commands/workflows/manifest.h"

using namespace cav;

namespace {

// Times the parsing of two generated texts, a form and a manifest, and checks how much was parsed.
// Both texts are built before the clock starts; BestMs then runs each parse five times and keeps
// the fastest. The timed lambdas hand their counts out through captured variables, and the exit
// status depends on those counts alone, not on the time targets.
std::string MakeForm(int controls) {
  std::string s = "{\n  // generated form\n  \"type\": \"ResourceForm\",\n  \"fields\": [\n";
  for (int i = 0; i < controls; ++i) {
    if (i > 0) s += ",\n";
    // The four kinds take turns, so 1000 controls give 250 of each.
    switch (i % 4) {
      case 0:
        // The help text holds // inside a string, which the parser must not take for the start of
        // a comment.
        s += "    // a text box\n    { \"$type\": \"TextBox\", \"id\": \"text-" + std::to_string(i) +
             "\", \"required\": \"true\", \"helpText\": \"see http://lab.example//" + std::to_string(i) +
             "\", \"value\": \"v\" }";
        break;
      case 1:
        s += "    /* a select */ { \"$type\": \"Select\", \"id\": \"select-" + std::to_string(i) +
             "\", \"choices\": [ { \"value\": \"a\", \"selected\": true }, { \"value\": \"b\" } ] }";
        break;
      case 2:
        s += "    { \"$type\": \"TabularFieldSet\", \"id\": \"table-" + std::to_string(i) +
             "\", \"fields\": [ { \"$type\": \"SampleChooser\", \"id\": \"s\" }, { \"$type\": \"TextBox\", \"id\": "
             "\"t\" } ] }";
        break;
      default:
        s += "    { \"$type\": \"ResourceMatcher\", \"id\": \"match-" + std::to_string(i) +
             "\", \"columns\": [ { \"id\": \"c\", \"resourceType\": \"AppResult\" } ] }";
    }
  }
  return s + "\n  ]\n}\n";
}

std::string MakeManifest(int rows) {
  std::string s = "[Header]\nInvestigator,Dana Whitfield\n[Data]\n"
                  "BioSample Name,Default Project,Required Yield Gbp,Sample Label,Analysis Workflow,Tissue,Batch\n";
  for (int i = 0; i < rows; ++i) {
    // The quoted tissue contains a comma, so the row still has the header's seven columns. Row 100
    // gets yield 10.5 (100 % 90) and batch B4 (100 % 12).
    s += "PB-" + std::to_string(i) + ",Pellucid Cohort," + std::to_string(i % 90) + ".5,Tumor,Pellucid Auto,\"liver, left\",B" +
         std::to_string(i % 12) + "\n";
  }
  return s;
}

template <class F>
double BestMs(F&& f, int runs = 5) {
  double best = 1e18;
  for (int i = 0; i < runs; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    f();
    auto t1 = std::chrono::steady_clock::now();
    best = std::min(best, std::chrono::duration<double, std::milli>(t1 - t0).count());
  }
  return best;
}

}  // namespace

int main() {
  const std::string form = MakeForm(1000);
  std::size_t fields = 0;
  double formMs = BestMs([&] {
    auto f = commands::launch::ParseForm(form);
    // A failed parse records 0, which makes the final check fail.
    fields = f.ok() ? f->Fields.size() : 0;
  });
  const std::string manifest = MakeManifest(10000);
  std::size_t entries = 0;
  double manifestMs = BestMs([&] {
    auto sections = commands::workflows::LoadManifest(manifest, "bench.csv");
    if (!sections.ok()) return;
    auto b = commands::workflows::ManifestBioSamples(*sections, "bench.csv");
    entries = b.ok() ? b->size() : 0;
  });
  std::printf("form of 1000 controls (%zu fields after flattening, %zu bytes): %.1f ms (target < 100 ms)\n", fields,
              form.size(), formMs);
  std::printf("manifest of 10000 rows (%zu entries, %zu bytes): %.1f ms (target < 100 ms)\n", entries,
              manifest.size(), manifestMs);
  // 1000 controls plus two nested fields in each of the 250 tables make 1500; the manifest gives
  // one entry per row.
  return (fields == 1500 && entries == 10000) ? 0 : 1;
}
