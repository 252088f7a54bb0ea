// Value conversion and text forms of every value kind.
#include <gtest/gtest.h>

#include <chrono>
#include <clocale>
#include <cmath>
#include <map>
#include <optional>

#include "base/float_text_cases.h"
#include "flags/number.h"
#include "flags/parser.h"

namespace cav::flags {
namespace {

// Converts through the type-erased Value, with decl as the field's declaration string. Returns the
// error message, or "" on success, so comparing with "" below asserts that the conversion worked.
// The target is not reset first, which lets tests build up lists and check that old values
// survive.
template <class T>
std::string Convert(T& v, std::string_view text, const std::string& decl = "") {
  MultiTag tag(decl);
  EXPECT_FALSE(tag.Parse());
  base::Error err = Value::Of(&v).Convert(text, &tag);
  return err ? err.message() : "";
}

// The text form of a value under a declaration. Value::Of wants a mutable pointer, hence the cast.
// Errors get an "ERR:" prefix so they cannot pass for a text.
template <class T>
std::string Text(const T& v, const std::string& decl = "") {
  MultiTag tag(decl);
  EXPECT_FALSE(tag.Parse());
  auto r = Value::Of(const_cast<T*>(&v)).ToString(&tag);
  return r.ok() ? *r : "ERR:" + r.error().message();
}

// Empty text means true. Each target starts at the opposite of the expected value, so a conversion
// that succeeds without storing anything is caught.
TEST(ConvertTest, Booleans) {
  for (const char* t : {"", "1", "t", "T", "TRUE", "true", "True"}) {
    bool b = false;
    EXPECT_EQ(Convert(b, t), "") << t;
    EXPECT_TRUE(b) << t;
  }
  for (const char* t : {"0", "f", "F", "FALSE", "false", "False"}) {
    bool b = true;
    EXPECT_EQ(Convert(b, t), "") << t;
    EXPECT_FALSE(b) << t;
  }
  bool b = false;
  EXPECT_EQ(Convert(b, "yes"), R"(parsing "yes": invalid syntax)");
  EXPECT_EQ(Text(true), "true");
  EXPECT_EQ(Text(false), "false");
}

// One integer conversion. An empty error means success, and want is compared only then.
struct IntCase {
  std::string text;
  std::string decl;
  std::string error;
  long long want;
};

// The base comes from the declaration and is 10 without one. Base 0 reads it from the prefix:
// "0x1f" is 1*16 + 15 = 31, and both "0o17" and "017" are octal 15. Underscores pass in base 0 but
// not in plain decimal. Bases 1 and 37 fall just outside the accepted range, and a base that is
// not a number is reported by its own text, not the value's.
TEST(ConvertTest, SignedIntegers) {
  const std::vector<IntCase> cases = {
      {"42", "", "", 42},
      {"-42", "", "", -42},
      {"+7", "", "", 7},
      {"ff", R"(base:"16")", "", 255},
      {"-101", R"(base:"2")", "", -5},
      {"0x1f", R"(base:"0")", "", 31},
      {"0o17", R"(base:"0")", "", 15},
      {"017", R"(base:"0")", "", 15},
      {"0b11", R"(base:"0")", "", 3},
      {"1_000", R"(base:"0")", "", 1000},
      {"1_000", "", R"(parsing "1_000": invalid syntax)", 0},
      {"", "", R"(parsing "": invalid syntax)", 0},
      {"x", "", R"(parsing "x": invalid syntax)", 0},
      {"9223372036854775807", "", "", 9223372036854775807LL},
      {"9223372036854775808", "", R"(parsing "9223372036854775808": value out of range)", 0},
      {"-9223372036854775808", "", "", (-9223372036854775807LL - 1)},
      {"5", R"(base:"1")", R"(parsing "5": invalid base 1)", 0},
      {"5", R"(base:"37")", R"(parsing "5": invalid base 37)", 0},
      {"5", R"(base:"ten")", R"(parsing "ten": invalid syntax)", 0},
  };
  for (const auto& c : cases) {
    long long v = 0;
    EXPECT_EQ(Convert(v, c.text, c.decl), c.error) << c.text << " " << c.decl;
    if (c.error.empty()) {
      EXPECT_EQ(v, c.want) << c.text;
    }
  }
  // The range follows the width of the target: 127 fits eight bits and 128 does not, while -128 is
  // still valid.
  std::int8_t small = 0;
  EXPECT_EQ(Convert(small, "127"), "");
  EXPECT_EQ(small, 127);
  EXPECT_EQ(Convert(small, "128"), R"(parsing "128": value out of range)");
  EXPECT_EQ(Convert(small, "-128"), "");
  int i = 0;
  EXPECT_EQ(Convert(i, "2147483648"), R"(parsing "2147483648": value out of range)");
}

// A sign is a syntax error for unsigned targets, even the "+" that signed ones accept. The largest
// value and the one above it mark the limit for both widths.
TEST(ConvertTest, UnsignedIntegers) {
  unsigned u = 0;
  EXPECT_EQ(Convert(u, "4294967295"), "");
  EXPECT_EQ(u, 4294967295u);
  EXPECT_EQ(Convert(u, "4294967296"), R"(parsing "4294967296": value out of range)");
  EXPECT_EQ(Convert(u, "-1"), R"(parsing "-1": invalid syntax)");
  EXPECT_EQ(Convert(u, "+1"), R"(parsing "+1": invalid syntax)");
  std::uint64_t big = 0;
  EXPECT_EQ(Convert(big, "18446744073709551615"), "");
  EXPECT_EQ(Convert(big, "18446744073709551616"),
            R"(parsing "18446744073709551616": value out of range)");
}

// Writing uses the declared base as well: 255 in base 16 is "ff". Base 0 has no prefix to go by
// here and writes decimal.
TEST(ConvertTest, IntegerTexts) {
  EXPECT_EQ(Text(255, R"(base:"16")"), "ff");
  EXPECT_EQ(Text(-5, R"(base:"2")"), "-101");
  EXPECT_EQ(Text(35u, R"(base:"36")"), "z");
  EXPECT_EQ(Text(12, ""), "12");
  EXPECT_EQ(Text(12, R"(base:"0")"), "12");
  EXPECT_EQ(Text(12, R"(base:"99")"), "ERR:invalid base 99");
  // The smallest value has no positive counterpart in long long, so a formatter that simply
  // negates it would overflow.
  EXPECT_EQ(Text(std::numeric_limits<long long>::min()), "-9223372036854775808");
}

// Too large and too small are treated differently: "1e400" is an error, while "1e-400" quietly
// becomes 0.
TEST(ConvertTest, Floats) {
  double d = 0;
  EXPECT_EQ(Convert(d, "1.5"), "");
  EXPECT_EQ(d, 1.5);
  EXPECT_EQ(Convert(d, "-2e3"), "");
  EXPECT_EQ(d, -2000);
  EXPECT_EQ(Convert(d, "+.5"), "");
  EXPECT_EQ(d, 0.5);
  EXPECT_EQ(Convert(d, "inf"), R"(parsing "inf": invalid syntax)") << "no special values";
  EXPECT_EQ(Convert(d, "abc"), R"(parsing "abc": invalid syntax)");
  EXPECT_EQ(Convert(d, "1.5x"), R"(parsing "1.5x": invalid syntax)");
  EXPECT_EQ(Convert(d, ""), R"(parsing "": invalid syntax)");
  EXPECT_EQ(Convert(d, "1e400"), R"(parsing "1e400": value out of range)");
  EXPECT_EQ(Convert(d, "1e-400"), "");
  EXPECT_EQ(d, 0);
  float f = 0;
  // 1e39 fits a double but not a float, whose largest value is about 3.4e38, so the limit is that
  // of the target type.
  EXPECT_EQ(Convert(f, "1e39"), R"(parsing "1e39": value out of range)");
  EXPECT_EQ(Convert(f, "0.1"), "");
  EXPECT_EQ(f, 0.1f);
}

// Numbers are decimal, whatever the locale: special values and hexadecimal
// forms are refused, as is anything but one sign, digits, a point and an
// exponent.
TEST(ConvertTest, FloatsAreDecimalNumbersOnly) {
  // Starting from 7 shows that a refused text leaves the target untouched. "1e", "e5" and "." each
  // lack digits that the form needs.
  for (const char* bad : {"NaN", "nan", "-nan", "Inf", "+Inf", "-inf", "infinity", "INFINITY", "0x10", "0X1p4",
                          "-0x1", "1,5", "1e", "e5", ".", "+-1", "--1", " 1", "1 ", "1_000", "0b1"}) {
    double d = 7;
    EXPECT_EQ(Convert(d, bad), "parsing \"" + std::string(bad) + "\": invalid syntax") << bad;
    EXPECT_EQ(d, 7) << bad;
    float f = 7;
    EXPECT_NE(Convert(f, bad), "") << bad;
  }
  // Digits may be missing on one side of the point, and leading zeros stay decimal: "007" is 7.
  struct Good {
    const char* text;
    double want;
  } goods[] = {{"16", 16}, {"-0.5", -0.5}, {"+2", 2}, {".25", 0.25}, {"1.", 1}, {"1E3", 1000}, {"2.5e-3", 0.0025},
               {"007", 7}};
  for (const auto& g : goods) {
    double d = 0;
    EXPECT_EQ(Convert(d, g.text), "") << g.text;
    EXPECT_EQ(d, g.want) << g.text;
  }
}

// The second argument is the width in bits. With 32 the result is rounded to single precision but
// returned as a double, so "1.1" gives the widened 1.1f, not 1.1. The range check follows the
// width too, which is why "1e39" fails at 32 bits and passes without it.
TEST(NumberTest, OneParserForEveryNumberAUserGives) {
  EXPECT_EQ(*ParseDecimal("1.1"), 1.1);
  EXPECT_EQ(*ParseDecimal("1.1", 32), static_cast<double>(1.1f));
  EXPECT_EQ(ParseDecimal("1e39", 32).error().message(), R"(parsing "1e39": value out of range)");
  EXPECT_TRUE(ParseDecimal("1e39").ok());
  EXPECT_EQ(*ParseDecimal("-1e-400"), 0);
  EXPECT_EQ(ParseDecimal("NaN").error().message(), R"(parsing "NaN": invalid syntax)");
  // The process's locale does not move the decimal point.
  const char* before = std::setlocale(LC_NUMERIC, nullptr);
  // Copied because a later setlocale call may overwrite the string that the pointer refers to.
  std::string saved = before ? before : "C";
  for (const char* name : {"de_DE.UTF-8", "fr_FR.UTF-8", "C.UTF-8"}) {
    // Locales not installed on the machine are skipped, so the test covers as many of the three as
    // it finds. In German and French the decimal sign is a comma, which is where a
    // locale-dependent parser would misread "2.5".
    if (std::setlocale(LC_NUMERIC, name) == nullptr) continue;
    EXPECT_EQ(*ParseDecimal("2.5"), 2.5) << name;
    EXPECT_EQ(*ParseDecimal("1e-400"), 0) << name;
    EXPECT_FALSE(ParseDecimal("2,5").ok()) << name;
  }
  // The locale belongs to the whole process, so it is put back for the tests that follow.
  std::setlocale(LC_NUMERIC, saved.c_str());
}

// Plain digits up to 100000 and an exponent from 1e+06 on. Zero keeps its sign, NaN drops it, and
// positive infinity is written with a plus.
TEST(ConvertTest, FloatTexts) {
  EXPECT_EQ(Text(1.5), "1.5");
  EXPECT_EQ(Text(0.0), "0");
  EXPECT_EQ(Text(-0.0), "-0");
  EXPECT_EQ(Text(100000.0), "100000");
  EXPECT_EQ(Text(1000000.0), "1e+06");
  EXPECT_EQ(Text(123456789.0), "1.23456789e+08");
  EXPECT_EQ(Text(0.0001), "0.0001");
  EXPECT_EQ(Text(0.00001), "1e-05");
  EXPECT_EQ(Text(1e100), "1e+100");
  // Formatted at single precision. Widened to double first, it would read 0.10000000149011612.
  EXPECT_EQ(Text(0.1f), "0.1");
  EXPECT_EQ(Text(std::nan("")), "NaN");
  EXPECT_EQ(Text(-HUGE_VAL), "-Inf");
  EXPECT_EQ(Text(HUGE_VAL), "+Inf");
  for (const auto& c : testing::kFloatTextCases) EXPECT_EQ(Text(c.value), c.text) << c.text;
  EXPECT_EQ(Text(std::numeric_limits<float>::infinity()), "+Inf");
  EXPECT_EQ(Text(-std::numeric_limits<float>::quiet_NaN()), "NaN");
}

// Parts are added up and a leading minus covers the whole sum: "-2m3s" is -(120 + 3) seconds. Zero
// may stand without a unit, but "1" may not. The huge hour count is beyond what 64-bit nanoseconds
// can hold, about 292 years, and is reported as invalid.
TEST(ConvertTest, Durations) {
  using namespace std::chrono_literals;
  std::chrono::nanoseconds d{};
  EXPECT_EQ(Convert(d, "1h30m"), "");
  EXPECT_EQ(d, 90min);
  EXPECT_EQ(Convert(d, "1.5s"), "");
  EXPECT_EQ(d, 1500ms);
  EXPECT_EQ(Convert(d, "-2m3s"), "");
  EXPECT_EQ(d, -(2min + 3s));
  EXPECT_EQ(Convert(d, "0"), "");
  EXPECT_EQ(d, 0ns);
  EXPECT_EQ(Convert(d, "300us"), "");
  EXPECT_EQ(d, 300us);
  EXPECT_EQ(Convert(d, "1"), R"(missing unit in duration "1")");
  EXPECT_EQ(Convert(d, "1x"), R"(unknown unit "x" in duration "1x")");
  EXPECT_EQ(Convert(d, ""), R"(invalid duration "")");
  EXPECT_EQ(Convert(d, ".s"), R"(invalid duration ".s")");
  EXPECT_EQ(Convert(d, "99999999999h"), R"(invalid duration "99999999999h")");
  // A coarser target gets the value in its own unit: two minutes become 120 seconds.
  std::chrono::seconds secs{};
  EXPECT_EQ(Convert(secs, "2m"), "");
  EXPECT_EQ(secs, 120s);

  // From a second up, the smaller units are written even when zero, as in "1h30m0s". Below a
  // second one unit is chosen, so 1500 ns reads as 1.5 microseconds, with the micro sign given
  // here as its two UTF-8 bytes.
  EXPECT_EQ(Text(std::chrono::nanoseconds(90min)), "1h30m0s");
  EXPECT_EQ(Text(std::chrono::nanoseconds(850ms)), "850ms");
  EXPECT_EQ(Text(std::chrono::nanoseconds(62500ms)), "1m2.5s");
  EXPECT_EQ(Text(std::chrono::nanoseconds(0)), "0s");
  EXPECT_EQ(Text(std::chrono::nanoseconds(1500)), "1.5\xC2\xB5s");
  EXPECT_EQ(Text(std::chrono::nanoseconds(7)), "7ns");
  EXPECT_EQ(Text(std::chrono::nanoseconds(-3s)), "-3s");
}

// Converting into a list appends one element per call and keeps the earlier ones. An empty list
// has the text "", not "[]".
TEST(ConvertTest, Lists) {
  std::vector<std::string> v;
  EXPECT_EQ(Text(v), "");
  EXPECT_EQ(Convert(v, "a"), "");
  EXPECT_EQ(Convert(v, "b"), "");
  EXPECT_EQ(v, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(Text(v), "[a, b]");
  std::vector<bool> bools;
  // The element's own rules apply, so empty text appends true to a list of booleans.
  EXPECT_EQ(Convert(bools, ""), "");
  EXPECT_EQ(Convert(bools, "false"), "");
  EXPECT_EQ(Text(bools), "[true, false]");
  std::vector<double> nums;
  EXPECT_EQ(Convert(nums, "x"), R"(parsing "x": invalid syntax)");
  // An element that fails to convert is not added.
  EXPECT_TRUE(nums.empty());
  EXPECT_EQ(Value::Of(&nums).TypeName(), "a number");
}

// The first colon splits key from value, so "k:v:w" stores "v:w" under "k". Without a colon the
// whole text is the key and the value is empty. Giving a key again replaces its value, and the
// text form lists entries in key order.
TEST(ConvertTest, Maps) {
  std::map<std::string, std::string> m;
  EXPECT_EQ(Convert(m, "k:v:w"), "");
  EXPECT_EQ(Convert(m, "plain"), "");
  EXPECT_EQ(m.at("k"), "v:w");
  EXPECT_EQ(m.at("plain"), "");
  EXPECT_EQ(Convert(m, "k:x"), "");
  EXPECT_EQ(m.at("k"), "x");
  EXPECT_EQ(Text(m), "{k:x, plain:}");
  std::map<std::string, int> mi;
  EXPECT_EQ(Convert(mi, "a:nope"), R"(parsing "nope": invalid syntax)");
  EXPECT_EQ(Value::Of(&mi).TypeName(), "a key:value pair whose value is a whole number");
}

// An unset optional has no text and shows no default. Converting fills it, and its kind and type
// name are those of the value inside, even while it is unset.
TEST(ConvertTest, Optionals) {
  std::optional<std::int64_t> n;
  EXPECT_EQ(Text(n), "");
  EXPECT_FALSE(Value::Of(&n).ShowDefault());
  EXPECT_EQ(Convert(n, "5"), "");
  ASSERT_TRUE(n.has_value());
  EXPECT_EQ(*n, 5);
  EXPECT_EQ(Text(n), "5");
  EXPECT_TRUE(Value::Of(&n).isSignedNumber());
  EXPECT_EQ(Value::Of(&n).TypeName(), "a whole number");
}

// A type that brings its own conversion both ways. The length check comes before the assignment,
// so a refused text leaves the old one in place; the test below reads it back after "x" was
// refused.
struct Date : Unmarshaler, Marshaler {
  std::string text;
  base::Error UnmarshalFlag(std::string_view v) override {
    if (v.size() != 10) return base::Error::New("bad date: " + std::string(v));
    text = std::string(v);
    return {};
  }
  base::Result<std::string> MarshalFlag() const override { return text; }
  friend bool operator==(const Date& a, const Date& b) { return a.text == b.text; }
};

TEST(ConvertTest, Unmarshalers) {
  Date d;
  EXPECT_EQ(Convert(d, "2024-01-02"), "");
  EXPECT_EQ(d.text, "2024-01-02");
  EXPECT_EQ(Convert(d, "x"), "bad date: x");
  EXPECT_EQ(Text(d), "2024-01-02");
  EXPECT_TRUE(Value::Of(&d).isUnmarshaler());
  EXPECT_FALSE(Value::Of(&d).isBool());
  // An empty optional gets a Date made for it, and the conversion is passed on to that Date.
  std::optional<Date> od;
  EXPECT_EQ(Convert(od, "2024-01-03"), "");
  EXPECT_EQ(od->text, "2024-01-03");
  EXPECT_TRUE(Value::Of(&od).isUnmarshaler());
}

// A Holder passes conversions and text on to the value it points at, here target. Without one,
// Convert reports success.
TEST(ConvertTest, HolderAndOther) {
  int target = 0;
  Holder h;
  EXPECT_EQ(Convert(h, "3"), "");  // nothing held: nothing happens
  h.held = Value::Of(&target);
  EXPECT_EQ(Convert(h, "3"), "");
  EXPECT_EQ(target, 3);
  EXPECT_EQ(Text(h), "3");
  // Under OtherOps a conversion reports no error and changes nothing, so target keeps its 3.
  Value other(&target, OtherOps());
  EXPECT_FALSE(other.Convert("9"));
  EXPECT_EQ(target, 3);
}

// A function without a parameter behaves like a boolean option and is called without text. One
// with a parameter has the text converted first and takes its type name from that parameter.
TEST(ConvertTest, Actions) {
  int calls = 0;
  std::function<void()> f = [&] { ++calls; };
  EXPECT_TRUE(Value::Of(&f).isBool());
  EXPECT_FALSE(Value::Of(&f).Call(nullptr));
  EXPECT_EQ(calls, 1);
  std::function<base::Error(int)> g = [&](int v) {
    calls += v;
    return v < 0 ? base::Error::New("negative") : base::Error();
  };
  EXPECT_FALSE(Value::Of(&g).isBool());
  std::string five = "5", bad = "x", neg = "-1";
  // The counter stood at 1 after the first function ran, and adding the converted 5 gives 6.
  EXPECT_FALSE(Value::Of(&g).Call(&five));
  EXPECT_EQ(calls, 6);
  // Two sources of errors: "x" fails in the conversion, before the function could get a number,
  // while "-1" converts and the function's own error is handed back.
  EXPECT_EQ(Value::Of(&g).Call(&bad).message(), R"(parsing "x": invalid syntax)");
  EXPECT_EQ(Value::Of(&g).Call(&neg).message(), "negative");
  EXPECT_EQ(Value::Of(&g).TypeName(), "a whole number");
}

// A list has the kind of its elements. As gives back the original address for the exact type and
// null for another, so asking a vector<int> for an int yields null.
TEST(ConvertTest, Kinds) {
  std::vector<bool> vb;
  std::vector<int> vi;
  std::chrono::seconds s{};
  unsigned u = 0;
  EXPECT_TRUE(Value::Of(&vb).isBool());
  EXPECT_TRUE(Value::Of(&vi).isSignedNumber());
  EXPECT_TRUE(Value::Of(&s).isSignedNumber());
  EXPECT_FALSE(Value::Of(&u).isSignedNumber());
  EXPECT_EQ(Value::Of(&vi).As<std::vector<int>>(), &vi);
  EXPECT_EQ(Value::Of(&vi).As<int>(), nullptr);
}

}  // namespace
}  // namespace cav::flags

namespace cav::flags::detail {
namespace {

// Sits in an unnamed namespace, so its full name holds a "(anonymous namespace)" part that has to
// be dropped as well.
struct Plain {};
template <class T>
struct Box {};

// Messages name a value's kind by its own name: its namespaces go, the
// arguments of a template stay whole.
TEST(ShortTypeNameTest, DropsTheTypesOwnNamespacesOnly) {
  EXPECT_EQ(ShortTypeName(typeid(Plain)), "Plain");
  EXPECT_EQ(ShortTypeName(typeid(int)), "int");
  // The case that rules out cutting at the last "::", which lies inside the template argument and
  // would leave "Plain>". Only qualifiers before the first "<" may go.
  EXPECT_EQ(ShortTypeName(typeid(Box<Plain>)), "Box<cav::flags::detail::(anonymous namespace)::Plain>");
  EXPECT_EQ(ShortTypeName(typeid(std::optional<int>)), "optional<int>");
}

}  // namespace
}  // namespace cav::flags::detail
