#pragma once
// What a server pushes on a control connection without being asked.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "orvane_core/base/error.h"
#include "orvane_core/base/json.h"
#include "orvane_core/base/one_of.h"
#include "orvane_core/base/record.h"
#include "orvane_core/core/machine.h"
#include "orvane_core/host/b64_json.h"

namespace orvane_core::daemon::control {

namespace event {

using base::json::field;
using base::json::record;

struct Watch {
  std::uint64_t id = 0;
  std::vector<std::string> paths;
  static constexpr auto json_record() {
    return record<Watch>("Watch", field("id", &Watch::id), field("paths", &Watch::paths));
  }
};
struct WatchOverflow {
  std::uint64_t id = 0;
  static constexpr auto json_record() {
    return record<WatchOverflow>("WatchOverflow", field("id", &WatchOverflow::id));
  }
};
struct GitChunk {
  std::uint64_t id = 0;
  std::vector<std::uint8_t> bytes;
  static constexpr auto json_record() {
    return record<GitChunk>(
        "GitChunk", field("id", &GitChunk::id),
        field("bytes", &GitChunk::bytes).reads_with(host::b64::deserialize).writes_with(host::b64::serialize));
  }
};
struct GitEnd {
  std::uint64_t id = 0;
  std::optional<std::int32_t> code;
  bool failed = false;
  static constexpr auto json_record() {
    return record<GitEnd>("GitEnd", field("id", &GitEnd::id), field("code", &GitEnd::code),
                          field("failed", &GitEnd::failed));
  }
};
struct PaneExited {
  std::uint64_t pane_id = 0;
  std::optional<std::int32_t> code;
  static constexpr auto json_record() {
    return record<PaneExited>("PaneExited", field("pane_id", &PaneExited::pane_id), field("code", &PaneExited::code));
  }
};
// The agent's report is passed on as it came, members in their order.
struct AgentStatus {
  std::uint64_t pane_id = 0;
  base::json::Value json;
  static constexpr auto json_record() {
    return record<AgentStatus>("AgentStatus", field("pane_id", &AgentStatus::pane_id),
                               field("json", &AgentStatus::json));
  }
};
struct Preempted {
  std::string workspace;
  std::string by;
  static constexpr auto json_record() {
    return record<Preempted>("Preempted", field("workspace", &Preempted::workspace), field("by", &Preempted::by));
  }
};
struct GuiOpen {
  std::optional<std::string> path;
  std::optional<core::machine::WorkspaceId> workspace;
  static constexpr auto json_record() {
    return record<GuiOpen>("GuiOpen", field("path", &GuiOpen::path), field("workspace", &GuiOpen::workspace));
  }
};
struct Layout {
  std::string workspace;
  core::machine::LayoutDelta delta;
  static constexpr auto json_record() {
    return record<Layout>("Layout", field("workspace", &Layout::workspace), field("delta", &Layout::delta));
  }
};
struct LayoutResync {};

}  // namespace event

// Every event once, in the order of the variant: its type in `event`, whose
// name is its name in messages, and its tag on the wire.
#define ORVANE_CONTROL_EVENTS(X)     \
  X(Watch, "watch")                  \
  X(WatchOverflow, "watch_overflow") \
  X(GitChunk, "git_chunk")           \
  X(GitEnd, "git_end")               \
  X(PaneExited, "pane_exited")       \
  X(AgentStatus, "agent_status")     \
  X(Preempted, "preempted")          \
  X(GuiOpen, "gui_open")             \
  X(Layout, "layout")                \
  X(LayoutResync, "layout_resync")

struct ControlEvent {
#define ORVANE_ALIAS(Type, ...) using Type = event::Type;
  ORVANE_CONTROL_EVENTS(ORVANE_ALIAS)
#undef ORVANE_ALIAS

  ORVANE_ONE_OF_VARIANT(ORVANE_CONTROL_EVENTS) ev;

  static constexpr auto json_variants() {
    return base::json::variants<ControlEvent>("ControlEvent", &ControlEvent::ev ORVANE_CONTROL_EVENTS(ORVANE_JSON_ALT));
  }

  template <class A>
  const A* get() const {
    return std::get_if<A>(&ev);
  }
};

// Reads one event from a whole JSON text; only white space may surround it.
// A failure is invalid data with the reader's message.
base::Result<ControlEvent> event_from_json(std::string_view text);
// The same, setting `held` to the memory the event holds once decoded (as its
// reading counted it, so never less).
base::Result<ControlEvent> event_from_json(std::string_view text, std::size_t& held);
// Appends the event's compact JSON (the object form; no line end).
void write_event_json(std::string& out, const ControlEvent& event);
std::string event_to_json(const ControlEvent& event);
std::string debug_text(const ControlEvent& event);
void append_debug(std::string& out, const ControlEvent& event);

}  // namespace orvane_core::daemon::control
