#include "base/error.h"

namespace cav::base {

Error Error::New(std::string message, std::source_location where) {
  auto rep = std::make_shared<Rep>();
  rep->message = std::move(message);
  rep->file = where.file_name();
  rep->line = where.line();
  return Error(std::move(rep));
}

Error Error::WithDetail(std::string message, std::shared_ptr<const ErrorDetail> detail,
                        std::source_location where) {
  auto rep = std::make_shared<Rep>();
  rep->message = std::move(message);
  rep->detail = std::move(detail);
  rep->file = where.file_name();
  rep->line = where.line();
  return Error(std::move(rep));
}

const std::string& Error::message() const {
  static const std::string kEmpty;
  return rep_ ? rep_->message : kEmpty;
}

Error Error::Wrap(std::string_view context, std::source_location where) const {
  if (!rep_) return *this;
  auto rep = std::make_shared<Rep>();
  rep->message = fmt::format("{}: {}", context, rep_->message);
  rep->cause = rep_;
  rep->file = where.file_name();
  rep->line = where.line();
  return Error(std::move(rep));
}

Error Error::cause() const { return rep_ ? Error(rep_->cause) : Error(); }

Error Error::root() const {
  if (!rep_) return *this;
  auto r = rep_;
  while (r->cause) r = r->cause;
  return Error(r);
}

std::string Error::origin() const {
  return rep_ ? fmt::format("{}:{}", rep_->file, rep_->line) : std::string();
}

}  // namespace cav::base
