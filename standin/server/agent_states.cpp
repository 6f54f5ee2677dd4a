/*
 * Appends test-scripted pane agent states to an agent-states reply. Only an Ok reply carrying
 * AgentStates is touched, and the scripted entries go after those already present.
 */
#include "agent_states.h"

#include <vector>

#include "journal.h"
#include "orvane_core/base/file_io.h"
#include "orvane_core/base/json.h"
#include "orvane_core/base/record.h"

namespace standin {

namespace control = orvane_core::daemon::control;

void add_scripted_agent_states(const std::filesystem::path& config_dir, control::ControlReply& reply) {
  auto* ok = std::get_if<control::ControlReply::Ok>(&reply.result);
  if (ok == nullptr) return;
  auto* states = ok->value.get<control::ReplyOk::AgentStates>();
  if (states == nullptr) return;
  // At most 1 MiB is read. A missing or unreadable file leaves the reply as it was, and malformed
  // JSON does too, after a journal line.
  auto file = orvane_core::base::read_utf8_file(config_dir / "standin-agent-states", 1 << 20);
  if (!file) return;
  auto scripted = orvane_core::base::json::from_text<std::vector<control::PaneAgentState>>(file->bytes);
  if (!scripted) {
    journal("standin-agent-states: " + scripted.error().message());
    return;
  }
  for (auto& state : *scripted) states->value.push_back(std::move(state));
}

}  // namespace standin
