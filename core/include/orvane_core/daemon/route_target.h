#pragma once
// The machine a routed connection leads to: the local server is asked to carry
// the connection on to it. Copies are whole and independent, the
// `NativeSshSpec` included.

#include <string>
#include <variant>
#include <vector>

#include "orvane_core/base/box.h"
#include "orvane_core/base/record.h"
#include "orvane_core/daemon/ssh.h"

namespace orvane_core::daemon::router {

struct RouteTargetSsh {
  static constexpr bool json_newtype = true;
  base::Box<protocol::NativeSshSpec> value;
};

struct RouteTargetWsl {
  std::string distro;
  static constexpr auto json_record() {
    return base::json::record<RouteTargetWsl>("Wsl", base::json::field("distro", &RouteTargetWsl::distro));
  }
};

struct RouteTargetLocalStdio {
  std::string program;
  std::vector<std::string> args;
  static constexpr auto json_record() {
    using base::json::field;
    return base::json::record<RouteTargetLocalStdio>("LocalStdio", field("program", &RouteTargetLocalStdio::program),
                                                     field("args", &RouteTargetLocalStdio::args));
  }
};

struct RouteTarget {
  using Ssh = RouteTargetSsh;
  using Wsl = RouteTargetWsl;
  using LocalStdio = RouteTargetLocalStdio;
  std::variant<Ssh, Wsl, LocalStdio> target;

  static constexpr auto json_variants() {
    using base::json::alt;
    return base::json::variants<RouteTarget>("RouteTarget", &RouteTarget::target, alt<Ssh>("ssh", "Ssh"),
                                             alt<Wsl>("wsl", "Wsl"), alt<LocalStdio>("local_stdio", "LocalStdio"));
  }
};

}  // namespace orvane_core::daemon::router
