// Error values returned beside results, never thrown.
//
// An Error is one pointer, null when all is well. A failure carries its
// message, the call site it came from, an optional cause (the error it wraps)
// and an optional typed detail that callers can recover with As<T>(). The
// failure's record is shared between copies and never changed once made, so
// copies may travel to other threads.
#pragma once

#include <fmt/core.h>

#include <atomic>
#include <cstddef>
#include <memory>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace cav::base {

// Typed payload of an error (a service reply, a parser failure kind, ...).
// Subclass it and recover it with Error::As<T>().
class ErrorDetail {
 public:
  virtual ~ErrorDetail() = default;
};

class [[nodiscard]] Error {
 public:
  Error() = default;  // success
  Error(const Error& other) noexcept : rep_(other.rep_) { Retain(rep_); }
  Error(Error&& other) noexcept : rep_(std::exchange(other.rep_, nullptr)) {}
  Error& operator=(const Error& other) noexcept {
    Error copy(other);
    std::swap(rep_, copy.rep_);
    return *this;
  }
  Error& operator=(Error&& other) noexcept {
    std::swap(rep_, other.rep_);
    return *this;
  }
  ~Error() { Release(rep_); }

  static Error New(std::string message,
                   std::source_location where = std::source_location::current());
  // An error whose detail is recoverable with As<T>(); the message is the text.
  static Error WithDetail(std::string message, std::shared_ptr<const ErrorDetail> detail,
                          std::source_location where = std::source_location::current());

  bool ok() const { return rep_ == nullptr; }
  explicit operator bool() const { return rep_ != nullptr; }  // true on failure

  // The whole text: "context: inner message" for wrapped errors.
  const std::string& message() const;

  // Puts "context: " in front of the message; the original stays the cause.
  Error Wrap(std::string_view context,
             std::source_location where = std::source_location::current()) const;
  // The same, with a detail of its own in front of the cause's.
  Error Wrap(std::string_view context, std::shared_ptr<const ErrorDetail> detail,
             std::source_location where = std::source_location::current()) const;

  // The error this one wraps, or success when it wraps nothing: the cause
  // every error keeps retrievable. The program's callers ask for root().
  Error cause() const;
  // The innermost error of the chain (this one when it wraps nothing).
  Error root() const;

  // The first detail of type T along the cause chain, or nullptr.
  template <typename T>
  const T* As() const;

  // Where the error was made ("file:line"), kept for debugging: nothing in
  // the program prints or reads it.
  std::string origin() const;

  friend bool operator==(const Error& a, const Error& b) { return a.rep_ == b.rep_; }

 private:
  struct Rep;
  // Takes over one reference to rep.
  explicit Error(const Rep* rep) : rep_(rep) {}
  static void Retain(const Rep* rep) noexcept;
  static void Release(const Rep* rep) noexcept;
  const Rep* rep_ = nullptr;
};

// The record of a failure, counted by the Errors that share it.
struct Error::Rep {
  std::string message;
  std::shared_ptr<const ErrorDetail> detail;
  Error cause;
  const char* file = "";
  unsigned line = 0;
  mutable std::atomic<std::size_t> refs{1};
};

static_assert(sizeof(Error) == sizeof(void*), "an Error is one pointer");

inline void Error::Retain(const Rep* rep) noexcept {
  if (rep != nullptr) rep->refs.fetch_add(1, std::memory_order_relaxed);
}

inline void Error::Release(const Rep* rep) noexcept {
  if (rep != nullptr && rep->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete rep;
}

template <typename T>
const T* Error::As() const {
  for (const Rep* r = rep_; r != nullptr; r = r->cause.rep_) {
    if (auto* d = dynamic_cast<const T*>(r->detail.get())) return d;
  }
  return nullptr;
}

// Formats a new error: Errorf("could not open config: {}", name).
template <typename... Args>
struct Errorf {
  Error error;
  Errorf(fmt::format_string<Args...> f, Args&&... args,
         std::source_location where = std::source_location::current())
      : error(Error::New(fmt::format(f, std::forward<Args>(args)...), where)) {}
  operator Error() const { return error; }  // NOLINT: implicit by design
};
template <typename... Args>
Errorf(fmt::format_string<Args...>, Args&&...) -> Errorf<Args...>;

// A value or the error that prevented it. It offers no conversion to bool:
// an Error converts to true on failure, so a Result that did the opposite
// would read the wrong way round; conditions say ok().
template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::move(value)) {}           // NOLINT: implicit by design
  // A success Error holds no value to give: the result is then a failure
  // that says so, never one that reports success without a value.
  Result(Error error) : v_(error ? std::move(error) : NoValue()) {}  // NOLINT: implicit by design
  template <typename... A>
  Result(Errorf<A...> e) : v_(e.error) {}             // NOLINT: implicit by design

  bool ok() const { return std::holds_alternative<T>(v_); }

  const Error& error() const {
    static const Error kOk;
    return ok() ? kOk : std::get<Error>(v_);
  }
  T& value() & { return std::get<T>(v_); }
  const T& value() const& { return std::get<T>(v_); }
  T&& value() && { return std::get<T>(std::move(v_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T value_or(T other) const& { return ok() ? value() : std::move(other); }

 private:
  static Error NoValue() { return Error::New("internal error: a result was made from a success without a value"); }
  std::variant<T, Error> v_;
};

}  // namespace cav::base

// Propagates a failure: CAV_RETURN_IF_ERROR(DoThing());
#define CAV_RETURN_IF_ERROR(expr)                          \
  do {                                                     \
    ::cav::base::Error cav_err_ = (expr);                  \
    if (cav_err_) return cav_err_;                         \
  } while (0)

#define CAV_CONCAT_INNER(a, b) a##b
#define CAV_CONCAT(a, b) CAV_CONCAT_INNER(a, b)
// Unpacks a Result or propagates its failure: CAV_ASSIGN_OR_RETURN(auto x, Make());
#define CAV_ASSIGN_OR_RETURN(lhs, expr) \
  CAV_ASSIGN_OR_RETURN_IMPL(CAV_CONCAT(cav_res_, __LINE__), lhs, expr)
#define CAV_ASSIGN_OR_RETURN_IMPL(tmp, lhs, expr) \
  auto tmp = (expr);                              \
  if (!tmp.ok()) return tmp.error();              \
  lhs = std::move(tmp).value()
