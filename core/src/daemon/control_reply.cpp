/*
 * Maps each wire error kind to the library's own error kind through a fixed table and turns a wire
 * error into a base::Error that carries its message.
 */
#include "orvane_core/daemon/control_reply.h"

#include <array>

namespace orvane_core::daemon::control {
namespace {

using base::ErrorKind;

// Indexed by WireErrorKind; a missing git has no kind of its own.
constexpr std::array<ErrorKind, 12> ERROR_KINDS = {
    ErrorKind::NotFound,      ErrorKind::PermissionDenied, ErrorKind::AlreadyExists,     ErrorKind::InvalidInput,
    ErrorKind::NotADirectory, ErrorKind::IsADirectory,     ErrorKind::DirectoryNotEmpty, ErrorKind::FileTooLarge,
    ErrorKind::NotFound,      ErrorKind::TimedOut,         ErrorKind::ConnectionReset,   ErrorKind::Other};

}  // namespace

ORVANE_ONE_OF_DEFINITIONS(ReplyOk);

// The kind's numeric value indexes ERROR_KINDS directly, so the table must keep exactly the
// enumerators' order and count of twelve; two wire kinds share NotFound.
base::ErrorKind error_kind(WireErrorKind kind) { return ERROR_KINDS[static_cast<std::size_t>(kind)]; }

// The message is moved out of the by-value argument into the error rather than copied.
base::Error to_error(WireError error) { return base::Error(error_kind(error.kind), std::move(error.msg)); }

}  // namespace orvane_core::daemon::control
