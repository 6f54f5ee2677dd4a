#pragma once
// Sets or removes one environment variable for the life of a test scope and
// restores what was there. Only for single-threaded test code: the process
// environment is not safe to change while other threads read it.

#include <optional>
#include <string>

namespace orvane_core::testing {

class ScopedEnv {
 public:
  ScopedEnv(std::string name, std::optional<std::string> value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> saved_;
};

}  // namespace orvane_core::testing
