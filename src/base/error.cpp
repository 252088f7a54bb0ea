/*
 * Builds the shared records behind Error and walks their cause chains. Each factory allocates a
 * record whose count starts at one and hands that reference to the returned Error; wrapping makes
 * a new record that holds the old one as its cause.
 */
#include "base/error.h"

namespace cav::base {

Error Error::New(std::string message, std::source_location where) {
  auto* rep = new Rep;
  rep->message = std::move(message);
  rep->file = where.file_name();
  rep->line = where.line();
  return Error(rep);
}

Error Error::WithDetail(std::string message, std::shared_ptr<const ErrorDetail> detail,
                        std::source_location where) {
  auto* rep = new Rep;
  rep->message = std::move(message);
  rep->detail = std::move(detail);
  rep->file = where.file_name();
  rep->line = where.line();
  return Error(rep);
}

const std::string& Error::message() const {
  // A success has no record to refer to, so the returned reference needs a string that outlives
  // the call.
  static const std::string kEmpty;
  return rep_ ? rep_->message : kEmpty;
}

Error Error::Wrap(std::string_view context, std::source_location where) const {
  // Wrapping a success stays a success, so callers may wrap without testing first.
  if (!rep_) return *this;
  auto* rep = new Rep;
  rep->message = fmt::format("{}: {}", context, rep_->message);
  rep->cause = *this;
  rep->file = where.file_name();
  rep->line = where.line();
  return Error(rep);
}

Error Error::Wrap(std::string_view context, std::shared_ptr<const ErrorDetail> detail,
                  std::source_location where) const {
  if (!rep_) return *this;
  auto* rep = new Rep;
  rep->message = fmt::format("{}: {}", context, rep_->message);
  rep->detail = std::move(detail);
  rep->cause = *this;
  rep->file = where.file_name();
  rep->line = where.line();
  return Error(rep);
}

Error Error::cause() const { return rep_ ? rep_->cause : Error(); }

Error Error::root() const {
  if (!rep_) return *this;
  // Walks by pointer, leaving the counts alone; this error keeps the whole chain alive meanwhile.
  const Error* r = this;
  while (r->rep_->cause.rep_ != nullptr) r = &r->rep_->cause;
  return *r;
}

std::string Error::origin() const {
  return rep_ ? fmt::format("{}:{}", rep_->file, rep_->line) : std::string();
}

}  // namespace cav::base
