/*
 * Gives each error kind a stable snake-case name and maps errno values onto those kinds. It also
 * builds errors from OS codes, with the numeric code at the end of the message. to_string puts the
 * context entries in front of the message, newest first.
 */
#include "orvane_core/base/error.h"

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

namespace orvane_core::base {

std::string_view kind_name(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::NotFound: return "not_found";
    case ErrorKind::PermissionDenied: return "permission_denied";
    case ErrorKind::AlreadyExists: return "already_exists";
    case ErrorKind::InvalidInput: return "invalid_input";
    case ErrorKind::InvalidData: return "invalid_data";
    case ErrorKind::NotADirectory: return "not_a_directory";
    case ErrorKind::IsADirectory: return "is_a_directory";
    case ErrorKind::DirectoryNotEmpty: return "directory_not_empty";
    case ErrorKind::FileTooLarge: return "file_too_large";
    case ErrorKind::GitUnavailable: return "git_unavailable";
    case ErrorKind::TimedOut: return "timed_out";
    case ErrorKind::ConnectionReset: return "connection_reset";
    case ErrorKind::ConnectionRefused: return "connection_refused";
    case ErrorKind::BrokenPipe: return "broken_pipe";
    case ErrorKind::WouldBlock: return "would_block";
    case ErrorKind::Interrupted: return "interrupted";
    case ErrorKind::UnexpectedEof: return "unexpected_eof";
    case ErrorKind::WriteZero: return "write_zero";
    case ErrorKind::Unsupported: return "unsupported";
    case ErrorKind::Other: return "other";
  }
  // Reached only for a value outside the enumerators, such as one cast from an integer.
  return "other";
}

// Some errno values share a kind (EACCES and EPERM, ENOSYS and EOPNOTSUPP), so the kind alone
// cannot give back the code; os keeps it in os_code_. Any value not listed maps to Other.
ErrorKind kind_from_errno(int errnum) {
  switch (errnum) {
    case ENOENT: return ErrorKind::NotFound;
    case EACCES:
    case EPERM: return ErrorKind::PermissionDenied;
    case EEXIST: return ErrorKind::AlreadyExists;
    case EINVAL: return ErrorKind::InvalidInput;
    case ENOTDIR: return ErrorKind::NotADirectory;
    case EISDIR: return ErrorKind::IsADirectory;
    case ENOTEMPTY: return ErrorKind::DirectoryNotEmpty;
    case EFBIG: return ErrorKind::FileTooLarge;
    case ETIMEDOUT: return ErrorKind::TimedOut;
    case ECONNRESET: return ErrorKind::ConnectionReset;
    case ECONNREFUSED: return ErrorKind::ConnectionRefused;
    case EPIPE: return ErrorKind::BrokenPipe;
    case EAGAIN: return ErrorKind::WouldBlock;
    case EINTR: return ErrorKind::Interrupted;
    case ENOSYS:
    case EOPNOTSUPP: return ErrorKind::Unsupported;
    default: return ErrorKind::Other;
  }
}

Error Error::os(int errnum) {
  char buf[256];
  // GNU strerror_r returns the text, which may or may not live in buf.
  const char* text = strerror_r(errnum, buf, sizeof buf);
  // For ENOENT on Linux the message reads "No such file or directory (os error 2)".
  Error e(kind_from_errno(errnum), fmt::format("{} (os error {})", text, errnum));
  e.os_code_ = errnum;
  return e;
}

// Reads errno directly, so it must be called before anything else can overwrite errno after the
// failing call.
Error Error::last_os() { return os(errno); }

std::string Error::to_string() const {
  std::string out;
  // Walks the context from the back. With context ["open a", "load b"] and message m, the text is
  // "load b: open a: m".
  for (auto it = context_.rbegin(); it != context_.rend(); ++it) {
    out += *it;
    out += ": ";
  }
  out += message_;
  return out;
}

}  // namespace orvane_core::base
