#pragma once
// A backend whose answers a test sets: control replies by request name,
// kills that fail for chosen panes, and a fixed hook state per agent; and
// the warnings a command said, kept instead of written.

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "backend/backend.h"
#include "orvane_core/base/json.h"
#include "output/warn.h"

namespace orvane::testing {

using namespace orvane_core::daemon::control;
using orvane_core::base::ErrorKind;
using orvane_core::base::fail;

class FakeBackend : public backend::Backend {
 public:
  std::map<std::string, ReplyOk> replies;  // by request name ("MachineGet")
  std::vector<std::string> requests;       // debug texts, in order
  std::set<std::uint64_t> failing_kills;
  std::vector<std::uint64_t> killed;
  std::map<orvane_core::core::agent_hooks::HookAgent, std::uint8_t> hooks;
  std::vector<orvane_core::core::agent_hooks::HookAgent> hooks_asked;
  backend::Result<ControlHelloOk> hello_answer = ControlHelloOk{};  // what hello() gives
  // What list_panes answers; unset, it fails as an unreachable server would.
  std::optional<std::vector<orvane_core::daemon::protocol::PaneInfo>> pane_list;
  std::size_t lists = 0;
  // What procs answers, for any pane; unset, it fails.
  std::optional<orvane_core::daemon::protocol::PaneProcs> pane_procs;
  std::vector<std::uint64_t> procs_asked;
  // The pane id spawn_shell gives; each spawn is noted as "workspace cwd".
  std::uint64_t next_shell = 0;
  std::vector<std::string> shells;
  // What capture gives: each segment's bytes and window.
  std::vector<std::pair<std::string, orvane_core::daemon::protocol::WinSize>> segments;
  std::vector<std::pair<std::uint64_t, bool>> captures;  // pane and scrollback flag of each capture

  backend::Result<ReplyOk> control(ControlRequest request) override {
    requests.push_back(debug_text(request));
    auto found = replies.find(std::string(request.name()));
    if (found == replies.end()) return fail(ErrorKind::ConnectionReset, "no reply for " + std::string(request.name()));
    return found->second;
  }
  backend::Result<ControlHelloOk> hello() override { return hello_answer; }
  backend::Result<std::uint64_t> spawn_shell(const orvane_core::core::session::WorkspaceId& ws,
                                             std::optional<std::string> cwd) override {
    shells.push_back(ws.to_string() + " " + cwd.value_or("-"));
    if (next_shell == 0) return fail(ErrorKind::Unsupported, "unused");
    return next_shell;
  }
  backend::Status send_input(std::uint64_t, std::span<const std::uint8_t>) override {
    return fail(ErrorKind::Unsupported, "unused");
  }
  backend::Result<backend::Capture> capture(std::uint64_t pane, bool scrollback) override {
    captures.emplace_back(pane, scrollback);
    backend::Capture capture;
    for (const auto& [bytes, size] : segments) {
      EXPECT_TRUE(capture.add({bytes.begin(), bytes.end()}, size));
    }
    return capture;
  }
  backend::Result<orvane_core::daemon::protocol::PaneProcs> procs(std::uint64_t pane) override {
    procs_asked.push_back(pane);
    if (!pane_procs) return fail(ErrorKind::Unsupported, "unused");
    return *pane_procs;
  }
  std::uint8_t agent_hooks_state(orvane_core::core::agent_hooks::HookAgent agent) override {
    hooks_asked.push_back(agent);
    auto found = hooks.find(agent);
    return found == hooks.end() ? backend::HOOKS_UNKNOWN : found->second;
  }
  backend::Result<std::vector<orvane_core::daemon::protocol::PaneInfo>> list_panes() override {
    ++lists;
    if (!pane_list) {
      return fail(orvane_core::base::Error(ErrorKind::ConnectionRefused, "Connection refused (os error 111)")
                      .add_context("asking the server for its running panes"));
    }
    return *pane_list;
  }
  backend::Status kill_pane(std::uint64_t pane) override {
    killed.push_back(pane);
    if (failing_kills.count(pane)) {
      return fail(orvane_core::base::Error(ErrorKind::ConnectionRefused, "Connection refused (os error 111)")
                      .add_context("hanging up pane %" + std::to_string(pane)));
    }
    return {};
  }
  backend::Result<std::uint64_t> run_spawn(backend::RunSpec) override { return fail(ErrorKind::Unsupported, "unused"); }
  backend::Result<std::optional<std::int32_t>> run_wait() override { return fail(ErrorKind::Unsupported, "unused"); }
  backend::Status events(const backend::EventHandler&) override { return {}; }
};

class CollectedWarnings final : public stdio::Warnings {
 public:
  std::vector<std::string> lines;
  void warn(std::string_view text) override { lines.emplace_back(text); }
};

// A reply read from its wire text, so fixtures stay literal.
inline ReplyOk reply(std::string_view json) {
  auto parsed = from_json(json);
  if (!parsed) {
    ADD_FAILURE() << parsed.error().to_string();
    return ReplyOk{};
  }
  return std::get<ControlReply::Ok>(parsed->result).value;
}

// A JSON value as the compact text the commands print.
inline std::string json_text(const orvane_core::base::json::Value& value) {
  return orvane_core::base::json::to_string(value);
}

}  // namespace orvane::testing
