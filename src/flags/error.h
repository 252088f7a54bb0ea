// The parser's failure record: one of fifteen kinds plus the message text.
//
// Parser failures travel as base::Error values whose detail is a ParserError;
// the base error's message is the kind's message unchanged (the kind never shows
// in the text). Recover the kind with KindOf(err) or err.As<flags::ParserError>().
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace cav::flags {

enum class ErrorType : int {
  Unknown = 0,            // "unknown": a failure that is no parser error, wrapped
  ExpectedArgument = 1,   // "expected argument"
  UnknownFlag = 2,        // "unknown flag"
  UnknownGroup = 3,       // "unknown group" (never raised)
  Marshal = 4,            // "marshal"
  Help = 5,               // "help": the message is the whole help text
  NoArgumentForBool = 6,  // "no argument for bool"
  Required = 7,           // "required"
  ShortNameTooLong = 8,   // "short name too long"
  DuplicatedFlag = 9,     // "duplicated flag"
  Tag = 10,               // "tag"
  CommandRequired = 11,   // "command required"
  UnknownCommand = 12,    // "unknown command"
  InvalidChoice = 13,     // "invalid choice"
  InvalidTag = 14,        // "invalid tag"
};

// The kind's name; "unrecognized error type" outside 0 to 14. Part of the
// parser's failure interface; messages never show the kind, so nothing in
// the program calls it.
std::string String(ErrorType type);

// Detail attached to parser failures.
class ParserError : public base::ErrorDetail {
 public:
  ParserError(ErrorType type, std::string message) : type(type), message(std::move(message)) {}
  ErrorType type;
  std::string message;
  // Returns message unchanged.
  const std::string& Text() const { return message; }
};

// A base::Error carrying a ParserError of the kind with the message.
base::Error NewError(ErrorType type, std::string message);

// The parser error kind of err (searching its cause chain), or nullopt when err
// is success or carries no parser error.
std::optional<ErrorType> KindOf(const base::Error& err);

// err itself when it carries a parser error, else a new error of kind Unknown
// with err's text. Success stays success.
base::Error WrapError(const base::Error& err);

}  // namespace cav::flags
