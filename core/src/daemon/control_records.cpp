#include "orvane_core/daemon/control_records.h"

namespace orvane_core::daemon::control {
namespace {

using base::json::Value;

// The record's JSON form as a value. A string that is not UTF-8 is written as
// null, as the value's own writer shows it; the rest of the record stands.
template <class T>
Value value_of(const T& record) {
  base::json::Writer w;
  base::json::write(w, record);
  auto value = base::json::parse(w.out);
  return value ? std::move(*value) : Value();
}

}  // namespace

Value server_status_value(const ServerStatus& status) { return value_of(status); }

}  // namespace orvane_core::daemon::control
