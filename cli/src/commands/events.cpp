#include "commands/events.h"

#include <optional>

#include "commands/command.h"
#include "output/output.h"
#include "output/stdio.h"

namespace orvane::commands {
namespace {

namespace control = orvane_core::daemon::control;
namespace json = orvane_core::base::json;

// The password and key passphrases of a connection, and of each jump
// host in front of it, as "<redacted>"; absent ones stay absent.
void redact(orvane_core::daemon::protocol::NativeSshSpec& ssh) {
  if (ssh.password) ssh.password = "<redacted>";
  if (ssh.key_passphrases) {
    for (auto& [key, passphrase] : *ssh.key_passphrases) passphrase = "<redacted>";
  }
  if (ssh.jump) redact(**ssh.jump);
}

void redact(std::optional<orvane_core::core::machine::PaneRecord>& pane) {
  if (pane && pane->ssh_spec) redact(**pane->ssh_spec);
}

// The wire carries connection secrets in clear; what we print does not.
control::ControlEvent without_secrets(control::ControlEvent event) {
  namespace delta = orvane_core::core::machine::delta;
  if (auto* layout = std::get_if<control::ControlEvent::Layout>(&event.ev)) {
    if (auto* restructured = std::get_if<delta::TabRestructured>(&layout->delta.change)) redact(restructured->pane);
    if (auto* facts = std::get_if<delta::PaneFacts>(&layout->delta.change)) {
      if (facts->pane.ssh_spec) redact(**facts->pane.ssh_spec);
    }
  }
  return event;
}

}  // namespace

std::string event_line(control::ControlEvent event, bool as_json) {
  if (as_json) return control::event_to_json(without_secrets(std::move(event)));
  using E = control::ControlEvent;
  if (const auto* exited = event.get<E::PaneExited>()) {
    std::string line = "pane %" + std::to_string(exited->pane_id) + " exited";
    if (exited->code) line += " with code " + std::to_string(*exited->code);
    return line;
  }
  if (const auto* status = event.get<E::AgentStatus>()) {
    return "pane %" + std::to_string(status->pane_id) + " agent status: " + json::to_string(status->json);
  }
  if (const auto* preempted = event.get<E::Preempted>()) {
    return "workspace " + preempted->workspace + " taken over by " + preempted->by;
  }
  if (const auto* layout = event.get<E::Layout>()) {
    return "workspace " + layout->workspace + " layout: " + json::debug_text(layout->delta);
  }
  if (event.get<E::LayoutResync>() != nullptr) return "layout resync";
  return control::debug_text(event);
}

Result<Report> events(backend::real::RealBackend& backend, bool as_json) {
  ORVANE_TRY(backend.control_client(true));
  ORVANE_TRY(backend.events([as_json](control::ControlEvent event) -> orvane_core::base::Status {
    // The event is gone once its line is made, and the line is written as
    // it stands: while a large one waits for a slow reader, it is held once.
    std::string text = event_line(std::move(event), as_json);
    if (!as_json) output::show_in_place(text);
    // Written and flushed at once: a reader sees each event as it happens.
    stdio::line(text);
    return {};
  }));
  return Report{};
}

}  // namespace orvane::commands

namespace orvane::cli {

constinit const Entry<command::Events> command::Events::entry{
    "events", "Stream server events, one per line (NDJSON with --json)",
    [](const command::Events&, const commands::Inputs& in) {
      return commands::reported(commands::events(in.real_backend, in.json));
    }};

}  // namespace orvane::cli
