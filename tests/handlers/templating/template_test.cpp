/*
 * Feeds template texts through Parse and Execute and compares the output, or a part of the error
 * message, with what is expected. Tables of Case go through RunTable, which parses and runs one
 * text at a time against a given dot, often the record that Data builds. Tests of positions,
 * partial output, limits and threads call Parse and Execute themselves. A parsed result must be
 * checked before it is run, and Execute appends to the string it receives, so a reused string is
 * cleared wherever its content is compared afterwards.
 */
#include "handlers/templating/template.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "base/float_text_cases.h"

namespace cav::handlers::templating {
namespace {

using V = Value;

// One project-like record with a value of every kind.
Value Data() {
  // Later cases lean on details of this record: Name is 14 bytes long, Counts is listed as b, a, c
  // so that sorted output shows, and Parent is present but null. The date carries its printed text
  // and the same instant in nanoseconds since 1970: 1682677931500000000 is 10:32:11.5 UTC on 28
  // April 2023.
  return V::Record(
      "Project",
      {
          {"Name", V::Text("Kestrel cohort")},
          {"Id", V::Text("4821034")},
          {"Size", V::Int(1835)},
          {"Ratio", V::Float(0.25)},
          {"Big", V::Float(1e6)},
          {"Archived", V::Bool(false)},
          {"Owner", V::Record("User", {{"Id", V::Text("1102")}, {"Name", V::Text("Ada Quill")}})},
          {"Parent", V::Null()},
          {"Tags", V::List({V::Text("alpha"), V::Text("beta"), V::Text("gamma")})},
          {"Nums", V::List({V::Int(3), V::Int(1), V::Int(2)})},
          {"Matrix", V::List({V::List({V::Int(1), V::Int(2)}), V::List({V::Int(3), V::Int(4)})})},
          {"Empty", V::List({})},
          {"Counts", V::Map({{"b", V::Int(2)}, {"a", V::Int(1)}, {"c", V::Int(3)}})},
          {"Created", V::Date("2023-04-28 10:32:11.5 +0000 UTC", 1682677931500000000)},
          {"Html", V::Text(R"(<a href="x">Tom & 'Jo'</a>)")},
      });
}

// A row without err must succeed and match want exactly. With err set, want is not compared, so
// such rows leave it empty and output written before the failure goes unchecked.
struct Case {
  const char* text;
  const char* want;         // the output, when err is null
  const char* err = nullptr;  // a part of the error message
};

// Rows share the assertions inside RunTable, so this text is what tells one row from another in a
// failure report.
std::string Describe(const Case& c) { return std::string("template: ") + c.text; }

// Parse and execution errors end up in the same err, so a row does not say which of the two stages
// has to fail. The default hooks are empty; only the first table of foreign values passes its own.
void RunTable(const std::vector<Case>& cases, const Value& dot, const Hooks& hooks = {}) {
  for (const Case& c : cases) {
    SCOPED_TRACE(Describe(c));
    auto t = Parse(c.text, "t");
    // Declared inside the loop because Execute appends: a shared string would carry one row's
    // output into the next.
    std::string out;
    base::Error err = t.ok() ? t->Execute(out, dot, hooks) : t.error();
    if (c.err == nullptr) {
      EXPECT_FALSE(err) << err.message();
      EXPECT_EQ(out, c.want);
    } else {
      // ASSERT returns from RunTable, so an unexpected success also skips the rows that follow,
      // whereas the EXPECT checks let the table go on.
      ASSERT_TRUE(err) << "output: " << out;
      EXPECT_NE(err.message().find(c.err), std::string::npos) << err.message();
    }
  }
}

TEST(TemplateTest, FieldsAndDefaultFormat) {
  // A record prints its field values in order within braces, while a map prints its keys sorted,
  // so Counts gives a, b, c. The failing rows separate four cases: a field the record lacks, a key
  // the map lacks, a field of a null value, and a field of a plain int. A missing map key is an
  // error in this dotted form, unlike with index, which yields nil.
  RunTable(
      {
          {"plain text", "plain text"},
          {"", ""},
          {"{{.Name}}", "Kestrel cohort"},
          {"{{.Owner.Name}}", "Ada Quill"},
          {"{{.Owner}}", "{1102 Ada Quill}"},
          {"{{$.Id}}", "4821034"},
          {"{{.Size}} {{.Ratio}} {{.Big}} {{.Archived}}", "1835 0.25 1e+06 false"},
          {"{{.Parent}}", "<nil>"},
          {"{{.Tags}} {{.Empty}}", "[alpha beta gamma] []"},
          {"{{.Counts}}", "map[a:1 b:2 c:3]"},
          {"{{.Counts.b}}", "2"},
          {"{{.Matrix}}", "[[1 2] [3 4]]"},
          {"{{.Created}}", "2023-04-28 10:32:11.5 +0000 UTC"},
          {"{{.Nope}}", "", "can't evaluate field Nope in type Project"},
          {"{{.Owner.Mail}}", "", "can't evaluate field Mail in type User"},
          {"{{.Counts.z}}", "", "map has no entry for key \"z\""},
          {"{{.Parent.Name}}", "", "nil pointer evaluating field Name"},
          {"{{.Size.X}}", "", "can't evaluate field X in type int"},
          {"{{(.Owner).Name}} {{(index .Tags 1)}}", "Ada Quill beta"},
      },
      Data());
}

TEST(TemplateTest, CommentsAndTrimMarkers) {
  // A trim marker needs a blank between the dash and the content: "{{- 45}}" trims the text before
  // it, but "{{-3}}" is the number -3. Trimming eats newlines as well as blanks, so "x\n  {{-
  // .Id}}\n" loses the newline and two blanks before the action and keeps the newline after it. A
  // comment must start right after the delimiter or its trim marker and end right before the
  // closing one; a blank in either place is an error.
  RunTable(
      {
          {"a {{/* note */}}b", "a b"},
          {"a  {{- /* note */ -}}  b", "ab"},
          {"{{/* one\ntwo */}}ok", "ok"},
          {"{{23 -}} < {{- 45}}", "23<45"},
          {"x\n  {{- .Id}}\n", "x4821034\n"},
          {"{{.Id -}}\n\n  y", "4821034y"},
          {"{{range .Tags -}}\n  {{.}}\n{{- end}}", "alphabetagamma"},
          {"{{if .Empty}} a {{- else -}} b {{end}}", "b "},
          {"{{if .Size -}}\n  yes\n{{- else if .Tags}}no{{end}}", "yes"},
          {"{{if .Empty}}no{{- else if .Tags -}}\n yes \n{{- end}}", "yes"},
          {"{{-3}}", "-3"},
          {"{{ .Id }}", "4821034"},
          {"{{\n.Id\n}}", "4821034"},
          {"{{/* a */ }}", "", "comment ends before closing delimiter"},
          {"{{ /* a */}}", "", "unexpected bad character U+002F '/' in command"},
          {"{{/* a", "", "unclosed comment"},
      },
      Data());
}

TEST(TemplateTest, VariablesAndScopes) {
  // The operator decides which variable is touched. With "=" inside an if, the outer $x changes
  // and later prints 2; with ":=" a new $x lives until the end, so the body prints 2 and the text
  // after it 1, giving "21". The same holds for range: "$i, $v =" assigns to variables declared
  // outside, which keep the last index and element, "2gamma". Each branch is a scope of its own,
  // so a name declared in the if part is undefined in the else part.
  RunTable(
      {
          {"{{$x := .Size}}{{$x}}", "1835"},
          {"{{$x := 1}}{{$x = 2}}{{$x}}", "2"},
          {"{{$x := 1}}{{if true}}{{$x = 2}}{{end}}{{$x}}", "2"},
          {"{{$x := 1}}{{if true}}{{$x := 2}}{{$x}}{{end}}{{$x}}", "21"},
          {"{{$x := .Owner}}{{$x.Name}}", "Ada Quill"},
          {"{{with $o := .Owner}}{{$o.Id}}/{{.Name}}{{end}}", "1102/Ada Quill"},
          {"{{range .Tags}}{{$.Owner.Id}}-{{.}} {{end}}", "1102-alpha 1102-beta 1102-gamma "},
          {"{{$n := 0}}{{range .Tags}}{{$n = .}}{{end}}{{$n}}", "gamma"},
          {"{{$i := 0}}{{$v := 0}}{{range $i, $v = .Tags}}{{end}}{{$i}}{{$v}}", "2gamma"},
          {"{{if true}}{{$y := 1}}{{end}}{{$y}}", "", "undefined variable \"$y\""},
          {"{{if false}}{{$y := 1}}{{else}}{{$y}}{{end}}", "", "undefined variable \"$y\""},
          {"{{range .Tags}}{{$x := .}}{{end}}{{$x}}", "", "undefined variable \"$x\""},
          {"{{$z}}", "", "undefined variable \"$z\""},
          {"{{$z = 1}}", "", "undefined variable \"$z\""},
          {"{{$x := $x}}", "", "undefined variable \"$x\""},
          {"{{$x, $y := .Tags}}", "", "too many declarations in command"},
          {"{{with $a, $b := .}}{{end}}", "", "too many declarations in with"},
          {"{{range $a, $b, $c := .Tags}}{{end}}", "", "too many declarations in range"},
      },
      Data());
}

TEST(TemplateTest, ControlStructures) {
  // In the truth row the six false conditions would print digits and the six true ones print
  // letters, so "abcdef" proves both halves at once; a date and a negative fraction count as true.
  // The else part of with keeps the outer dot, which is why "{{len .Tags}}" works there and gives
  // 3. A range over a map goes by sorted key, and a range over null takes the else part, but an
  // int or a record cannot be ranged over.
  RunTable(
      {
          {"{{if .Archived}}a{{else}}b{{end}}", "b"},
          {"{{if .Size}}yes{{end}}", "yes"},
          {"{{if .Empty}}a{{else if .Tags}}t{{else}}c{{end}}", "t"},
          {"{{if .Empty}}a{{else if .Parent}}p{{else}}c{{end}}", "c"},
          {"{{if eq .Size 1}}a{{else if eq .Size 2}}b{{else if eq .Size 1835}}c{{end}}", "c"},
          {"{{if $x := .Owner}}{{$x.Name}}{{end}}", "Ada Quill"},
          // Truthiness: zero, empty and nil are false.
          {"{{if 0}}1{{end}}{{if 0.0}}2{{end}}{{if \"\"}}3{{end}}{{if .Parent}}4{{end}}"
           "{{if .Empty}}5{{end}}{{if .Archived}}6{{end}}"
           "{{if 1}}a{{end}}{{if \"x\"}}b{{end}}{{if .Owner}}c{{end}}{{if .Created}}d{{end}}"
           "{{if .Counts}}e{{end}}{{if -0.5}}f{{end}}",
           "abcdef"},
          {"{{with .Owner}}{{.Name}}{{end}}", "Ada Quill"},
          {"{{with .Parent}}x{{else}}none{{end}}", "none"},
          {"{{with .Empty}}x{{else}}{{len .Tags}}{{end}}", "3"},
          {"{{range .Tags}}<{{.}}>{{end}}", "<alpha><beta><gamma>"},
          {"{{range $i, $t := .Tags}}{{$i}}={{$t}};{{end}}", "0=alpha;1=beta;2=gamma;"},
          {"{{range $t := .Tags}}{{$t}}{{end}}", "alphabetagamma"},
          {"{{range $k, $v := .Counts}}{{$k}}{{$v}}{{end}}", "a1b2c3"},
          {"{{range .Counts}}{{.}}{{end}}", "123"},
          {"{{range .Empty}}x{{else}}none{{end}}", "none"},
          {"{{range .Parent}}x{{else}}none{{end}}", "none"},
          {"{{range .Tags}}{{range $.Nums}}{{.}}{{end}};{{end}}", "312;312;312;"},
          {"{{range .Matrix}}{{range .}}{{.}}{{end}}|{{end}}", "12|34|"},
          {"{{range .Size}}{{end}}", "", "range can't iterate over 1835"},
          {"{{range .Owner}}{{end}}", "", "range can't iterate over {1102 Ada Quill}"},
      },
      Data());
}

TEST(TemplateTest, PipelinesAndLiterals) {
  // A piped value becomes the last argument of the next command: "a" piped into printf with "b"
  // already given prints "b-a". Character constants are ints, so 'a' prints 97. The smallest
  // 64-bit int is accepted although its digits without the sign would overflow. Floats switch to
  // exponent form somewhere above 100000: 1e3 prints as 1000, while 1234567.0 prints as
  // 1.234567e+06.
  RunTable(
      {
          {"{{.Tags | len}}", "3"},
          {"{{.Name | printf \"%q\"}}", "\"Kestrel cohort\""},
          {"{{\"a\" | printf \"%s-%s\" \"b\"}}", "b-a"},
          {"{{.Size | printf \"%d\" | len}}", "4"},
          {"{{index .Tags 0 | len}}", "5"},
          {"{{print (len .Tags) (len .Nums)}}", "3 3"},
          {"{{(printf \"%s\" (index .Tags 2))}}", "gamma"},
          {"{{\"tab\\there\"}}", "tab\there"},
          {"{{\"\\x41\\u00e9\\U0001F600\\101\\a\\\\\"}}", "A\xC3\xA9\xF0\x9F\x98\x80" "A\a\\"},
          {"{{\"q\\\"q\"}}", "q\"q"},
          {"{{`a\\n{{b}}`}}", "a\\n{{b}}"},
          {"{{12}} {{-7}} {{+4}} {{0x1F}} {{0o17}} {{017}} {{0b101}} {{1_000}}", "12 -7 4 31 15 15 5 1000"},
          {"{{1.5}} {{1e3}} {{-2.5e-3}} {{0x1p-2}} {{.5}} {{1234567.0}}", "1.5 1000 -0.0025 0.25 0.5 1.234567e+06"},
          {"{{'a'}} {{'\\n'}} {{'\xC3\xA9'}} {{'\\''}} {{'\\x41'}}", "97 10 233 39 65"},
          {"{{true}} {{false}} {{print nil}}", "true false <nil>"},
          {"{{\"unterminated}}", "", "unterminated quoted string"},
          {"{{`raw}}", "", "unterminated raw quoted string"},
          {"{{'ab'}}", "", "unterminated character constant"},
          {"{{\"\\q\"}}", "", "invalid escape in quoted string"},
          {"{{99999999999999999999}}", "", "number 99999999999999999999 overflows int"},
          {"{{-9223372036854775808}}", "-9223372036854775808"},
          {"{{1e999}}", "", "out of range"},
          {"{{1x}}", "", "bad number syntax: \"1x\""},
          {"{{3i}}", "", "bad number syntax"},
      },
      Data());
}

TEST(TemplateTest, LogicAndComparisons) {
  // The functions and and or return an operand, not a bool: "and 1 0 2" stops at the first false
  // one and gives 0, "or 0 \"\" 3" gives 3, and when nothing decides, the last operand is
  // returned. With more than two arguments eq compares the first with each of the others, so "eq 1
  // 2 1" is true. An int and a float are not comparable, even as 1 and 1.0. Dates can be tested
  // for equality but not ordered. Strings are ordered by byte, so "Ab" comes before "a".
  RunTable(
      {
          {"{{and 1 0 2}} {{and 1 2}} {{or 0 \"\" 3}} [{{or 0 \"\"}}] {{or .Parent \"none\"}}", "0 2 3 [] none"},
          // The operand that decides stops the evaluation.
          {"{{and false .Nope}} {{or true .Nope}}", "false true"},
          {"{{and true .Nope}}", "", "can't evaluate field Nope"},
          {"{{.Size | and true}} {{0 | or false}}", "1835 0"},
          {"{{not 0}} {{not .Tags}} {{not .Parent}}", "true false true"},
          {"{{eq 1 1}} {{eq 1 2}} {{eq 1 2 1}} {{eq \"a\" \"a\"}} {{eq .Archived false}} {{eq 1.5 1.5}}",
           "true false true true true true"},
          {"{{eq .Parent nil}} {{eq nil 1}} {{eq .Created .Created}} {{ne 1 2}} {{ne \"a\" \"a\"}}",
           "true false true true false"},
          {"{{lt 1 2}} {{lt 2 1}} {{le 2 2}} {{gt 3 2}} {{ge 2 3}} {{lt \"Ab\" \"a\"}}",
           "true false true true false true"},
          {"{{lt 1.5 2.5}} {{gt 1.5 1.5}} {{ge 1.5 1.5}} {{le 2.5 1.5}}", "true false true false"},
          {"{{eq 1 1.0}}", "", "error calling eq: incompatible types for comparison"},
          {"{{eq .Tags .Tags}}", "", "error calling eq: non-comparable type list"},
          {"{{eq 1}}", "", "error calling eq: missing argument for comparison"},
          {"{{lt true false}}", "", "error calling lt: invalid type for comparison"},
          {"{{lt 1 1.5}}", "", "error calling lt: incompatible types for comparison"},
          {"{{gt .Created .Created}}", "", "error calling gt: invalid type for comparison"},
          {"{{ne 1 \"1\"}}", "", "error calling ne: incompatible types for comparison"},
      },
      Data());
}

TEST(TemplateTest, LenIndexSlice) {
  // Strings are measured and indexed in bytes: the two-byte letter has length 2, and index 0 of
  // Name gives 75, the code of K. A slice may start exactly at the end, so "slice .Tags 3" is
  // empty, while an end of 4 is out of range for three tags. The third slice index is an upper
  // bound that must not lie below the second: 0 1 2 gives one element and 0 2 1 fails. Strings do
  // not take it.
  RunTable(
      {
          {"{{len .Name}} {{len .Tags}} {{len .Counts}} {{len \"\xC3\xA9\"}}", "14 3 3 2"},
          {"{{len .Size}}", "", "error calling len: len of type int"},
          {"{{len .Parent}}", "", "error calling len: len of nil"},
          {"{{index .Tags 2}} {{index .Counts \"b\"}} {{index .Name 0}} {{index .Matrix 1 0}}", "gamma 2 75 3"},
          {"{{index .Tags}}", "[alpha beta gamma]"},
          {"{{index .Counts \"zz\"}}", "<nil>"},
          {"{{index .Tags 3}}", "", "error calling index: index out of range: 3"},
          {"{{index .Tags -1}}", "", "error calling index: index out of range: -1"},
          {"{{index .Tags \"a\"}}", "", "error calling index: cannot index slice/array with type string"},
          {"{{index .Counts 1}}", "", "error calling index: value has type int; should be string"},
          {"{{index .Size 1}}", "", "error calling index: can't index item of type int"},
          {"{{index .Parent 0}}", "", "error calling index: index of untyped nil"},
          {"{{slice .Tags 1}} {{slice .Tags 1 2}} {{slice .Name 0 7}} {{slice .Tags}} {{slice .Tags 0 1 2}}",
           "[beta gamma] [beta] Kestrel [alpha beta gamma] [alpha]"},
          {"{{slice .Tags 3}}|{{slice .Name 14}}", "[]|"},
          {"{{slice .Tags 2 1}}", "", "error calling slice: invalid slice index: 2 > 1"},
          {"{{slice .Tags 0 2 1}}", "", "error calling slice: invalid slice index: 2 > 1"},
          {"{{slice .Tags 0 4}}", "", "error calling slice: index out of range: 4"},
          {"{{slice .Name 0 1 2}}", "", "error calling slice: cannot 3-index slice a string"},
          {"{{slice .Tags 0 1 2 3}}", "", "error calling slice: too many slice indexes: 4"},
          {"{{slice .Counts 0}}", "", "error calling slice: can't slice item of type map"},
      },
      Data());
}

TEST(TemplateTest, PrintFunctions) {
  // With print, a blank goes between two operands only when neither is a string: 1 2 "a" "b" 3
  // becomes "1 2ab3"; println separates them regardless. Zero padding goes after the sign, so
  // -3.14159 under %08.3f is "-003.142", eight characters. The two length checks can be worked
  // out: 1.0 with 40 decimals in exponent form is 1+1+40+4 = 46 characters, and the largest double
  // with 20 decimals is 309+1+20 = 330. A width of 2000000 is refused and the number printed
  // without padding, and a non-string format is an error.
  RunTable(
      {
          {"{{print 1 2 \"a\" \"b\" 3}}", "1 2ab3"},
          {"{{println 1 \"a\"}}", "1 a\n"},
          {"[{{print}}]", "[]"},
          {"{{print .Tags .Parent}}", "[alpha beta gamma] <nil>"},
          {"{{printf \"%s|%d|%v|%q|%t|%x|%X|%o|%b|%c|%U|%%\" \"hi\" 42 .Tags \"q\" true 255 255 8 5 65 65}}",
           "hi|42|[alpha beta gamma]|\"q\"|true|ff|FF|10|101|A|U+0041|%"},
          {"{{printf \"%f|%.2f|%e|%E|%g|%G|%v|%.3g|%8.3f|%-8.2f|%08.3f|%+.1f\" "
           "3.14159 3.14159 1234.5678 1234.5678 1e6 1e-7 0.1 1234.5678 3.14159 2.5 -3.14159 2.0}}",
           "3.141590|3.14|1.234568e+03|1.234568E+03|1e+06|1E-07|0.1|1.23e+03|   3.142|2.50    |-003.142|+2.0"},
          {"{{printf \"%5d|%-5d|%05d|%+d|% d|%x|%#x|%#o|%O|%.3d|%q|%#U|%08b\" "
           "42 42 -42 42 42 -255 255 8 8 7 '\xC3\xA9' '\xC3\xA9' 5}}",
           "   42|42   |-0042|+42| 42|-ff|0xff|010|0o10|007|'\xC3\xA9'|U+00E9 '\xC3\xA9'|00000101"},
          {"{{printf \"%5s|%-5s|%.2s|%x|% x|%#q|%q|%5.1s\" \"ab\" \"ab\" \"h\xC3\xA9llo\" \"hi\" \"hi\" "
           "\"a\\\"b\" \"a\\\"b\" \"xyz\"}}",
           "   ab|ab   |h\xC3\xA9|6869|68 69|`a\"b`|\"a\\\"b\"|    x"},
          {"{{printf \"%*d|%-*d|%.*f\" 4 7 3 7 2 3.14159}}", "   7|7  |3.14"},
          {"{{printf \"%[2]s %[1]s\" \"a\" \"b\"}}", "b a"},
          {"{{printf \"%d|%+v|%v|%s\" .Nums .Owner .Counts .Created}}",
           "[3 1 2]|{Id:1102 Name:Ada Quill}|map[a:1 b:2 c:3]|2023-04-28 10:32:11.5 +0000 UTC"},
          {"{{printf \"%v %v %v\" 1e21 1e-5 100000.0}}", "1e+21 1e-05 100000"},
          {"{{printf \"%.40e\" 1.0 | len}} {{printf \"%.20f\" 1.7976931348623157e308 | len}}", "46 330"},
          {"{{printf \"%v|%5.1f|%+v|%08.2f\" -0.0 -0.04 1e300 1.5}}", "-0| -0.0|1e+300|00001.50"},
          // A misused directive shows in the output instead of failing.
          {"{{printf \"%d\" \"x\"}}", "%!d(string=x)"},
          {"{{printf \"%d\"}}", "%!d(MISSING)"},
          {"{{printf \"%d\" 1 2 \"a\"}}", "1%!(EXTRA int=2, string=a)"},
          {"{{printf \"%\"}}", "%!(NOVERB)"},
          {"{{printf \"%s|%v\" .Parent .Parent}}", "%!s(<nil>)|<nil>"},
          {"{{printf \"%z|%f\" 1 1}}", "%!z(int=1)|%!f(int=1)"},
          {"{{printf \"%[3]d\" 1}}", "%!d(BADINDEX)"},
          {"{{printf \"%d\" .Tags}}", "[%!d(string=alpha) %!d(string=beta) %!d(string=gamma)]"},
          // A map's keys take the verb as its values do.
          {"{{printf \"%x|%5v\" .Counts .Counts}}", "map[61:1 62:2 63:3]|map[    a:    1     b:    2     c:    3]"},
          {"{{printf \"%2000000d\" 1}}", "%!(BADWIDTH)1"},
          {"{{printf \"%*d\" \"x\" 1}}", "%!(BADWIDTH)1"},
          {"{{printf 1}}", "", "error calling printf: wrong type for value; expected string; got int"},
      },
      Data());
}

// The default form of a float is the program's one float text, under print
// and under printf's %v; the special values read the same under every verb
// and flag, padded with blanks only.
TEST(TemplateTest, FloatsInTheProgramsOneTextForm) {
  // The expected texts come from a shared table, so templates are held to the same float form as
  // other users of those cases. Each value is printed four ways.
  for (const auto& c : testing::kFloatTextCases) {
    SCOPED_TRACE(c.text);
    auto t = Parse("{{.}}|{{print .}}|{{printf \"%v\" .}}|{{printf \"%g\" .}}", "t");
    ASSERT_TRUE(t.ok());
    std::string out;
    // The value itself is the dot here, so the template needs no field names.
    ASSERT_FALSE(t->Execute(out, V::Float(c.value), {}));
    // One text is expected four times, joined by bars; if a single route formats differently, the
    // whole comparison fails.
    std::string want = c.text;
    EXPECT_EQ(out, want + "|" + want + "|" + want + "|" + want);
  }
  // The dot is passed seven times, once for each directive, because an argument is used up by the
  // directive that prints it.
  auto t = Parse("{{range .}}[{{printf \"%f|%+e|% g|%.2G|%6.1f|%-6v|%06.2f\" . . . . . . .}}]{{end}}", "t");
  ASSERT_TRUE(t.ok());
  std::string out;
  ASSERT_FALSE(t->Execute(out, V::List({V::Float(testing::kInf), V::Float(-testing::kInf), V::Float(std::nan(""))}), {}));
  // Precision and the zero flag have no effect on these values. In a field of six, "+Inf" gets two
  // blanks and "NaN" three, even under %06.2f. Infinity shows its plus sign without being asked,
  // and NaN shows none even with the plus flag.
  EXPECT_EQ(out,
            "[+Inf|+Inf|+Inf|+Inf|  +Inf|+Inf  |  +Inf]"
            "[-Inf|-Inf|-Inf|-Inf|  -Inf|-Inf  |  -Inf]"
            "[NaN|NaN|NaN|NaN|   NaN|NaN   |   NaN]");
}

TEST(TemplateTest, Escapers) {
  // Several arguments are first joined as print joins them and then escaped, so "a" 1 2 gives "a1
  // 2", and a list is escaped in its printed form: its brackets become %5B and %5D. In js, quotes
  // and backslashes get a backslash, while angle brackets, ampersand, equals sign and newline
  // become four-digit escapes; the accented letter passes unchanged. In urlquery a blank becomes a
  // plus sign, and a letter of two bytes becomes two percent codes.
  RunTable(
      {
          {"{{html .Html}}", "&lt;a href=&#34;x&#34;&gt;Tom &amp; &#39;Jo&#39;&lt;/a&gt;"},
          {"{{.Html | html}}", "&lt;a href=&#34;x&#34;&gt;Tom &amp; &#39;Jo&#39;&lt;/a&gt;"},
          {"{{html \"a\" 1 2}}", "a1 2"},
          {"{{js \"a'b\\\"c\\\\d<e>&f=g\\n\"}}", "a\\'b\\\"c\\\\d\\u003Ce\\u003E\\u0026f\\u003Dg\\u000A"},
          {"{{js \"Zo\xC3\xAB\"}}", "Zo\xC3\xAB"},
          {"{{urlquery \"a b&c=d/\xC3\xA9~_.-\"}}", "a+b%26c%3Dd%2F%C3%A9~_.-"},
          {"{{.Name | urlquery}}", "Kestrel+cohort"},
          {"{{urlquery .Tags}}", "%5Balpha+beta+gamma%5D"},
      },
      Data());
}

TEST(TemplateTest, ParseErrors) {
  // A piped value counts as an argument, which is why ".Tags | len 1" is reported with 2 arguments
  // for len. A function name used as an operand is a call without arguments, so "eq len 1"
  // complains about len and not about eq. In the last row .Nope would fail first if the template
  // ran; the report about nosuch shows that function names are checked before execution starts.
  RunTable(
      {
          {"{{end}}", "", "unexpected {{end}}"},
          {"{{else}}", "", "unexpected {{else}}"},
          {"{{if .Size}}x", "", "unexpected EOF: {{if}} has no {{end}}"},
          {"{{range .Tags}}{{else}}{{else}}{{end}}", "", "expected end; found {{else}}"},
          {"{{range .Tags}}{{else if .Size}}{{end}}", "", "unexpected \"if\" in else of range"},
          {"{{}}", "", "missing value for command"},
          {"{{if}}{{end}}", "", "missing value for if"},
          {"{{range}}{{end}}", "", "missing value for range"},
          {"{{.Size | }}", "", "missing value for command"},
          {"{{.Size | 3}}", "", "non executable command in pipeline stage 2"},
          {"{{nil}}", "", "nil is not a command"},
          {"{{nosuch 1}}", "", "function \"nosuch\" not defined"},
          {"{{print template}}", "", "unexpected <template> in command"},
          {"{{len}}", "", "wrong number of args for len: want 1 got 0"},
          {"{{len 1 2}}", "", "wrong number of args for len: want 1 got 2"},
          {"{{.Tags | len 1}}", "", "wrong number of args for len: want 1 got 2"},
          {"{{eq len 1}}", "", "wrong number of args for len: want 1 got 0"},
          {"{{and}}", "", "wrong number of args for and: want at least 1 got 0"},
          {"{{.Name 1}}", "", "can't give argument to non-function .Name"},
          {"{{.Size | .Name}}", "", "can't give argument to non-function .Name"},
          {"{{(1 2)}}", "", "can't give argument to non-function 1"},
          {"{{(.Size}}", "", "unclosed left paren"},
          {"{{.Size)}}", "", "unexpected right paren"},
          {"{{)}}", "", "unexpected right paren"},
          {"{{.Size", "", "unclosed action"},
          {"{{.Size # }}", "", "unexpected bad character U+0023 '#' in command"},
          {"{{\"a\".X}}", "", "unexpected . after term \"\"a\"\""},
          {"{{..X}}", "", "unexpected . after term \".\""},
          {"{{.Size\"a\"}}", "", "bad character U+0022 '\"'"},
          {"{{.Size`a`}}", "", "bad character U+0060 '`'"},
          {"{{print 1\"a\"}}", "", "unexpected \"\"a\"\" in operand"},
          {"{{:}}", "", "expected :="},
          {"{{if .Size}}{{end x}}", "", "unexpected \"x\" in action"},
          {"{{.A#}}", "", "bad character U+0023 '#'"},
          // Checks that need no data fail before any output, wherever they are.
          {"{{.Size}}{{.Nope}}{{nosuch}}", "", "function \"nosuch\" not defined"},
      },
      Data());
}

// define, template and block: named templates, their names and their data.
TEST(TemplateTest, NamedTemplates) {
  // Definitions may follow their use, and a missing template is an error only when the call is
  // reached, so "nowhere" under a false if does no harm. Recursion ends through the data: Down
  // prints 3 for the three tags, calls itself on the list from index 1, prints 2 and then 1, and
  // stops at the empty list, giving "321". In the row that gives "beta77", the first call prints
  // beta, the second prints 7, and $x, declared in that call's pipeline, is still visible to the
  // caller and prints the other 7.
  RunTable(
      {
          {"{{define \"T\"}}[{{.Id}}]{{end}}{{template \"T\" .}}", "[4821034]"},
          {"{{define \"T\"}}[{{.}}]{{end}}{{range .Tags}}{{template \"T\" .}}{{end}}", "[alpha][beta][gamma]"},
          // Without data the called template's dot is nil.
          {"{{define \"T\"}}{{.}}|{{$}}{{end}}{{template \"T\"}}", "<nil>|<nil>"},
          {"{{define `raw name`}}r{{end}}{{template `raw name`}}", "r"},
          {"{{template \"T\" .Owner}}{{define \"T\"}}{{.Name}}{{end}}", "Ada Quill"},
          {"a{{define \"T\"}}x{{end}}b", "ab"},
          {"{{define \"T\"}}x{{end}}", ""},
          {"{{- define \"T\" -}}\n  x\n{{- end -}}\n{{template \"T\"}}", "x"},
          // A pipeline with a call, and variables declared there stay the caller's.
          {"{{define \"T\"}}{{.}}{{end}}{{template \"T\" .Tags | len}}", "3"},
          {"{{define \"T\"}}{{.}}{{end}}{{template \"T\" index .Tags 1}}{{template \"T\" $x := 7}}{{$x}}",
           "beta77"},
          // A named template sees none of its caller's variables; "$" is its data.
          {"{{$x := 1}}{{define \"T\"}}{{$x}}{{end}}", "", "undefined variable \"$x\""},
          {"{{define \"T\"}}{{$.Name}}{{end}}{{with .Owner}}{{template \"T\" .}}{{end}}", "Ada Quill"},
          // Templates call each other, and themselves.
          {"{{define \"A\"}}a{{template \"B\" .}}{{end}}{{define \"B\"}}b{{.Size}}{{end}}{{template \"A\" .}}",
           "ab1835"},
          {"{{define \"Down\"}}{{if .}}{{len .}}{{template \"Down\" slice . 1}}{{end}}{{end}}{{template \"Down\" .Tags}}",
           "321"},
          // The main template has the name given to Parse.
          {"{{define \"t\"}}main{{end}}", "main"},
          {"{{define \"t\"}}x{{end}}y", "", "template: multiple definition of template \"t\""},
          {"{{if .}}x{{template \"t\" .}}{{end}}", "", "exceeded maximum template depth (1000)"},
          // Redefinition: an empty template gives way; two with content clash.
          {"{{define \"T\"}} {{end}}{{define \"T\"}}full{{end}}{{template \"T\"}}", "full"},
          {"{{define \"T\"}}full{{end}}{{define \"T\"}}  {{end}}{{template \"T\"}}", "full"},
          {"{{define \"T\"}}a{{end}}{{define \"T\"}}b{{end}}", "", "template: multiple definition of template \"T\""},
          {"{{define \"T\"}}a{{end}}{{block \"T\" .}}b{{end}}", "", "multiple definition of template \"T\""},
          // block defines and calls in one; its body is a definition of its own.
          {"{{block \"T\" .Owner}}<{{.Name}}>{{end}}", "<Ada Quill>"},
          {"{{range .Tags}}{{block \"T\" .}}({{.}}){{end}}{{end}}", "(alpha)(beta)(gamma)"},
          {"{{block \"T\" .}}{{block \"U\" .Owner}}{{.Id}}{{end}}/{{.Size}}{{end}}|{{template \"U\" .Owner}}",
           "1102/1835|1102"},
          {"{{define \"T\"}}{{block \"U\" .}}{{.}}{{end}}{{end}}{{template \"U\" 5}}", "5"},
          {"{{block \"T\" .}}{{end}}{{define \"T\"}}later{{end}}", "later"},
          // Execution errors name the template they happen in.
          {"{{template \"x\"}}", "", "executing \"t\" at <{{template \"x\"}}>: template \"x\" not defined"},
          {"{{define \"T\"}}{{.Nope}}{{end}}{{template \"T\" .}}",
           "", "executing \"T\" at <.Nope>: can't evaluate field Nope in type Project"},
          {"{{if false}}{{template \"nowhere\"}}{{end}}ok", "ok"},
          // Parse errors.
          {"{{define \"T\"}}x", "", "unexpected EOF: {{define}} has no {{end}}"},
          {"{{define \"T\"}}x{{else}}y{{end}}", "", "unexpected {{else}} in define clause"},
          {"{{define T}}x{{end}}", "", "unexpected \"T\" in define clause"},
          {"{{define \"T\" .}}x{{end}}", "", "unexpected \".\" in define clause"},
          {"{{if 1}}{{define \"T\"}}x{{end}}{{end}}", "", "unexpected <define> in command"},
          {"{{define \"T\"}}{{define \"U\"}}x{{end}}{{end}}", "", "unexpected <define> in command"},
          {"{{block \"T\"}}x{{end}}", "", "missing value for block clause"},
          {"{{block \"T\" .}}x", "", "unexpected EOF: {{block}} has no {{end}}"},
          {"{{block \"T\" .}}x{{else}}y{{end}}", "", "unexpected {{else}} in block clause"},
          {"{{block .Name .}}x{{end}}", "", "unexpected \".Name\" in block clause"},
          {"{{template}}", "", "unexpected }} in template clause"},
          {"{{template .Name}}", "", "unexpected \".Name\" in template clause"},
          {"{{template \"T\" nosuch}}", "", "function \"nosuch\" not defined"},
          {"{{define \"T\"}}{{end}}{{template \"T\" . .}}", "", "can't give argument to non-function ."},
      },
      Data());
}

// Recursion without an end stops at the depth bound, and a fan of calls at
// the call bound, with an error rather than the stack or the clock spent.
TEST(TemplateTest, NamedTemplatesAreBounded) {
  // R calls itself with the same dot and no condition, so nothing but the depth bound can end it.
  // Parsing succeeds, because recursion is a matter for execution.
  auto deep = Parse("{{define \"R\"}}{{template \"R\" .}}{{end}}{{template \"R\" .}}", "t");
  ASSERT_TRUE(deep.ok()) << deep.error().message();
  std::string out;
  base::Error err = deep->Execute(out, Data());
  ASSERT_TRUE(err);
  EXPECT_NE(err.message().find("exceeded maximum template depth (1000)"), std::string::npos) << err.message();

  // Each of L0 to L29 calls the next template twice, so the number of calls doubles at every level
  // and would reach 2^30, over a billion, at L30. The nesting is only about thirty deep, far below
  // the depth bound of 1000, so another limit has to stop it.
  std::string fan;
  for (int i = 0; i < 30; ++i) {
    // fmt reads a doubled brace as one literal brace, so four in a row leave the two that a
    // template needs. For i = 0 the line becomes a definition of L0 with two calls of L1.
    fan += fmt::format("{{{{define \"L{}\"}}}}{{{{template \"L{}\"}}}}{{{{template \"L{}\"}}}}{{{{end}}}}", i, i + 1,
                       i + 1);
  }
  // L30 is empty and ends the chain; without it the calls in L29 would name an undefined template
  // and fail for the wrong reason.
  fan += "{{define \"L30\"}}{{end}}{{template \"L0\"}}";
  auto wide = Parse(fan, "t");
  ASSERT_TRUE(wide.ok()) << wide.error().message();
  out.clear();
  // A small bound is passed first, to show that the caller's value is obeyed.
  err = wide->Execute(out, Data(), {}, Limits{.maxTemplateCalls = 1000});
  ASSERT_TRUE(err);
  EXPECT_NE(err.message().find("template calls exceed the limit of 1000"), std::string::npos) << err.message();
  // The same parsed template runs again without limits given, and the default of 1000000 calls
  // applies. No template in the fan holds text.
  err = wide->Execute(out, Data());
  ASSERT_TRUE(err);
  EXPECT_NE(err.message().find("template calls exceed the limit of 1000000"), std::string::npos) << err.message();
}

TEST(TemplateTest, BreakAndContinue) {
  // In the first Matrix row the inner range prints 1, breaks at 2, then breaks at once on 3, and
  // the bar still follows each inner range: "1||". With continue on 1 and 4, the rows give 2 and
  // 3. A break in the first pass does not bring in the else part, since the list was not empty.
  // The bodies of define and block are templates of their own, so a break there is outside the
  // range even when the block stands inside one; the else part of a range is outside it too.
  RunTable(
      {
          {"{{range .Tags}}{{if eq . \"beta\"}}{{break}}{{end}}{{.}};{{end}}", "alpha;"},
          {"{{range .Tags}}{{if eq . \"beta\"}}{{continue}}{{end}}{{.}};{{end}}", "alpha;gamma;"},
          {"{{range $i, $t := .Tags}}{{if $i}}{{break}}{{end}}{{$i}}{{$t}}{{end}}", "0alpha"},
          {"{{range $k, $v := .Counts}}{{if eq $k \"b\"}}{{continue}}{{end}}{{$k}}{{end}}", "ac"},
          {"{{range $k, $v := .Counts}}{{if eq $k \"b\"}}{{break}}{{end}}{{$k}}{{end}}", "a"},
          // Only the innermost range is ended; the outer one goes on.
          {"{{range .Matrix}}{{range .}}{{if eq . 2 3}}{{break}}{{end}}{{.}}{{end}}|{{end}}", "1||"},
          {"{{range .Matrix}}{{range .}}{{if eq . 1 4}}{{continue}}{{end}}{{.}}{{end}}|{{end}}", "2|3|"},
          {"{{range .Tags}}{{with .}}{{break}}{{end}}x{{end}}after", "after"},
          {"{{range .Tags}}{{break}}{{else}}none{{end}}", ""},
          {"{{range .Tags -}} {{continue -}} x {{- end}}|", "|"},
          // A template called inside a range has a range of its own, or none.
          {"{{define \"T\"}}{{range .}}{{.}}{{break}}{{end}}{{end}}{{range .Matrix}}{{template \"T\" .}}{{end}}", "13"},
          {"{{break}}", "", "{{break}} outside {{range}}"},
          {"{{continue}}", "", "{{continue}} outside {{range}}"},
          {"{{if 1}}{{break}}{{end}}", "", "{{break}} outside {{range}}"},
          {"{{range .Tags}}{{else}}{{break}}{{end}}", "", "{{break}} outside {{range}}"},
          {"{{range .Tags}}{{define \"T\"}}{{end}}{{end}}", "", "unexpected <define> in command"},
          {"{{range .Tags}}{{block \"T\" .}}{{continue}}{{end}}{{end}}", "", "{{continue}} outside {{range}}"},
          {"{{define \"T\"}}{{break}}{{end}}{{range .Tags}}{{template \"T\"}}{{end}}", "", "{{break}} outside {{range}}"},
          {"{{range .Tags}}{{break 1}}{{end}}", "", "unexpected \"1\" in {{break}}"},
          {"{{range .Tags}}{{print continue}}{{end}}", "", "unexpected <continue> in command"},
      },
      Data());
}

// The "+" flag of %q quotes in ASCII: what is not ASCII is escaped, \u
// within the first plane and \U beyond it; "#" still prefers backquotes.
TEST(TemplateTest, QuotingInASCII) {
  RunTable(
      {
          {"{{printf \"%+q\" \"\xC3\xA9\"}}", "\"\\u00e9\""},
          {"{{printf \"%+q\" \"\xF0\x9F\x98\x80 \xE6\x97\xA5\"}}", "\"\\U0001f600 \\u65e5\""},
          {"{{printf \"%+q|%q\" \"a\\tb\\\"\\x01\\xff\" \"\xC3\xA9\"}}", "\"a\\tb\\\"\\x01\\xff\"|\"\xC3\xA9\""},
          {"{{printf \"%+q|%+q|%q\" 'e' '\xC3\xA9' '\xC3\xA9'}}", "'e'|'\\u00e9'|'\xC3\xA9'"},
          {"{{printf \"%+q\" 128512}}", "'\\U0001f600'"},
          {"{{printf \"%#+q|%#+q\" \"\xC3\xA9\" \"a`b\"}}", "`\xC3\xA9`|\"a`b\""},
          {"{{printf \"%+10q|%-+8q|\" \"\xC3\xA9\" \"x\"}}", "  \"\\u00e9\"|\"x\"     |"},
          {"{{printf \"%+q\" .Tags}}", "[\"alpha\" \"beta\" \"gamma\"]"},
          {"{{printf \"%+.1q\" \"\xC3\xA9t\xC3\xA9\"}}", "\"\\u00e9\""},
      },
      Data());
}

// Error texts name the template, the position (line and column from 1) and,
// for execution errors, the action.
TEST(TemplateTest, ErrorPositions) {
  // Unlike Case, this compares the complete message, and checks the position again in the error's
  // own fields. The execution flag is false for errors found while parsing.
  struct PosCase {
    const char* text;
    bool execution;
    int line, column;
    const char* message;
  };
  const PosCase cases[] = {
      {"line one\n  {{.Size | nosuch}}", false, 2, 13,
       "template: t:2:13: function \"nosuch\" not defined"},
      {"a\nb{{.Owner.Mail}}", true, 2, 4,
       "template: t:2:4: executing \"t\" at <.Owner.Mail>: can't evaluate field Mail in type User"},
      {"{{index .Tags 7}}", true, 1, 3,
       "template: t:1:3: executing \"t\" at <index .Tags 7>: error calling index: index out of range: 7"},
      {"x\n\n{{if .Size}}", false, 3, 3, "template: t:3:3: unexpected EOF: {{if}} has no {{end}}"},
      {"{{range .Size}}{{end}}", true, 1, 9,
       "template: t:1:9: executing \"t\" at <.Size>: range can't iterate over 1835"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto t = Parse(c.text, "t");
    std::string out;
    base::Error err = t.ok() ? t->Execute(out, Data()) : t.error();
    ASSERT_TRUE(err);
    EXPECT_EQ(err.message(), c.message);
    // The typed detail is looked up in the general error and may be a null pointer, so the next
    // check has to stop the test before the fields are read.
    const auto* detail = err.As<TemplateError>();
    ASSERT_NE(detail, nullptr);
    EXPECT_EQ(detail->execution, c.execution);
    EXPECT_EQ(detail->line, c.line);
    EXPECT_EQ(detail->column, c.column);
  }
}

TEST(TemplateTest, OutputBeforeAFailureStays) {
  // The failing action stands between two pieces of output, so the test can tell what was written
  // before it from what comes after.
  auto t = Parse("ab{{.Size}}{{.Nope}}cd", "t");
  ASSERT_TRUE(t.ok()) << t.error().message();
  // The string starts with content to show that Execute appends and does not clear it, even when
  // it fails.
  std::string out = "kept:";
  base::Error err = t->Execute(out, Data());
  ASSERT_TRUE(err);
  // The text "ab" and the size 1835 stay, .Nope adds nothing, and "cd" is not reached.
  EXPECT_EQ(out, "kept:ab1835");
}

TEST(TemplateTest, MapsAreKeyedRecordsOrdered) {
  // The key b is given twice and the later value wins, so the map has two entries, a:2 and b:3.
  Value m = V::Map({{"b", V::Int(1)}, {"a", V::Int(2)}, {"b", V::Int(3)}});
  // The fields are listed with z before a; a record keeps that order in print, where a map would
  // sort them.
  Value r = V::Record("Pair", {{"z", V::Int(1)}, {"a", V::Int(2)}});
  // The dot is itself a map, so .M and .R are key lookups, not record fields.
  Value dot = V::Map({{"M", m}, {"R", r}});
  RunTable(
      {
          {"{{.M}} {{len .M}} {{.M.b}}", "map[a:2 b:3] 2 3"},
          {"{{.R}} {{printf \"%+v\" .R}} {{.R.a}}", "{1 2} {z:1 a:2} 2"},
          {"{{range .R}}{{end}}", "", "range can't iterate over {1 2}"},
          {"{{len .R}}", "", "len of type Pair"},
          {"{{index .R 0}}", "", "can't index item of type Pair"},
      },
      dot);
}

// A value of the caller's own, read through the hooks.
struct Sample {
  std::string name;
  int reads = 0;
  // A vector may be declared with the struct that is still being defined; this gives samples that
  // hold further samples.
  std::vector<Sample> lanes;
};

// The value holds a pointer to s and no copy, so s must outlive the value and whatever is read
// through it. The second argument is the type name that appears in error messages.
Value SampleValue(const Sample& s) { return V::Foreign(std::any(&s), "Sample"); }

// The field hook has three answers: a value, an empty optional for a name it does not know, and an
// error of its own. The print hook supplies the text used wherever a sample is printed.
Hooks SampleHooks() {
  Hooks h;
  h.field = [](const std::any& v, std::string_view name) -> base::Result<std::optional<Value>> {
    // The cast must name exactly the pointer type that SampleValue stored, const included. With
    // another type this form of any_cast throws.
    const Sample* s = std::any_cast<const Sample*>(v);
    if (name == "Name") return std::optional<Value>(V::Text(s->name));
    if (name == "Reads") return std::optional<Value>(V::Int(s->reads));
    if (name == "Lanes") {
      std::vector<Value> lanes;
      // Each lane value points into the vector of the parent sample, so that vector must not grow
      // or be destroyed while these values are in use.
      for (const Sample& l : s->lanes) lanes.push_back(SampleValue(l));
      return std::optional<Value>(V::List(std::move(lanes)));
    }
    // This error's own text reaches the message, with the position of the action added, as the
    // .Broken row expects.
    if (name == "Broken") return base::Error::New("lane file unreadable");
    // An empty optional is not an error here; the template turns it into "can't evaluate field
    // Missing in type Sample".
    return std::optional<Value>();
  };
  // The text includes the prefix, so %5.3s cuts "sample:Pollux" to "sam" and pads it to five
  // characters.
  h.print = [](const std::any& v) { return "sample:" + std::any_cast<const Sample*>(v)->name; };
  return h;
}

TEST(TemplateTest, ForeignValuesGoThroughTheHooks) {
  // Kept in a local variable because the values made from it, and those of its two lanes, only
  // point here.
  Sample s{"Pollux", 12, {{"L1", 4, {}}, {"L2", 8, {}}}};
  // The rows reach samples directly, through range and through index, so the hooks have to serve
  // nested values as well as the dot. A verb that does not fit reports the given type name with
  // the printed text, and a sample counts as true.
  RunTable(
      {
          {"{{.Name}} {{.Reads}}", "Pollux 12"},
          {"{{.}}", "sample:Pollux"},
          {"{{range .Lanes}}{{.Name}}={{.Reads}},{{end}}", "L1=4,L2=8,"},
          {"{{index .Lanes 1}}", "sample:L2"},
          {"{{printf \"%s|%v|%5.3s|%d\" . . . .}}", "sample:Pollux|sample:Pollux|  sam|%!d(Sample=sample:Pollux)"},
          {"{{.Missing}}", "", "can't evaluate field Missing in type Sample"},
          {"{{.Broken}}", "", "at <.Broken>: lane file unreadable"},
          {"{{eq . .}}", "", "non-comparable type Sample"},
          {"{{if .}}yes{{end}}", "yes"},
      },
      SampleValue(s), SampleHooks());
  // Without hooks a foreign value has no fields and prints as its type.
  RunTable(
      {
          {"{{.Name}}", "", "can't evaluate field Name in type Sample"},
          {"{{.}}", "{Sample}"},
          {"{{range .}}{{end}}", "", "range can't iterate over {Sample}"},
      },
      SampleValue(s));
}

TEST(TemplateTest, LimitsStopRunawayTemplates) {
  Value dot = Data();
  auto t = Parse("{{range .Tags}}{{.}}{{end}}", "t");
  ASSERT_TRUE(t.ok());
  std::string out;
  // The designated initialiser sets one limit and leaves the others at their defaults.
  base::Error err = t->Execute(out, dot, {}, Limits{.maxOutputBytes = 10});
  ASSERT_TRUE(err);
  EXPECT_NE(err.message().find("output exceeds the limit of 10 bytes"), std::string::npos);
  // The tags alpha and beta take 9 of the 10 bytes. Adding gamma would make 14, and no part of it
  // is written.
  EXPECT_EQ(out, "alphabeta");

  auto printf = Parse("{{printf \"%200d\" 1}}", "t");
  ASSERT_TRUE(printf.ok());
  out.clear();
  // A single directive asks for 200 bytes with room for 100; since out stays empty, the padding is
  // not written in part either.
  err = printf->Execute(out, dot, {}, Limits{.maxOutputBytes = 100});
  ASSERT_TRUE(err);
  EXPECT_NE(err.message().find("exceeds the limit of 100 bytes"), std::string::npos) << err.message();
  EXPECT_EQ(out, "");

  auto nested = Parse("{{range .Tags}}{{range $.Tags}}{{end}}{{end}}", "t");
  ASSERT_TRUE(nested.ok());
  out.clear();
  // Iterations of nested ranges count together: three outer ones and three inner ones for each, 3
  // + 9 = 12 in all, so a limit of 5 is passed early on.
  err = nested->Execute(out, dot, {}, Limits{.maxRangeIterations = 5});
  ASSERT_TRUE(err);
  EXPECT_NE(err.message().find("range iterations exceed the limit of 5"), std::string::npos);
  // Twelve is exactly the total, so the limit itself is still allowed. This fails if the
  // comparison becomes strict.
  EXPECT_TRUE(nested->Execute(out, dot, {}, Limits{.maxRangeIterations = 12}).ok());

  // The default limits hold without being asked for.
  std::vector<Value> many(1001, V::Int(1));
  auto square = Parse("{{range .}}{{range $}}{{end}}{{end}}", "t");
  ASSERT_TRUE(square.ok());
  // The inner range runs over all 1001 items for each outer one, which is 1001 * 1001 = 1002001
  // inner iterations and more than the default million.
  err = square->Execute(out, V::List(many));
  ASSERT_TRUE(err);
  EXPECT_NE(err.message().find("range iterations exceed the limit of 1000000"), std::string::npos);

  std::vector<Value> hundred(100, V::Int(1));
  // Each pass prints one million bytes, a width that is still accepted, so a few passes outgrow a
  // limit that one pass stays well below.
  auto wide = Parse("{{range .}}{{printf \"%1000000d\" .}}{{end}}", "t");
  ASSERT_TRUE(wide.ok());
  out.clear();
  // A hundred passes would give 100000000 bytes. The default limit of 67108864 has room for 67 of
  // them, and the 68th goes over it.
  err = wide->Execute(out, V::List(hundred));
  ASSERT_TRUE(err);
  EXPECT_NE(err.message().find("exceeds the limit of 67108864 bytes"), std::string::npos) << err.message();
  // The bound covers what is left in the string too, not just the moment at which the error is
  // raised.
  EXPECT_LE(out.size(), kMaxOutputBytes);
}

TEST(TemplateTest, NestingDepthIsBounded) {
  std::string ok, deep, parens;
  // Exactly kMaxDepth levels must still parse and run; together with the loop below, which adds
  // one more, this pins the bound from both sides.
  for (std::size_t i = 0; i < kMaxDepth; ++i) ok += "{{if 1}}";
  ok += "x";
  for (std::size_t i = 0; i < kMaxDepth; ++i) ok += "{{end}}";
  auto t = Parse(ok, "t");
  ASSERT_TRUE(t.ok()) << t.error().message();
  std::string out;
  // The conditions are literals, so an empty value is enough as data.
  EXPECT_TRUE(t->Execute(out, Value()).ok());
  EXPECT_EQ(out, "x");

  // The comparison is <= here, which makes kMaxDepth + 1 levels. The ends are left out, and the
  // error asked for is the one about depth, not the one about a missing end.
  for (std::size_t i = 0; i <= kMaxDepth; ++i) deep += "{{if 1}}";
  EXPECT_NE(Parse(deep, "t").error().message().find("nested too deeply"), std::string::npos);
  // Parentheses are bounded as well: one level more than allowed, properly closed, so that depth
  // is the only thing wrong.
  parens = "{{" + std::string(kMaxDepth + 1, '(') + "1" + std::string(kMaxDepth + 1, ')') + "}}";
  EXPECT_NE(Parse(parens, "t").error().message().find("nested too deeply"), std::string::npos);
  std::string elseIfs = "{{if 0}}";
  // A chain of else if counts as nesting although a single end closes all of it, so a long flat
  // chain is refused too.
  for (std::size_t i = 0; i <= kMaxDepth; ++i) elseIfs += "{{else if 0}}";
  elseIfs += "{{end}}";
  EXPECT_NE(Parse(elseIfs, "t").error().message().find("nested too deeply"), std::string::npos);
}

TEST(TemplateTest, OneTemplateRunsOnSeveralThreads) {
  // The template declares variables and uses a pipeline, so state kept in the shared template by
  // one run would be likely to disturb another thread's output.
  auto t = Parse("{{range $i, $t := .Tags}}{{$i}}{{$t | printf \"%q\"}}{{end}}", "t");
  ASSERT_TRUE(t.ok());
  // The dot is shared like the template; only the output strings belong to one thread each.
  Value dot = Data();
  // Sized before the threads start, since each one keeps a reference to its element and growing
  // the vector would move the strings.
  std::vector<std::string> outs(4);
  std::vector<std::thread> threads;
  for (auto& out : outs) {
    // The capture refers to the vector's element and not to the loop variable's name, so it stays
    // valid after the loop moves on.
    threads.emplace_back([&] {
      for (int k = 0; k < 200; ++k) {
        // Cleared before each run because Execute appends; otherwise 200 results would pile up and
        // the comparison would fail.
        out.clear();
        // A thread that meets an error just stops. Its string then normally lacks the full text,
        // and the check on the main thread reports it.
        if (t->Execute(out, dot)) return;
      }
    });
  }
  // Joining comes before the strings are read, and before the template and the data go out of
  // scope.
  for (auto& th : threads) th.join();
  for (const auto& out : outs) EXPECT_EQ(out, "0\"alpha\"1\"beta\"2\"gamma\"");
}

}  // namespace
}  // namespace cav::handlers::templating
