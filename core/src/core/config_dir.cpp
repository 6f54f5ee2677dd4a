#include "orvane_core/core/config.h"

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
  if (auto dir = env_bytes("orvane_CONFIG_DIR")) return std::filesystem::path(std::move(*dir));
  return default_config_dir();
}

std::optional<std::filesystem::path> default_config_dir() {
  auto home = env_bytes("HOME");
  if (!home) return std::nullopt;
  if (home->back() != '/') home->push_back('/');
  home->append(".config/orvane");
  return std::filesystem::path(std::move(*home));
}

}  // namespace orvane_core::core::config
