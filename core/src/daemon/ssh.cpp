#include "orvane_core/daemon/ssh.h"

namespace orvane_core::daemon::protocol {

std::string default_term() { return "xterm-256color"; }

// Debug text reaches people inside error messages, so a secret shows only
// that it is there: not its text, not even whether it is empty.
void NativeSshSpec::show_password(std::string& out, const std::optional<std::string>& password) {
  out += password ? "Some(\"<redacted>\")" : "None";
}

void NativeSshSpec::show_passphrases(std::string& out,
                                     const std::optional<std::map<std::string, std::string>>& passphrases) {
  if (!passphrases) {
    out += "None";
    return;
  }
  out += "Some(";
  base::json::write_u64(out, passphrases->size());
  out += ')';
}

}  // namespace orvane_core::daemon::protocol
