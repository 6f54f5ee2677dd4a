#pragma once
// The configuration directory: where every part of the system keeps or finds
// its files on this machine.

#include <filesystem>
#include <optional>
#include <string>

namespace orvane_core::core::config {

// The override (if filled), else orvane_CONFIG_DIR when it holds at least one
// byte, else $HOME/.config/orvane; absent when none applies. Worked out afresh
// on every call; never creates anything.
std::optional<std::filesystem::path> config_dir();
std::optional<std::filesystem::path> default_config_dir();

// The same rule over given values of orvane_CONFIG_DIR and HOME (raw bytes;
// empty counts as unset), for callers that read the environment once.
std::optional<std::filesystem::path> config_dir_from(const std::optional<std::string>& config_dir_var,
                                                     const std::optional<std::string>& home);

// Fills the process-wide override once; later calls are ignored.
void set_config_dir_override(std::filesystem::path path);

}  // namespace orvane_core::core::config
