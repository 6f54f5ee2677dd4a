#pragma once
// A backend whose answers a test sets: control replies by request name,
// kills that fail for chosen panes, and a fixed hook state per agent.

#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "backend/backend.h"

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
  std::vector<backend::CaptureSegment> segments;          // what capture gives
  std::vector<std::pair<std::uint64_t, bool>> captures;  // pane and scrollback flag of each capture

  backend::Result<ReplyOk> control(ControlRequest request) override {
    requests.push_back(debug_text(request));
    auto found = replies.find(std::string(request.name()));
    if (found == replies.end()) return fail(ErrorKind::ConnectionReset, "no reply for " + std::string(request.name()));
    return found->second;
  }
  backend::Result<ControlHelloOk> hello() override { return hello_answer; }
  backend::Result<std::uint64_t> spawn_shell(const orvane_core::core::session::WorkspaceId&,
                                             std::optional<std::string>) override {
    return fail(ErrorKind::Unsupported, "unused");
  }
  backend::Status send_input(std::uint64_t, std::span<const std::uint8_t>) override {
    return fail(ErrorKind::Unsupported, "unused");
  }
  backend::Result<std::vector<backend::CaptureSegment>> capture(std::uint64_t pane, bool scrollback) override {
    captures.emplace_back(pane, scrollback);
    return segments;
  }
  backend::Result<orvane_core::daemon::protocol::PaneProcs> procs(std::uint64_t) override {
    return fail(ErrorKind::Unsupported, "unused");
  }
  std::uint8_t agent_hooks_state(orvane_core::core::agent_hooks::HookAgent agent) override {
    hooks_asked.push_back(agent);
    auto found = hooks.find(agent);
    return found == hooks.end() ? backend::HOOKS_UNKNOWN : found->second;
  }
  backend::Result<std::vector<orvane_core::daemon::protocol::PaneInfo>> list_panes() override {
    return fail(ErrorKind::Unsupported, "unused");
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

// A reply read from its wire text, so fixtures stay literal.
inline ReplyOk reply(std::string_view json) {
  auto parsed = from_json(json);
  if (!parsed) {
    ADD_FAILURE() << parsed.error().to_string();
    return ReplyOk{};
  }
  return std::get<ControlReply::Ok>(parsed->result).value;
}

}  // namespace orvane::testing
