#pragma once
// A pane's process report: what runs in the pane, which ports those
// processes listen on, and how complete the port listing is.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "orvane_core/base/record.h"
#include "orvane_core/daemon/pane_info.h"

namespace orvane_core::daemon::protocol {

struct ProcEntry {
  std::uint32_t pid = 0;
  std::string name;
  // Depth in the pane's process tree, as the server counts it.
  std::uint8_t depth = 0;
  bool foreground = false;
  std::uint64_t memory_bytes = 0;

  static constexpr auto json_record() {
    using base::json::field;
    using P = ProcEntry;
    return base::json::record<P>("ProcEntry", field("pid", &P::pid), field("name", &P::name), field("depth", &P::depth),
                                 field("foreground", &P::foreground).or_default(),
                                 field("memory_bytes", &P::memory_bytes).or_default());
  }
  friend bool operator==(const ProcEntry&, const ProcEntry&) = default;
};

struct PortEntry {
  std::uint16_t port = 0;
  std::uint32_t pid = 0;
  std::string name;
  // The local address the socket is bound to.
  std::string addr;

  static constexpr auto json_record() {
    using base::json::field;
    using P = PortEntry;
    return base::json::record<P>("PortEntry", field("port", &P::port), field("pid", &P::pid), field("name", &P::name),
                                 field("addr", &P::addr).or_default());
  }
  friend bool operator==(const PortEntry&, const PortEntry&) = default;
};

// The port listing is complete.
struct PortProbeOk {
  friend bool operator==(const PortProbeOk&, const PortProbeOk&) = default;
};
// Some processes belong to another user, whose sockets the probe cannot see.
struct PortProbeRestricted {
  friend bool operator==(const PortProbeRestricted&, const PortProbeRestricted&) = default;
};
// The listing failed; the text says why.
struct PortProbeUnavailable {
  std::string detail;
  friend bool operator==(const PortProbeUnavailable&, const PortProbeUnavailable&) = default;
};

// In JSON the tag and the payload are two members of one object, "state" and
// "detail", in either order (see Codec<PortProbe>).
struct PortProbe {
  using Ok = PortProbeOk;
  using Restricted = PortProbeRestricted;
  using Unavailable = PortProbeUnavailable;
  std::variant<Ok, Restricted, Unavailable> state;
  friend bool operator==(const PortProbe&, const PortProbe&) = default;
};

}  // namespace orvane_core::daemon::protocol

namespace orvane_core::base::json {

// Read from {"state": tag, "detail": payload} with the members in either
// order, or from [tag, payload]; written as {"state":"ok"} or
// {"state":"unavailable","detail":...}; shown as Ok, Restricted or
// Unavailable("...").
template <>
struct Codec<daemon::protocol::PortProbe> {
  static Status read(const Value& v, daemon::protocol::PortProbe& out, const ReadContext& cx);
  static bool read(Reader& r, daemon::protocol::PortProbe& out);
  static void write(Writer& w, const daemon::protocol::PortProbe& probe);
  static void debug(std::string& out, const daemon::protocol::PortProbe& probe);
};

}  // namespace orvane_core::base::json

namespace orvane_core::daemon::protocol {

struct PaneProcs {
  std::vector<ProcEntry> procs;
  std::vector<PortEntry> ports;
  PortProbe probe;
  // Older servers send no context; a report written for people's scripts
  // then leaves the key out rather than writing null.
  std::optional<PaneContext> context;

  static constexpr auto json_record() {
    using base::json::field;
    using P = PaneProcs;
    return base::json::record<P>("PaneProcs", field("procs", &P::procs), field("ports", &P::ports),
                                 field("probe", &P::probe).or_default(),
                                 field("context", &P::context).or_default().skip_none());
  }
  friend bool operator==(const PaneProcs&, const PaneProcs&) = default;
};

}  // namespace orvane_core::daemon::protocol
