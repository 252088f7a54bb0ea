/*
 * Builds and inspects the errors that carry a parser failure kind. NewError attaches a ParserError
 * detail to a base error, KindOf reads the kind back out of it, and WrapError brings foreign
 * errors into the same form. Callers can therefore branch on the kind without reading the message.
 */
#include "flags/error.h"

#include <memory>

namespace cav::flags {

std::string String(ErrorType type) {
  switch (type) {
    case ErrorType::Unknown: return "unknown";
    case ErrorType::ExpectedArgument: return "expected argument";
    case ErrorType::UnknownFlag: return "unknown flag";
    case ErrorType::UnknownGroup: return "unknown group";
    case ErrorType::Marshal: return "marshal";
    case ErrorType::Help: return "help";
    case ErrorType::NoArgumentForBool: return "no argument for bool";
    case ErrorType::Required: return "required";
    case ErrorType::ShortNameTooLong: return "short name too long";
    case ErrorType::DuplicatedFlag: return "duplicated flag";
    case ErrorType::Tag: return "tag";
    case ErrorType::CommandRequired: return "command required";
    case ErrorType::UnknownCommand: return "unknown command";
    case ErrorType::InvalidChoice: return "invalid choice";
    case ErrorType::InvalidTag: return "invalid tag";
  }
  return "unrecognized error type";
}

base::Error NewError(ErrorType type, std::string message) {
  // The message is copied here and moved on the next line. Both the detail and the base error need
  // it, so the order matters.
  auto detail = std::make_shared<ParserError>(type, message);
  return base::Error::WithDetail(std::move(message), std::move(detail));
}

std::optional<ErrorType> KindOf(const base::Error& err) {
  if (const auto* d = err.As<ParserError>()) return d->type;
  return std::nullopt;
}

base::Error WrapError(const base::Error& err) {
  // Returning err itself keeps its original kind, so wrapping an error twice changes nothing.
  if (!err || err.As<ParserError>() != nullptr) return err;
  return NewError(ErrorType::Unknown, err.message());
}

}  // namespace cav::flags
