#include "orvane_core/core/config_dir.h"

#include <atomic>
#include <cstdlib>
#include <string>

namespace orvane_core::core::config {
namespace {

// Filled at most once and never freed, so a reader can use the path it loaded
// without a lock for as long as the process lives.
std::atomic<const std::filesystem::path*> CONFIG_DIR_OVERRIDE{nullptr};

// Raw bytes of a variable; set but empty counts as unset.
std::optional<std::string> env_bytes(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

}  // namespace

void set_config_dir_override(std::filesystem::path path) {
  auto* filled = new std::filesystem::path(std::move(path));
  const std::filesystem::path* expected = nullptr;
  if (!CONFIG_DIR_OVERRIDE.compare_exchange_strong(expected, filled, std::memory_order_acq_rel)) {
    delete filled;
  }
}

std::optional<std::filesystem::path> config_dir() {
  if (const auto* filled = CONFIG_DIR_OVERRIDE.load(std::memory_order_acquire)) return *filled;
  return config_dir_from(env_bytes("orvane_CONFIG_DIR"), env_bytes("HOME"));
}

std::optional<std::filesystem::path> default_config_dir() { return config_dir_from(std::nullopt, env_bytes("HOME")); }

std::optional<std::filesystem::path> config_dir_from(const std::optional<std::string>& config_dir_var,
                                                     const std::optional<std::string>& home) {
  if (config_dir_var && !config_dir_var->empty()) return std::filesystem::path(*config_dir_var);
  if (!home || home->empty()) return std::nullopt;
  std::string dir = *home;
  if (dir.back() != '/') dir.push_back('/');
  dir.append(".config/orvane");
  return std::filesystem::path(std::move(dir));
}

}  // namespace orvane_core::core::config
