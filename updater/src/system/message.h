#pragma once
// The updater's errors are single plain messages for the user; operating-
// system errors appear after what was being done.

#include <string>
#include <utility>

#include "orvane_core/base/error.h"

namespace orvane_updater::system {

using orvane_core::base::Error;
using orvane_core::base::Result;
using orvane_core::base::Status;

inline Error plain_error(std::string message) { return Error(orvane_core::base::ErrorKind::Other, std::move(message)); }

inline tl::unexpected<Error> failure(std::string message) {
  return tl::unexpected<Error>(plain_error(std::move(message)));
}

// "<doing>: <system text> (os error N)".
inline tl::unexpected<Error> os_failure(std::string doing, int errnum) {
  return tl::unexpected<Error>(Error::os(errnum).add_context(std::move(doing)));
}

// "<doing>: <cause>".
inline tl::unexpected<Error> failure_in(std::string doing, Error cause) {
  cause.add_context(std::move(doing));
  return tl::unexpected<Error>(std::move(cause));
}

}  // namespace orvane_updater::system
