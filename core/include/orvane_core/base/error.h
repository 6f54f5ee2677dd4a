#pragma once
// The error model: an operating-system style kind, the exact message of the
// cause, and the context messages that callers add on the way up.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <tl/expected.hpp>

namespace orvane_core::base {

enum class ErrorKind {
  NotFound,
  PermissionDenied,
  AlreadyExists,
  InvalidInput,
  InvalidData,
  NotADirectory,
  IsADirectory,
  DirectoryNotEmpty,
  FileTooLarge,
  GitUnavailable,
  TimedOut,
  ConnectionReset,
  ConnectionRefused,
  BrokenPipe,
  WouldBlock,
  Interrupted,
  UnexpectedEof,
  WriteZero,
  Unsupported,
  Other,
};

// Short lower-case name of a kind, e.g. "not_found".
std::string_view kind_name(ErrorKind kind);

class Error {
 public:
  Error(ErrorKind kind, std::string message) : kind_(kind), message_(std::move(message)) {}

  // An error raised by the operating system: errno's description followed by
  // " (os error N)". The kind follows from the number.
  static Error os(int errnum);
  // The same for the current errno.
  static Error last_os();

  ErrorKind kind() const { return kind_; }
  // The cause alone, without context.
  const std::string& message() const { return message_; }
  // 0 unless the operating system raised it.
  int os_code() const { return os_code_; }
  // Context messages, innermost first (the order they were added).
  const std::vector<std::string>& context() const { return context_; }

  // Adds a context message around what is there already.
  Error& add_context(std::string message) & {
    context_.push_back(std::move(message));
    return *this;
  }
  Error&& add_context(std::string message) && {
    context_.push_back(std::move(message));
    return std::move(*this);
  }

  // Context messages outermost first, then the cause, joined by ": ".
  std::string to_string() const;

 private:
  ErrorKind kind_;
  std::string message_;
  int os_code_ = 0;
  std::vector<std::string> context_;
};

ErrorKind kind_from_errno(int errnum);

// `Result<T>` carries a value or an error; dropping one unread is a warning.
template <class T>
class [[nodiscard]] Result : public tl::expected<T, Error> {
 public:
  using tl::expected<T, Error>::expected;
  Result(const tl::expected<T, Error>& other) : tl::expected<T, Error>(other) {}
  Result(tl::expected<T, Error>&& other) : tl::expected<T, Error>(std::move(other)) {}
};

using Status = Result<void>;

inline tl::unexpected<Error> fail(Error error) { return tl::unexpected<Error>(std::move(error)); }
inline tl::unexpected<Error> fail(ErrorKind kind, std::string message) {
  return tl::unexpected<Error>(Error(kind, std::move(message)));
}
inline tl::unexpected<Error> fail_os(int errnum) { return tl::unexpected<Error>(Error::os(errnum)); }
inline tl::unexpected<Error> fail_last_os() { return tl::unexpected<Error>(Error::last_os()); }

// Wraps the error of a failed result in one more context message.
template <class T>
Result<T> with_context(Result<T> result, std::string message) {
  if (!result) result.error().add_context(std::move(message));
  return result;
}

}  // namespace orvane_core::base

// Propagates the error of an expression that yields a Result.
#define ORVANE_TRY(expr)                                                                          \
  do {                                                                                            \
    auto&& orvane_try_result_ = (expr);                                                           \
    if (!orvane_try_result_)                                                                      \
      return ::tl::unexpected<::orvane_core::base::Error>(std::move(orvane_try_result_).error()); \
  } while (0)

// Binds the value of an expression that yields a Result, or propagates its
// error: ORVANE_TRY_ASSIGN(auto name, expr); or ORVANE_TRY_ASSIGN(plan.x, expr);
#define ORVANE_TRY_ASSIGN(lhs, expr) ORVANE_TRY_ASSIGN_IMPL_(ORVANE_TRY_CONCAT_(orvane_try_value_, __LINE__), lhs, expr)
#define ORVANE_TRY_CONCAT_INNER_(a, b) a##b
#define ORVANE_TRY_CONCAT_(a, b) ORVANE_TRY_CONCAT_INNER_(a, b)
#define ORVANE_TRY_ASSIGN_IMPL_(tmp, lhs, expr)                                          \
  auto tmp = (expr);                                                                     \
  if (!tmp) return ::tl::unexpected<::orvane_core::base::Error>(std::move(tmp).error()); \
  lhs = std::move(*tmp)
