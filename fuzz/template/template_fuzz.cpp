// libFuzzer target over the template engine: the input is a template text,
// parsed and, when it parses, executed over fixed data holding every kind of
// value (a caller's own values among them). Either must end in output or an
// error that carries its position: no crash, no hang, no output past the
// limit.
#include <any>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "handlers/templating/template.h"

namespace {

using namespace cav::handlers::templating;
using V = Value;

// Stands for a caller's own type: the engine holds it as an opaque value and reaches its members
// through the hooks.
struct Lane {
  std::string name;
  std::int64_t reads;
};

// Lane values keep raw pointers to these elements, so the vector is static and const and its
// elements stay put from one input to the next.
const std::vector<Lane>& Lanes() {
  static const std::vector<Lane> lanes{{"L1", 40}, {"L2", -3}, {"", 0}};
  return lanes;
}

// The std::any holds a const Lane*, not a Lane. The hooks cast to exactly that type; any other
// would throw std::bad_any_cast.
V LaneValue(const Lane& l) { return V::Foreign(std::any(&l), "Lane"); }

const V& Data() {
  static const V data = [] {
    std::vector<V> lanes;
    for (const Lane& l : Lanes()) lanes.push_back(LaneValue(l));
    // The lowest 64-bit integer is written as a subtraction because its magnitude does not fit a
    // signed literal. Text holds bytes that are not UTF-8 and ends in a cut three-byte sequence.
    // Both halves of Created name one instant, 18:29:59.999999999 UTC.
    return V::Record(
        "Project",
        {
            {"Name", V::Text("Vireo <b>&'\"\n\t")},
            {"Id", V::Text("77")},
            {"Size", V::Int(-9223372036854775807 - 1)},
            {"Ratio", V::Float(-0.0)},
            {"Huge", V::Float(1.7976931348623157e308)},
            {"On", V::Bool(true)},
            {"Nil", V::Null()},
            {"Text", V::Text("\xff\xfe bad \xe2\x82")},
            {"Created", V::Date("2024-02-29 23:59:59.999999999 +0530 +0530", 1709231399999999999)},
            {"Tags", V::List({V::Text("a"), V::Int(2), V::Null(), V::List({V::Float(0.5)})})},
            {"Map", V::Map({{"k", V::Int(1)}, {"", V::Text("empty key")}, {"z", V::Null()}})},
            {"Lanes", V::List(std::move(lanes))},
            {"Owner", V::Record("User", {{"Id", V::Int(5)}, {"Name", V::Text("Iris Vale")}})},
        });
  }();
  return data;
}

// The field hook has three outcomes: a value, an error, or an empty optional for an unknown name.
// Self gives the same lane back, so a template can chain it to any depth.
Hooks LaneHooks() {
  Hooks h;
  h.field = [](const std::any& v, std::string_view name) -> cav::base::Result<std::optional<V>> {
    const Lane* l = std::any_cast<const Lane*>(v);
    if (name == "Name") return std::optional<V>(V::Text(l->name));
    if (name == "Reads") return std::optional<V>(V::Int(l->reads));
    if (name == "Self") return std::optional<V>(LaneValue(*l));
    // This must still leave Execute with a TemplateError, since CheckError aborts without one.
    if (name == "Fail") return cav::base::Error::New("lane unreadable");
    return std::optional<V>();
  };
  h.print = [](const std::any& v) { return "lane " + std::any_cast<const Lane*>(v)->name; };
  return h;
}

// Lines and columns count from 1, so a 0 means the position was not filled in.
void CheckError(const cav::base::Error& err) {
  const auto* detail = err.As<TemplateError>();
  if (detail == nullptr || detail->line < 1 || detail->column < 1 || detail->message.empty()) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto t = Parse(text, "fuzz");
  if (!t.ok()) {
    CheckError(t.error());
    return 0;
  }
  static const Hooks hooks = LaneHooks();
  // A range whose body prints nothing never reaches the output limit, so iterations need a limit
  // too.
  const Limits limits{.maxOutputBytes = 1 << 20, .maxRangeIterations = 10000};
  std::string out;
  cav::base::Error err = t->Execute(out, Data(), hooks, limits);
  if (err) CheckError(err);
  // Checked after a failed run as well, since partial output is bound by the same limit; exactly
  // 1048576 bytes pass.
  if (out.size() > limits.maxOutputBytes) std::abort();
  return 0;
}
