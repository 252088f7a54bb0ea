// The parser: template text to the tree of internal.h. Every check that needs
// no data is made here (functions, arity, variables, operands that cannot take
// arguments), so a template that parses fails at execution only on its data.
#include <charconv>
#include <cmath>
#include <cstdint>
#include <utility>

#include <fmt/format.h>

#include "base/utf8.h"
#include "handlers/templating/internal.h"

namespace cav::handlers::templating {

namespace utf8 = base::utf8;
using base::Error;
using base::Result;

std::pair<int, int> LineColumn(std::string_view source, std::size_t pos) {
  if (pos > source.size()) pos = source.size();
  int line = 1;
  std::size_t lineStart = 0;
  for (std::size_t i = 0; i < pos; ++i) {
    if (source[i] == '\n') {
      ++line;
      lineStart = i + 1;
    }
  }
  return {line, static_cast<int>(pos - lineStart) + 1};
}

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Letters, digits and "_"; bytes of multi-byte characters count as letters.
bool IsAlnum(char c) {
  auto u = static_cast<unsigned char>(c);
  return u == '_' || (u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') ||
         u >= 0x80;
}

struct Token {
  enum class Type {
    Eof,
    Space,
    RightDelim,
    Pipe,
    LeftParen,
    RightParen,
    Declare,
    Assign,
    Comma,
    Field,       // text: the name without its dot
    Dot,
    Variable,    // text: "$" or "$name"
    String,      // text: the decoded value
    Char,        // number: the character's code
    Number,      // text: as written
    Identifier,  // text: the word (keywords included)
    Other,       // text: the character
  };
  Type type = Type::Eof;
  Span span;
  std::string text;
  std::int64_t number = 0;
  bool trim = false;  // RightDelim: " -}}"
};

enum class Stop { Eof, End, Else, ElseIf };

// Decodes one escape after a backslash at s[i] (i indexes the backslash) of a
// quoted text whose quote character is `quote`. Appends the character to out
// and advances i past the escape; false when it is malformed.
bool DecodeEscape(std::string_view s, std::size_t& i, char quote, std::string& out) {
  if (i + 1 >= s.size()) return false;
  char c = s[i + 1];
  i += 2;
  switch (c) {
    case 'a': out += '\a'; return true;
    case 'b': out += '\b'; return true;
    case 'f': out += '\f'; return true;
    case 'n': out += '\n'; return true;
    case 'r': out += '\r'; return true;
    case 't': out += '\t'; return true;
    case 'v': out += '\v'; return true;
    case '\\': out += '\\'; return true;
    case '\'':
    case '"':
      if (c != quote) return false;
      out += c;
      return true;
    case 'x':
    case 'u':
    case 'U': {
      std::size_t n = c == 'x' ? 2 : c == 'u' ? 4 : 8;
      if (i + n > s.size()) return false;
      std::uint32_t v = 0;
      auto res = std::from_chars(s.data() + i, s.data() + i + n, v, 16);
      if (res.ptr != s.data() + i + n) return false;
      i += n;
      if (c == 'x') {
        out += static_cast<char>(v);
        return true;
      }
      if (v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return false;
      utf8::Append(out, v);
      return true;
    }
    default:
      if (c >= '0' && c <= '7') {
        if (i + 2 > s.size()) return false;
        std::uint32_t v = 0;
        --i;
        for (int k = 0; k < 3; ++k, ++i) {
          if (s[i] < '0' || s[i] > '7') return false;
          v = v * 8 + static_cast<std::uint32_t>(s[i] - '0');
        }
        if (v > 255) return false;
        out += static_cast<char>(v);
        return true;
      }
      return false;
  }
}

// The words that begin an action of their own and are no operand.
bool IsKeyword(std::string_view word) {
  for (std::string_view k : {"if", "else", "end", "range", "with", "define", "template", "block", "break", "continue"}) {
    if (word == k) return true;
  }
  return false;
}

class Parser {
 public:
  Parser(std::string_view source, std::string_view name) : src_(source), name_(name) {}

  // Parses the whole text into its named templates: the text outside the
  // definitions under the template's own name, then each definition.
  Error ParseAll(std::map<std::string, std::vector<Node>, std::less<>>& definitions) {
    definitions_ = &definitions;
    vars_.push_back("$");
    std::vector<Node> root;
    CAV_ASSIGN_OR_RETURN(Stop stop, ParseItems(root));
    switch (stop) {
      case Stop::Eof: break;
      case Stop::End: return Fail(stopSpan_, "unexpected {{end}}");
      case Stop::Else:
      case Stop::ElseIf: return Fail(stopSpan_, "unexpected {{else}}");
    }
    auto at = definedAt_.find(std::string(name_));
    return Add(std::string(name_), std::move(root), at == definedAt_.end() ? Span{} : at->second);
  }

 private:
  Error Fail(Span at, std::string message) const {
    auto [line, col] = LineColumn(src_, at.pos);
    auto detail = std::make_shared<TemplateError>();
    detail->execution = false;
    detail->line = line;
    detail->column = col;
    detail->message = message;
    return Error::WithDetail(fmt::format("template: {}:{}:{}: {}", name_, line, col, message),
                             std::move(detail));
  }
  Error Fail(std::size_t pos, std::string message) const { return Fail(Span{pos, pos}, message); }

  std::string Describe(const Token& t) const {
    switch (t.type) {
      case Token::Type::Eof: return "EOF";
      case Token::Type::RightDelim: return "}}";
      default: return fmt::format("\"{}\"", src_.substr(t.span.pos, t.span.end - t.span.pos));
    }
  }

  // ---- the text between actions ----

  // Reads text and actions into `out` until the end of the input or an action
  // that closes or divides a control structure (stopSpan_ tells where).
  Result<Stop> ParseItems(std::vector<Node>& out) {
    while (true) {
      std::size_t open = src_.find("{{", pos_);
      std::size_t textEnd = open == std::string_view::npos ? src_.size() : open;
      bool trimLeft = false;
      std::size_t inside = textEnd + 2;
      if (open != std::string_view::npos && inside + 1 < src_.size() && src_[inside] == '-' &&
          IsSpace(src_[inside + 1])) {
        trimLeft = true;
        inside += 2;
      }
      std::string_view text = src_.substr(pos_, textEnd - pos_);
      std::size_t textPos = pos_;
      if (trimNext_) {
        while (!text.empty() && IsSpace(text.front())) {
          text.remove_prefix(1);
          ++textPos;
        }
        trimNext_ = false;
      }
      if (trimLeft) {
        while (!text.empty() && IsSpace(text.back())) text.remove_suffix(1);
      }
      if (!text.empty()) {
        Node n;
        n.type = Node::Type::Text;
        n.span = {textPos, textPos + text.size()};
        n.text = std::string(text);
        out.push_back(std::move(n));
      }
      if (open == std::string_view::npos) {
        pos_ = src_.size();
        stopSpan_ = {pos_, pos_};
        return Stop::Eof;
      }
      actionStart_ = open;
      pos_ = inside;
      if (src_.substr(pos_, 2) == "/*") {
        CAV_RETURN_IF_ERROR(SkipComment());
        continue;
      }
      CAV_ASSIGN_OR_RETURN(std::optional<Stop> stop, ParseAction(out));
      if (stop) return *stop;
    }
  }

  Error SkipComment() {
    std::size_t close = src_.find("*/", pos_ + 2);
    if (close == std::string_view::npos) return Fail(actionStart_, "unclosed comment");
    pos_ = close + 2;
    if (src_.substr(pos_, 2) == "}}") {
      pos_ += 2;
      return Error();
    }
    if (pos_ < src_.size() && IsSpace(src_[pos_]) && src_.substr(pos_ + 1, 3) == "-}}") {
      pos_ += 4;
      trimNext_ = true;
      return Error();
    }
    return Fail(pos_, "comment ends before closing delimiter");
  }

  // ---- tokens inside an action ----

  Result<Token> Lex() {
    Token t;
    t.span.pos = pos_;
    auto done = [&](Token::Type type, std::size_t len) {
      t.type = type;
      pos_ += len;
      t.span.end = pos_;
      return t;
    };
    if (pos_ >= src_.size()) return done(Token::Type::Eof, 0);
    char c = src_[pos_];
    std::string_view rest = src_.substr(pos_);
    if (rest.starts_with("}}")) return done(Token::Type::RightDelim, 2);
    if (IsSpace(c)) {
      std::size_t n = 0;
      while (n < rest.size() && IsSpace(rest[n])) ++n;
      // " -}}" ends the action and trims what follows.
      if (rest.substr(n).starts_with("-}}")) {
        t.trim = true;
        return done(Token::Type::RightDelim, n + 3);
      }
      return done(Token::Type::Space, n);
    }
    switch (c) {
      case '|': return done(Token::Type::Pipe, 1);
      case '(': return done(Token::Type::LeftParen, 1);
      case ')': return done(Token::Type::RightParen, 1);
      case ',': return done(Token::Type::Comma, 1);
      case '=': return done(Token::Type::Assign, 1);
      case ':':
        if (rest.starts_with(":=")) return done(Token::Type::Declare, 2);
        return Fail(pos_, "expected :=");
      case '"': return LexQuoted(t);
      case '`': {
        std::size_t close = src_.find('`', pos_ + 1);
        if (close == std::string_view::npos) return Fail(pos_, "unterminated raw quoted string");
        for (char r : src_.substr(pos_ + 1, close - pos_ - 1)) {
          if (r != '\r') t.text += r;  // raw texts drop carriage returns
        }
        return done(Token::Type::String, close + 1 - pos_);
      }
      case '\'': return LexChar(t);
      case '$': {
        std::size_t n = 1;
        while (n < rest.size() && IsAlnum(rest[n])) ++n;
        t.text = std::string(rest.substr(0, n));
        return Terminated(done(Token::Type::Variable, n));
      }
      case '.': {
        if (rest.size() > 1 && rest[1] >= '0' && rest[1] <= '9') return LexNumber(t);
        std::size_t n = 1;
        while (n < rest.size() && IsAlnum(rest[n])) ++n;
        if (n == 1) return done(Token::Type::Dot, 1);
        t.text = std::string(rest.substr(1, n - 1));
        return Terminated(done(Token::Type::Field, n));
      }
      default: break;
    }
    if (c == '+' || c == '-' || (c >= '0' && c <= '9')) {
      if (c != '+' && c != '-') return LexNumber(t);
      if (rest.size() > 1 && ((rest[1] >= '0' && rest[1] <= '9') || rest[1] == '.')) {
        return LexNumber(t);
      }
    }
    if (IsAlnum(c)) {
      std::size_t n = 0;
      while (n < rest.size() && IsAlnum(rest[n])) ++n;
      t.text = std::string(rest.substr(0, n));
      return Terminated(done(Token::Type::Identifier, n));
    }
    auto [r, n] = utf8::Decode(rest);
    t.text = std::string(rest.substr(0, n));
    return done(Token::Type::Other, n);
  }

  // A word must be followed by a blank, the end of the action or a
  // punctuation that may follow an operand.
  Result<Token> Terminated(Token t) {
    if (pos_ >= src_.size()) return t;
    char c = src_[pos_];
    if (IsSpace(c) || c == '.' || c == ',' || c == '|' || c == ':' || c == ')' || c == '(' ||
        c == '=' || src_.substr(pos_).starts_with("}}")) {
      return t;
    }
    auto [r, n] = utf8::Decode(src_.substr(pos_));
    return Fail(pos_, fmt::format("bad character {}", Describe(r)));
  }

  static std::string Describe(char32_t r) {
    std::string s = fmt::format("U+{:04X}", static_cast<std::uint32_t>(r));
    if (utf8::IsPrint(r)) s += " '" + utf8::Encode(r) + "'";
    return s;
  }

  Result<Token> LexQuoted(Token& t) {
    std::size_t i = pos_ + 1;
    while (true) {
      if (i >= src_.size() || src_[i] == '\n') return Fail(pos_, "unterminated quoted string");
      char c = src_[i];
      if (c == '"') break;
      if (c == '\\') {
        std::size_t at = i;
        if (!DecodeEscape(src_, i, '"', t.text)) {
          if (at + 1 >= src_.size() || src_[at + 1] == '\n') {
            return Fail(pos_, "unterminated quoted string");
          }
          return Fail(at, "invalid escape in quoted string");
        }
        continue;
      }
      t.text += c;
      ++i;
    }
    t.type = Token::Type::String;
    pos_ = i + 1;
    t.span.end = pos_;
    return t;
  }

  Result<Token> LexChar(Token& t) {
    std::size_t i = pos_ + 1;
    std::string value;
    if (i < src_.size() && src_[i] == '\\') {
      if (!DecodeEscape(src_, i, '\'', value)) {
        return Fail(pos_, "unterminated character constant");
      }
      // \x and octal escapes give one byte: a character code below 256.
      if (value.size() == 1) {
        t.number = static_cast<unsigned char>(value[0]);
      } else {
        t.number = static_cast<std::int64_t>(utf8::Decode(value).first);
      }
    } else if (i < src_.size() && src_[i] != '\'' && src_[i] != '\n') {
      auto [r, n] = utf8::Decode(src_.substr(i));
      t.number = static_cast<std::int64_t>(r);
      i += n;
    } else {
      return Fail(pos_, "unterminated character constant");
    }
    if (i >= src_.size() || src_[i] != '\'') return Fail(pos_, "unterminated character constant");
    t.type = Token::Type::Char;
    pos_ = i + 1;
    t.span.end = pos_;
    return t;
  }

  Result<Token> LexNumber(Token& t) {
    std::size_t i = pos_;
    auto accept = [&](std::string_view set) {
      if (i < src_.size() && set.find(src_[i]) != std::string_view::npos) {
        ++i;
        return true;
      }
      return false;
    };
    auto acceptRun = [&](std::string_view set) {
      while (accept(set)) {
      }
    };
    accept("+-");
    std::string_view digits = "0123456789_";
    if (accept("0")) {
      if (accept("xX")) {
        digits = "0123456789abcdefABCDEF_";
      } else if (accept("oO")) {
        digits = "01234567_";
      } else if (accept("bB")) {
        digits = "01_";
      }
    }
    acceptRun(digits);
    if (accept(".")) acceptRun(digits);
    if (digits.size() == 11 && accept("eE")) {
      accept("+-");
      acceptRun("0123456789_");
    }
    if (digits.size() == 23 && accept("pP")) {
      accept("+-");
      acceptRun("0123456789_");
    }
    if (i < src_.size() && IsAlnum(src_[i])) {
      ++i;
      return Fail(pos_, fmt::format("bad number syntax: \"{}\"", src_.substr(pos_, i - pos_)));
    }
    t.type = Token::Type::Number;
    t.text = std::string(src_.substr(pos_, i - pos_));
    pos_ = i;
    t.span.end = pos_;
    return t;
  }

  // The value of a number as written: an int unless it has a fraction or an
  // exponent.
  Result<Value> NumberValue(const Token& t) {
    std::string text;
    for (char c : t.text) {
      if (c != '_') text += c;
    }
    bool neg = false;
    std::string_view s = text;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
      neg = s[0] == '-';
      s.remove_prefix(1);
    }
    int base = 10;
    bool hex = false;
    if (s.size() > 1 && s[0] == '0') {
      char p = s[1];
      if (p == 'x' || p == 'X') { base = 16; hex = true; s.remove_prefix(2); }
      else if (p == 'o' || p == 'O') { base = 8; s.remove_prefix(2); }
      else if (p == 'b' || p == 'B') { base = 2; s.remove_prefix(2); }
      else if (s.find_first_of(".eE") == std::string_view::npos &&
               s.find_first_not_of("01234567") == std::string_view::npos) {
        base = 8;
      }
    }
    bool isFloat = hex ? s.find_first_of(".pP") != std::string_view::npos
                       : base == 10 && s.find_first_of(".eE") != std::string_view::npos;
    auto bad = [&]() { return Fail(t.span, fmt::format("illegal number syntax: \"{}\"", t.text)); };
    if (s.empty()) return bad();
    if (isFloat) {
      double v = 0;
      auto res = std::from_chars(s.data(), s.data() + s.size(), v,
                                 hex ? std::chars_format::hex : std::chars_format::general);
      if (res.ptr != s.data() + s.size()) return bad();
      if (res.ec == std::errc::result_out_of_range || std::isinf(v)) {
        return Fail(t.span, fmt::format("number {} is out of range", t.text));
      }
      return Value::Float(neg ? -v : v);
    }
    std::uint64_t mag = 0;
    auto res = std::from_chars(s.data(), s.data() + s.size(), mag, base);
    if (res.ptr != s.data() + s.size()) return bad();
    std::uint64_t limit = neg ? std::uint64_t{1} << 63 : (std::uint64_t{1} << 63) - 1;
    if (res.ec == std::errc::result_out_of_range || mag > limit) {
      return Fail(t.span, fmt::format("number {} overflows int", t.text));
    }
    return Value::Int(neg ? static_cast<std::int64_t>(std::uint64_t(0) - mag)
                          : static_cast<std::int64_t>(mag));
  }

  Result<Token> Peek() {
    std::size_t save = pos_;
    auto t = Lex();
    pos_ = save;
    return t;
  }
  Result<Token> LexNonSpace() {
    CAV_ASSIGN_OR_RETURN(Token t, Lex());
    while (t.type == Token::Type::Space) {
      CAV_ASSIGN_OR_RETURN(t, Lex());
    }
    return t;
  }
  Result<Token> PeekNonSpace() {
    std::size_t save = pos_;
    auto t = LexNonSpace();
    pos_ = save;
    return t;
  }

  Error EndAction(const Token& delim) {
    if (delim.type != Token::Type::RightDelim) {
      return Fail(delim.span, fmt::format("unexpected {} in action", Describe(delim)));
    }
    trimNext_ = delim.trim;
    return Error();
  }

  // ---- actions ----

  // Parses one action after its "{{". Returns a Stop for end and else.
  Result<std::optional<Stop>> ParseAction(std::vector<Node>& out) {
    CAV_ASSIGN_OR_RETURN(Token t, LexNonSpace());
    if (t.type == Token::Type::Identifier) {
      if (t.text == "end") {
        stopSpan_ = {actionStart_, t.span.end};
        CAV_ASSIGN_OR_RETURN(Token d, LexNonSpace());
        CAV_RETURN_IF_ERROR(EndAction(d));
        return std::optional<Stop>(Stop::End);
      }
      if (t.text == "else") {
        stopSpan_ = {actionStart_, t.span.end};
        CAV_ASSIGN_OR_RETURN(Token next, LexNonSpace());
        if (next.type == Token::Type::Identifier && next.text == "if") {
          stopSpan_ = next.span;
          return std::optional<Stop>(Stop::ElseIf);
        }
        CAV_RETURN_IF_ERROR(EndAction(next));
        return std::optional<Stop>(Stop::Else);
      }
      if (t.text == "if" || t.text == "range" || t.text == "with") {
        Node n;
        CAV_RETURN_IF_ERROR(ParseControl(t.text, t.span, n));
        out.push_back(std::move(n));
        return std::optional<Stop>();
      }
      // Definitions stand at the top level only; elsewhere "define" is an
      // unexpected word of a command.
      if (t.text == "define" && depth_ == 0 && !inDefinition_) {
        CAV_RETURN_IF_ERROR(ParseDefine(t.span));
        return std::optional<Stop>();
      }
      if (t.text == "template" || t.text == "block") {
        Node n;
        CAV_RETURN_IF_ERROR(t.text == "block" ? ParseBlock(t.span, n) : ParseTemplateCall(n));
        out.push_back(std::move(n));
        return std::optional<Stop>();
      }
      if (t.text == "break" || t.text == "continue") {
        CAV_ASSIGN_OR_RETURN(Token d, LexNonSpace());
        if (d.type != Token::Type::RightDelim) {
          return Fail(d.span, fmt::format("unexpected {} in {{{{{}}}}}", Describe(d), t.text));
        }
        trimNext_ = d.trim;
        if (rangeDepth_ == 0) return Fail(t.span, fmt::format("{{{{{}}}}} outside {{{{range}}}}", t.text));
        Node n;
        n.type = t.text == "break" ? Node::Type::Break : Node::Type::Continue;
        n.span = {actionStart_, pos_};
        out.push_back(std::move(n));
        return std::optional<Stop>();
      }
    }
    pos_ = t.span.pos;
    Node n;
    n.type = Node::Type::Action;
    n.span.pos = actionStart_;
    CAV_RETURN_IF_ERROR(ParsePipeline("command", n.pipe));
    n.span.end = pos_;
    out.push_back(std::move(n));
    return std::optional<Stop>();
  }

  // {{define "name"}} body {{end}}, after its keyword.
  Error ParseDefine(Span at) {
    CAV_ASSIGN_OR_RETURN(Token name, LexNonSpace());
    if (name.type != Token::Type::String) {
      return Fail(name.span, fmt::format("unexpected {} in define clause", Describe(name)));
    }
    CAV_ASSIGN_OR_RETURN(Token d, LexNonSpace());
    if (d.type != Token::Type::RightDelim) {
      return Fail(d.span, fmt::format("unexpected {} in define clause", Describe(d)));
    }
    trimNext_ = d.trim;
    CAV_ASSIGN_OR_RETURN(std::vector<Node> body, ParseDefinitionBody("define", at));
    return Add(name.text, std::move(body), at);
  }

  // {{block "name" pipeline}} body {{end}}, after its keyword: the
  // definition of body under the name, and a call of it with the pipeline.
  Error ParseBlock(Span at, Node& n) {
    CAV_ASSIGN_OR_RETURN(Token name, LexNonSpace());
    if (name.type != Token::Type::String) {
      return Fail(name.span, fmt::format("unexpected {} in block clause", Describe(name)));
    }
    n.type = Node::Type::Template;
    n.text = name.text;
    n.hasPipe = true;
    CAV_RETURN_IF_ERROR(ParsePipeline("block clause", n.pipe));
    n.span = {actionStart_, pos_};
    CAV_ASSIGN_OR_RETURN(std::vector<Node> body, ParseDefinitionBody("block", at));
    return Add(name.text, std::move(body), at);
  }

  // {{template "name"}} or {{template "name" pipeline}}, after its keyword.
  Error ParseTemplateCall(Node& n) {
    CAV_ASSIGN_OR_RETURN(Token name, LexNonSpace());
    if (name.type != Token::Type::String) {
      return Fail(name.span, fmt::format("unexpected {} in template clause", Describe(name)));
    }
    n.type = Node::Type::Template;
    n.text = name.text;
    CAV_ASSIGN_OR_RETURN(Token next, PeekNonSpace());
    if (next.type == Token::Type::RightDelim) {
      CAV_ASSIGN_OR_RETURN(Token d, LexNonSpace());
      CAV_RETURN_IF_ERROR(EndAction(d));
    } else {
      n.hasPipe = true;
      CAV_RETURN_IF_ERROR(ParsePipeline("template clause", n.pipe));
    }
    n.span = {actionStart_, pos_};
    return Error();
  }

  // The body of a definition up to its {{end}}: a template of its own, which
  // sees only its own variables ("$" is the data it is called with) and
  // stands in no range.
  Result<std::vector<Node>> ParseDefinitionBody(std::string_view keyword, Span at) {
    CAV_RETURN_IF_ERROR(Enter(at));
    std::vector<std::string> outerVars = std::exchange(vars_, {"$"});
    std::size_t outerRanges = std::exchange(rangeDepth_, 0);
    bool outerDefinition = std::exchange(inDefinition_, true);
    std::vector<Node> body;
    Result<Stop> stop = ParseItems(body);
    vars_ = std::move(outerVars);
    rangeDepth_ = outerRanges;
    inDefinition_ = outerDefinition;
    --depth_;
    if (!stop.ok()) return stop.error();
    switch (*stop) {
      case Stop::End: return body;
      case Stop::Eof: return Fail(at, fmt::format("unexpected EOF: {{{{{}}}}} has no {{{{end}}}}", keyword));
      case Stop::Else:
      case Stop::ElseIf: break;
    }
    return Fail(stopSpan_, fmt::format("unexpected {{{{else}}}} in {} clause", keyword));
  }

  // A template that holds nothing but white space.
  static bool IsEmpty(const std::vector<Node>& list) {
    for (const Node& n : list) {
      if (n.type != Node::Type::Text || !utf8::TrimSpace(n.text).empty()) return false;
    }
    return true;
  }

  // Names a template. A name holds one template: an empty one gives way to
  // the next of that name, and an empty one never replaces another; two that
  // are not empty are an error.
  Error Add(const std::string& name, std::vector<Node> body, Span at) {
    auto it = definitions_->find(name);
    if (it == definitions_->end() || IsEmpty(it->second)) {
      (*definitions_)[name] = std::move(body);
      definedAt_[name] = at;
      return Error();
    }
    if (!IsEmpty(body)) {
      return Fail(at, fmt::format("template: multiple definition of template {}", base::Quote(name)));
    }
    return Error();
  }

  Error Enter(Span at) {
    if (++depth_ > kMaxDepth) {
      return Fail(at, fmt::format("template is nested too deeply (more than {} levels)", kMaxDepth));
    }
    return Error();
  }

  // if, range and with, after their keyword; also the "if" of an "else if",
  // which shares the {{end}} of the structure it continues.
  Error ParseControl(const std::string& keyword, Span at, Node& n) {
    CAV_RETURN_IF_ERROR(Enter(at));
    n.type = keyword == "if" ? Node::Type::If : keyword == "range" ? Node::Type::Range : Node::Type::With;
    n.span = {at.pos, at.end};
    std::size_t mark = vars_.size();
    CAV_RETURN_IF_ERROR(ParsePipeline(keyword, n.pipe));
    std::size_t bodyMark = vars_.size();
    // {{break}} and {{continue}} belong to the body of a range, not to its
    // {{else}}.
    if (n.type == Node::Type::Range) ++rangeDepth_;
    CAV_ASSIGN_OR_RETURN(Stop stop, ParseItems(n.list));
    if (n.type == Node::Type::Range) --rangeDepth_;
    vars_.resize(bodyMark);
    if (stop == Stop::ElseIf) {
      if (keyword != "if") return Fail(stopSpan_, fmt::format("unexpected \"if\" in else of {}", keyword));
      Node nested;
      CAV_RETURN_IF_ERROR(ParseControl("if", stopSpan_, nested));
      n.elseList.push_back(std::move(nested));
      stop = Stop::End;
    } else if (stop == Stop::Else) {
      CAV_ASSIGN_OR_RETURN(stop, ParseItems(n.elseList));
      vars_.resize(bodyMark);
      if (stop == Stop::Else || stop == Stop::ElseIf) {
        return Fail(stopSpan_, fmt::format("expected end; found {{{{else}}}}"));
      }
    }
    if (stop == Stop::Eof) {
      return Fail(at, fmt::format("unexpected EOF: {{{{{}}}}} has no {{{{end}}}}", keyword));
    }
    vars_.resize(mark);
    --depth_;
    return Error();
  }

  bool Defined(std::string_view var) const {
    for (auto it = vars_.rbegin(); it != vars_.rend(); ++it) {
      if (*it == var) return true;
    }
    return false;
  }

  // A pipeline up to the end of its action (or its ")" in parentheses).
  // Declarations are read where the context allows them.
  Error ParsePipeline(std::string_view context, Pipe& pipe) {
    bool parens = context == "parenthesized pipeline";
    CAV_ASSIGN_OR_RETURN(Token first, PeekNonSpace());
    pipe.span.pos = first.span.pos;
    std::vector<std::string> declared;
    if (!parens && first.type == Token::Type::Variable) {
      std::size_t save = pos_;
      CAV_ASSIGN_OR_RETURN(Token v, LexNonSpace());
      CAV_ASSIGN_OR_RETURN(Token next, LexNonSpace());
      std::vector<Token> vars{v};
      if (next.type == Token::Type::Comma) {
        if (context != "range") return Fail(next.span, fmt::format("too many declarations in {}", context));
        CAV_ASSIGN_OR_RETURN(Token v2, LexNonSpace());
        if (v2.type != Token::Type::Variable) return Fail(v2.span, "range can only initialize variables");
        vars.push_back(v2);
        CAV_ASSIGN_OR_RETURN(next, LexNonSpace());
        if (next.type == Token::Type::Comma) return Fail(next.span, "too many declarations in range");
        if (next.type != Token::Type::Declare && next.type != Token::Type::Assign) {
          return Fail(next.span, fmt::format("expected := or = after the variables of range"));
        }
      }
      if (next.type == Token::Type::Declare || next.type == Token::Type::Assign) {
        pipe.isAssign = next.type == Token::Type::Assign;
        for (const Token& var : vars) {
          if (pipe.isAssign && !Defined(var.text)) {
            return Fail(var.span, fmt::format("undefined variable \"{}\"", var.text));
          }
          pipe.decl.push_back(var.text);
        }
      } else {
        pos_ = save;
      }
    }
    while (true) {
      Command cmd;
      CAV_ASSIGN_OR_RETURN(Token end, ParseCommand(cmd, parens));
      if (cmd.args.empty()) {
        if (!parens && end.type == Token::Type::RightParen) return Fail(end.span, "unexpected right paren");
        if (pipe.cmds.empty() && end.type != Token::Type::Pipe && context != "command" && !parens) {
          return Fail(end.span, fmt::format("missing value for {}", context));
        }
        return Fail(end.span, "missing value for command");
      }
      pipe.cmds.push_back(std::move(cmd));
      if (end.type == Token::Type::Pipe) continue;
      if (parens) {
        if (end.type != Token::Type::RightParen) return Fail(end.span, "unclosed left paren");
      } else {
        if (end.type == Token::Type::RightParen) return Fail(end.span, "unexpected right paren");
        CAV_RETURN_IF_ERROR(EndAction(end));
      }
      pipe.span.end = end.span.pos;
      break;
    }
    CAV_RETURN_IF_ERROR(CheckPipeline(pipe));
    if (!pipe.isAssign) {
      for (const auto& d : pipe.decl) vars_.push_back(d);
    }
    return Error();
  }

  // Operands can be given arguments only when they are functions; the value
  // of a pipeline stage is the last argument of the next stage.
  Error CheckPipeline(const Pipe& pipe) {
    for (std::size_t i = 0; i < pipe.cmds.size(); ++i) {
      const Command& cmd = pipe.cmds[i];
      const Operand& head = cmd.args[0];
      bool piped = i > 0;
      if (piped && (head.type == Operand::Type::Constant || head.type == Operand::Type::Dot ||
                    head.type == Operand::Type::Nil)) {
        return Fail(head.span, fmt::format("non executable command in pipeline stage {}", i + 1));
      }
      if (head.type == Operand::Type::Nil) return Fail(head.span, "nil is not a command");
      if (head.type == Operand::Type::Function) {
        CAV_RETURN_IF_ERROR(CheckArity(head, static_cast<int>(cmd.args.size() - 1) + (piped ? 1 : 0)));
      } else if (cmd.args.size() > 1 || piped) {
        return Fail(head.span, fmt::format("can't give argument to non-function {}",
                                           src_.substr(head.span.pos, head.span.end - head.span.pos)));
      }
      for (std::size_t k = 1; k < cmd.args.size(); ++k) {
        if (cmd.args[k].type == Operand::Type::Function) CAV_RETURN_IF_ERROR(CheckArity(cmd.args[k], 0));
      }
    }
    return Error();
  }

  Error CheckArity(const Operand& fn, int got) {
    const Builtin* b = fn.function;
    if (got < b->minArgs || (b->maxArgs >= 0 && got > b->maxArgs)) {
      if (b->maxArgs < 0) {
        return Fail(fn.span, fmt::format("wrong number of args for {}: want at least {} got {}", b->name,
                                         b->minArgs, got));
      }
      return Fail(fn.span, fmt::format("wrong number of args for {}: want {} got {}", b->name, b->minArgs, got));
    }
    return Error();
  }

  // Operands up to "|", the end of the action or ")"; returns that token.
  Result<Token> ParseCommand(Command& cmd, bool parens) {
    CAV_ASSIGN_OR_RETURN(Token t, PeekNonSpace());
    cmd.span.pos = t.span.pos;
    while (true) {
      CAV_ASSIGN_OR_RETURN(t, LexNonSpace());
      switch (t.type) {
        case Token::Type::Pipe:
        case Token::Type::RightDelim:
        case Token::Type::RightParen:
          cmd.span.end = cmd.args.empty() ? t.span.pos : cmd.args.back().span.end;
          return t;
        case Token::Type::Eof: return Fail(actionStart_, "unclosed action");
        default: break;
      }
      pos_ = t.span.pos;
      Operand op;
      CAV_RETURN_IF_ERROR(ParseOperand(op, parens));
      cmd.args.push_back(std::move(op));
      CAV_ASSIGN_OR_RETURN(Token after, Peek());
      switch (after.type) {
        case Token::Type::Space:
        case Token::Type::Pipe:
        case Token::Type::RightDelim:
        case Token::Type::RightParen:
        case Token::Type::Eof: break;
        default: return Fail(after.span, fmt::format("unexpected {} in operand", Describe(after)));
      }
    }
  }

  Error ParseOperand(Operand& op, bool parens) {
    CAV_ASSIGN_OR_RETURN(Token t, Lex());
    op.span = t.span;
    switch (t.type) {
      case Token::Type::LeftParen: {
        CAV_RETURN_IF_ERROR(Enter(t.span));
        auto pipe = std::make_shared<Pipe>();
        CAV_RETURN_IF_ERROR(ParsePipeline("parenthesized pipeline", *pipe));
        --depth_;
        op.type = Operand::Type::Pipe;
        op.pipe = std::move(pipe);
        break;
      }
      case Token::Type::Field:
        op.type = Operand::Type::Field;
        op.fields.push_back(t.text);
        break;
      case Token::Type::Dot: op.type = Operand::Type::Dot; break;
      case Token::Type::Variable:
        if (!Defined(t.text)) return Fail(t.span, fmt::format("undefined variable \"{}\"", t.text));
        op.type = Operand::Type::Variable;
        op.name = t.text;
        break;
      case Token::Type::String:
        op.type = Operand::Type::Constant;
        op.constant = Value::Text(t.text);
        break;
      case Token::Type::Char:
        op.type = Operand::Type::Constant;
        op.constant = Value::Int(t.number);
        break;
      case Token::Type::Number: {
        op.type = Operand::Type::Constant;
        CAV_ASSIGN_OR_RETURN(op.constant, NumberValue(t));
        break;
      }
      case Token::Type::Identifier:
        if (t.text == "true" || t.text == "false") {
          op.type = Operand::Type::Constant;
          op.constant = Value::Bool(t.text == "true");
        } else if (t.text == "nil") {
          op.type = Operand::Type::Nil;
        } else if (const Builtin* b = FindBuiltin(t.text)) {
          op.type = Operand::Type::Function;
          op.name = t.text;
          op.function = b;
        } else if (IsKeyword(t.text)) {
          return Fail(t.span, fmt::format("unexpected <{}> in command", t.text));
        } else {
          return Fail(t.span, fmt::format("function \"{}\" not defined", t.text));
        }
        break;
      case Token::Type::RightParen:
        return Fail(t.span, parens ? "missing value for command" : "unexpected right paren");
      case Token::Type::Other: {
        auto [r, n] = utf8::Decode(t.text);
        return Fail(t.span, fmt::format("unexpected bad character {} in command", Describe(r)));
      }
      default: return Fail(t.span, fmt::format("unexpected {} in command", Describe(t)));
    }
    op.span.end = pos_;
    // Field names written right after the term.
    while (pos_ < src_.size() && src_[pos_] == '.') {
      CAV_ASSIGN_OR_RETURN(Token f, Lex());
      if (f.type != Token::Type::Field) return Fail(f.span, fmt::format("unexpected {} in operand", Describe(f)));
      if (op.type != Operand::Type::Field && op.type != Operand::Type::Variable &&
          op.type != Operand::Type::Pipe) {
        return Fail(f.span, fmt::format("unexpected . after term \"{}\"",
                                        src_.substr(op.span.pos, op.span.end - op.span.pos)));
      }
      op.fields.push_back(f.text);
      op.span.end = f.span.end;
    }
    return Error();
  }

  std::string_view src_;
  std::string_view name_;
  std::size_t pos_ = 0;
  std::size_t actionStart_ = 0;
  Span stopSpan_;
  bool trimNext_ = false;
  std::size_t depth_ = 0;
  std::vector<std::string> vars_;
  std::size_t rangeDepth_ = 0;  // ranges whose body is being read
  bool inDefinition_ = false;   // reading the body of a define or a block
  std::map<std::string, std::vector<Node>, std::less<>>* definitions_ = nullptr;
  std::map<std::string, Span> definedAt_;  // where each name got its template
};

}  // namespace

Result<Template> Parse(std::string_view text, std::string_view name) {
  auto tree = std::make_shared<Template::Tree>();
  tree->name = std::string(name);
  tree->source = std::string(text);
  Parser parser(tree->source, tree->name);
  CAV_RETURN_IF_ERROR(parser.ParseAll(tree->definitions));
  return Template(std::move(tree));
}

}  // namespace cav::handlers::templating
