/*
 * Gives each CLI agent a display name: five agents get a fixed name, and every other agent falls
 * back to its JSON codec tag.
 */
#include "orvane_core/core/cli_agent.h"

namespace orvane_core::core::cli_agent {

std::string_view display_name(CLIAgent agent) {
  switch (agent) {
    case CLIAgent::Claude: return "Claude Code";
    case CLIAgent::Qwen: return "Qwen Code";
    case CLIAgent::OhMyPi: return "Oh My Pi";
    case CLIAgent::Kimi: return "Kimi Code";
    case CLIAgent::QoderCLI: return "Qoder CLI";
    default: return base::json::Codec<CLIAgent>::tag(agent);
  }
}

}  // namespace orvane_core::core::cli_agent
