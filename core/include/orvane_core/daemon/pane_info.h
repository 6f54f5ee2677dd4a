#pragma once
// A pane as a server describes it: its entry in the pane list, the remote
// connection it runs, and its state when its processes are reported.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "orvane_core/base/record.h"
#include "orvane_core/daemon/enum_tag.h"

namespace orvane_core::daemon::protocol {

struct PaneInfo {
  std::uint64_t pane_id = 0;
  std::optional<std::filesystem::path> cwd;
  std::string title;
  // The title the pane's program set with an escape sequence.
  std::optional<std::string> osc_title;
  bool alive = false;
  std::optional<std::string> owner;

  static constexpr auto json_record() {
    using base::json::field;
    using P = PaneInfo;
    return base::json::record<P>("PaneInfo", field("pane_id", &P::pane_id), field("cwd", &P::cwd).or_default(),
                                 field("title", &P::title).or_default(), field("osc_title", &P::osc_title).or_default(),
                                 field("alive", &P::alive), field("owner", &P::owner).or_default());
  }
  friend bool operator==(const PaneInfo&, const PaneInfo&) = default;
};

enum class RemoteKind : std::uint8_t { Ssh, NativeSsh, Wsl };

constexpr auto json_enum(RemoteKind) {
  using base::json::EnumEntry;
  using E = RemoteKind;
  return base::json::unit_enum<E>("RemoteKind", std::array{EnumEntry<E>{E::Ssh, "ssh", "Ssh"},
                                                           EnumEntry<E>{E::NativeSsh, "native-ssh", "NativeSsh"},
                                                           EnumEntry<E>{E::Wsl, "wsl", "Wsl"}});
}

struct RemoteContext {
  RemoteKind kind = RemoteKind::Ssh;
  std::vector<std::string> argv;
  std::string target;

  static constexpr auto json_record() {
    using base::json::field;
    using R = RemoteContext;
    return base::json::record<R>("RemoteContext", field("kind", &R::kind).reads_with(read_enum_tag<RemoteKind>),
                                 field("argv", &R::argv), field("target", &R::target));
  }
  friend bool operator==(const RemoteContext&, const RemoteContext&) = default;
};

struct PaneContext {
  std::optional<RemoteContext> remote;
  bool local_pty = false;
  // None when the shell's prompt state is not known, which is not false.
  std::optional<bool> at_prompt;
  bool remote_prompt_seen = false;

  // Absent members are left out when written, not written as null.
  static constexpr auto json_record() {
    using base::json::field;
    using C = PaneContext;
    return base::json::record<C>("PaneContext", field("remote", &C::remote).or_default().skip_none(),
                                 field("local_pty", &C::local_pty),
                                 field("at_prompt", &C::at_prompt).or_default().skip_none(),
                                 field("remote_prompt_seen", &C::remote_prompt_seen));
  }
  friend bool operator==(const PaneContext&, const PaneContext&) = default;
};

// Appends the member "context" to a JSON object being built: null for none.
void add_context_member(base::json::Value& object, const std::optional<PaneContext>& context);

}  // namespace orvane_core::daemon::protocol
