#include "orvane_core/daemon/control_records.h"

namespace orvane_core::daemon::control {

using base::json::Value;

Value route_infos_value(const std::vector<RouteInfo>& routes) {
  Value list = Value::array();
  for (const RouteInfo& route : routes) {
    Value one = Value::object();
    one.push("key", Value::string(route.key));
    one.push("kind", Value::string(route.kind));
    one.push("connected", Value::boolean(route.connected));
    one.push("rx_bytes", Value::u64(route.rx_bytes));
    one.push("tx_bytes", Value::u64(route.tx_bytes));
    list.as_array().push_back(std::move(one));
  }
  return list;
}

Value server_status_value(const ServerStatus& status) {
  Value one = Value::object();
  one.push("pid", Value::u64(status.pid));
  one.push("uptime_secs", Value::u64(status.uptime_secs));
  one.push("panes", Value::u64(status.panes));
  one.push("control_version", Value::u64(status.control_version));
  one.push("protocol_version", Value::u64(status.protocol_version));
  one.push("build", Value::string(status.build));
  one.push("socket", Value::string(status.socket));
  return one;
}

}  // namespace orvane_core::daemon::control
