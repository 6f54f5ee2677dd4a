#pragma once
// The configuration directory: where every part of the system keeps or finds
// its files on this machine.

#include <filesystem>
#include <optional>

// The settings record that lives in that directory, and its loader.
#include "orvane_core/core/settings.h"

namespace orvane_core::core::config {

// The override (if filled), else orvane_CONFIG_DIR when it holds at least one
// byte, else $HOME/.config/orvane; absent when none applies. Worked out afresh
// on every call; never creates anything.
std::optional<std::filesystem::path> config_dir();
std::optional<std::filesystem::path> default_config_dir();

// Fills the process-wide override once; later calls are ignored.
void set_config_dir_override(std::filesystem::path path);

}  // namespace orvane_core::core::config
