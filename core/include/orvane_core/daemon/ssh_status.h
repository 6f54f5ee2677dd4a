/*
 * Describes what a server reports about its native SSH work as wire values: SshPhase names a
 * connection's phase (connecting, authenticating, connected, or failed with a reason),
 * SshTestReport gives a connection test's outcome, KnownHostEntry and KnownHostId list and name
 * known-host keys, and ManagedForward with ForwardStatus and LoopbackForward describe port
 * forwards. Alternatives that carry no data are empty structs, so each case is still its own type
 * within a variant. ManagedForward repeats the fields of SshForwardRule from ssh.h and adds an id,
 * a pane id and a status.
 */
#pragma once
// The server's reports on its native SSH work: connection phases, connection
// tests, known hosts and the port forwards it manages.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "orvane_core/base/record.h"
#include "orvane_core/daemon/ssh.h"

namespace orvane_core::daemon::protocol {

// Empty structs: only which alternative is held carries meaning.
struct SshPhaseConnecting {};
struct SshPhaseAuthenticating {};
struct SshPhaseConnected {};

struct SshPhaseFailed {
  std::string reason;
  static constexpr auto json_record() {
    return base::json::record<SshPhaseFailed>("Failed", base::json::field("reason", &SshPhaseFailed::reason));
  }
};

struct SshPhase {
  using Connecting = SshPhaseConnecting;
  using Authenticating = SshPhaseAuthenticating;
  using Connected = SshPhaseConnected;
  using Failed = SshPhaseFailed;
  // A default SshPhase holds Connecting, the first alternative.
  std::variant<Connecting, Authenticating, Connected, Failed> kind;

  static constexpr auto json_variants() {
    using base::json::alt;
    return base::json::variants<SshPhase>("SshPhase", &SshPhase::kind, alt<Connecting>("Connecting"),
                                          alt<Authenticating>("Authenticating"), alt<Connected>("Connected"),
                                          alt<Failed>("Failed"));
  }
};

// Names the input a test stopped for; unlike SshAuthMode, each entry in the table below has a
// single capitalized spelling.
enum class SshTestNeed : std::uint8_t { Password, KeyPassphrase, KeyboardInteractive, HostKeyDecision, HostKeyChanged };

constexpr auto json_enum(SshTestNeed) {
  using base::json::EnumEntry;
  using E = SshTestNeed;
  return base::json::unit_enum<E>(
      "SshTestNeed", std::array{EnumEntry<E>{E::Password, "Password"}, EnumEntry<E>{E::KeyPassphrase, "KeyPassphrase"},
                                EnumEntry<E>{E::KeyboardInteractive, "KeyboardInteractive"},
                                EnumEntry<E>{E::HostKeyDecision, "HostKeyDecision"},
                                EnumEntry<E>{E::HostKeyChanged, "HostKeyChanged"}});
}

struct SshTestAuthenticated {
  // Milliseconds in a uint32_t reach 4294967295, about 49.7 days, before wrapping.
  std::uint32_t elapsed_ms = 0;
  static constexpr auto json_record() {
    return base::json::record<SshTestAuthenticated>("Authenticated",
                                                    base::json::field("elapsed_ms", &SshTestAuthenticated::elapsed_ms));
  }
};

struct SshTestNeedsInput {
  // Defaults to Password, the first enumerator, so need must be set for any other case.
  SshTestNeed need = SshTestNeed::Password;
  std::uint32_t elapsed_ms = 0;
  static constexpr auto json_record() {
    using base::json::field;
    return base::json::record<SshTestNeedsInput>("NeedsInput", field("need", &SshTestNeedsInput::need),
                                                 field("elapsed_ms", &SshTestNeedsInput::elapsed_ms));
  }
};

struct SshTestFailed {
  std::string reason;
  static constexpr auto json_record() {
    return base::json::record<SshTestFailed>("Failed", base::json::field("reason", &SshTestFailed::reason));
  }
};

struct SshTestReport {
  using Authenticated = SshTestAuthenticated;
  using NeedsInput = SshTestNeedsInput;
  using Failed = SshTestFailed;
  // A default SshTestReport holds Authenticated with elapsed_ms 0.
  std::variant<Authenticated, NeedsInput, Failed> kind;

  static constexpr auto json_variants() {
    using base::json::alt;
    return base::json::variants<SshTestReport>("SshTestReport", &SshTestReport::kind,
                                               alt<Authenticated>("Authenticated"), alt<NeedsInput>("NeedsInput"),
                                               alt<Failed>("Failed"));
  }
};

// Names one known-host entry, for the request that forgets it.
struct KnownHostId {
  std::string host;
  std::string key_type;
  // Held as a string; together with host and key_type it picks out one entry to forget.
  std::string keyblob;
  static constexpr auto json_record() {
    using base::json::field;
    return base::json::record<KnownHostId>("KnownHostId", field("host", &KnownHostId::host),
                                           field("key_type", &KnownHostId::key_type),
                                           field("keyblob", &KnownHostId::keyblob));
  }
};

struct KnownHostEntry {
  std::string host;
  std::optional<std::string> marker;
  std::string key_type;
  std::string fingerprint_sha256;
  // Carries the triple a forget request needs, so a listed entry can be removed without rebuilding
  // it.
  KnownHostId id;
  static constexpr auto json_record() {
    using base::json::field;
    using E = KnownHostEntry;
    // `marker` may be left out of an object only: the positional form holds
    // every value, null standing for none.
    return base::json::record<E>("KnownHostEntry", field("host", &E::host), field("marker", &E::marker),
                                 field("key_type", &E::key_type), field("fingerprint_sha256", &E::fingerprint_sha256),
                                 field("id", &E::id));
  }
};

struct ForwardListening {};

struct ForwardError {
  static constexpr bool json_newtype = true;
  std::string value;
};

struct ForwardStatus {
  using Listening = ForwardListening;
  using Error = ForwardError;
  // A default ForwardStatus, and so a default ManagedForward, reports Listening.
  std::variant<Listening, Error> kind;

  static constexpr auto json_variants() {
    using base::json::alt;
    return base::json::variants<ForwardStatus>("ForwardStatus", &ForwardStatus::kind,
                                               alt<Listening>("listening", "Listening"), alt<Error>("error", "Error"));
  }
};

// A forward rule as the server manages it for a pane.
struct ManagedForward {
  // Both 0 by default; id names the forward, pane_id the pane it belongs to.
  std::uint64_t id = 0;
  std::uint64_t pane_id = 0;
  SshForwardKind kind = SshForwardKind::Local;
  std::string bind_host;
  std::uint16_t bind_port = 0;
  std::string target_host;
  std::uint16_t target_port = 0;
  std::optional<std::string> description;
  ForwardStatus status;

  // Missing from an object, a field is empty; the positional form must hold
  // it. The last field is required, so an array is complete or refused, and
  // its length error names the values that were there.
  template <class M>
  static constexpr auto empty_when_missing(base::json::FieldDecl<ManagedForward, M> f) {
    // Changes only presence on its copy of the declaration and returns it, leaving name and member
    // as given; usable in the constexpr table.
    f.presence = base::json::Presence::Optional;
    return f;
  }

  static constexpr auto json_record() {
    using base::json::field;
    using F = ManagedForward;
    // target_host and target_port are the two fields whose types have no empty value of their own
    // that the table can omit, so they are marked here; a missing one reads as "" or 0.
    return base::json::record<F>("ManagedForward", field("id", &F::id), field("pane_id", &F::pane_id),
                                 field("kind", &F::kind), field("bind_host", &F::bind_host),
                                 field("bind_port", &F::bind_port),
                                 empty_when_missing(field("target_host", &F::target_host)),
                                 empty_when_missing(field("target_port", &F::target_port)),
                                 field("description", &F::description), field("status", &F::status));
  }
};

struct LoopbackForward {
  // A uint16_t holds every local port, 0 to 65535; 0 is also the default.
  std::uint16_t local_port = 0;
  static constexpr auto json_record() {
    return base::json::record<LoopbackForward>("LoopbackForward",
                                               base::json::field("local_port", &LoopbackForward::local_port));
  }
};

}  // namespace orvane_core::daemon::protocol
