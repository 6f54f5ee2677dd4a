/*
 * Describes SSH profiles as JSON records in the settings file, built from small nested records
 * (host and port pairs, forwarding rules, algorithm lists) and two enums written as fixed strings.
 * Each record pairs its fields with JSON keys and states what a missing key yields. Most keys fall
 * back to the type's empty or zero value; a few name their own default instead. The authentication
 * mode and the forwarding kind are read through config::de_lenient rather than the plain enum
 * reader.
 */
#pragma once
// SSH connection profiles as the settings file keeps them. These are only
// read: they are not the `NativeSshSpec` sent to a server, and nothing
// converts one into the other.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "orvane_core/base/record.h"
#include "orvane_core/base/uuid_codec.h"
#include "orvane_core/core/keychain.h"
#include "orvane_core/core/lenient.h"

namespace orvane_core::core::ssh_profile {

// Each mode is written in settings as the string paired with it below; for example,
// KeyboardInteractive appears as "keyboard-interactive".
enum class AuthMode { Auto, Gssapi, Password, PublicKey, Agent, KeyboardInteractive };

// The unnamed parameter only picks this overload by enum type; its value is never read.
constexpr auto json_enum(AuthMode) {
  using base::json::EnumEntry;
  return base::json::unit_enum<AuthMode>("AuthMode",
                                         std::array{
                                             EnumEntry<AuthMode>{AuthMode::Auto, "auto"},
                                             EnumEntry<AuthMode>{AuthMode::Gssapi, "gssapi"},
                                             EnumEntry<AuthMode>{AuthMode::Password, "password"},
                                             EnumEntry<AuthMode>{AuthMode::PublicKey, "public-key"},
                                             EnumEntry<AuthMode>{AuthMode::Agent, "agent"},
                                             EnumEntry<AuthMode>{AuthMode::KeyboardInteractive, "keyboard-interactive"},
                                         });
}

enum class ForwardKind { Local, Remote, Dynamic };

constexpr auto json_enum(ForwardKind) {
  using base::json::EnumEntry;
  return base::json::unit_enum<ForwardKind>("ForwardKind", std::array{
                                                               EnumEntry<ForwardKind>{ForwardKind::Local, "local"},
                                                               EnumEntry<ForwardKind>{ForwardKind::Remote, "remote"},
                                                               EnumEntry<ForwardKind>{ForwardKind::Dynamic, "dynamic"},
                                                           });
}

// Both keys may be missing, so a host and port written as {} reads as an empty host with port 0.
struct HostPort {
  std::string host;
  std::uint16_t port = 0;

  friend bool operator==(const HostPort&, const HostPort&) = default;

  static constexpr auto json_record() {
    using base::json::field;
    return base::json::record<HostPort>("HostPort", field("host", &HostPort::host).or_default(),
                                        field("port", &HostPort::port).or_default());
  }
};

// A rule with no "kind" key reads as Local, the enum's first value, which matches the member
// default.
struct ForwardRule {
  ForwardKind kind = ForwardKind::Local;
  HostPort bind;
  HostPort target;
  std::string description;

  friend bool operator==(const ForwardRule&, const ForwardRule&) = default;

  static constexpr auto json_record() {
    using base::json::field;
    return base::json::record<ForwardRule>(
        "ForwardRule", field("kind", &ForwardRule::kind).or_default().reads_with(config::de_lenient<ForwardKind>),
        field("bind", &ForwardRule::bind).or_default(), field("target", &ForwardRule::target).or_default(),
        field("description", &ForwardRule::description).or_default());
  }
};

// Each list holds algorithm names for one negotiation category, and a missing key reads as an
// empty list.
struct Algorithms {
  std::vector<std::string> kex;
  std::vector<std::string> cipher;
  std::vector<std::string> mac;
  std::vector<std::string> hostkey;
  std::vector<std::string> compression;

  friend bool operator==(const Algorithms&, const Algorithms&) = default;

  static constexpr auto json_record() {
    using base::json::field;
    return base::json::record<Algorithms>(
        "Algorithms", field("kex", &Algorithms::kex).or_default(), field("cipher", &Algorithms::cipher).or_default(),
        field("mac", &Algorithms::mac).or_default(), field("hostkey", &Algorithms::hostkey).or_default(),
        field("compression", &Algorithms::compression).or_default());
  }
};

struct SshProfile {
  base::Uuid id;
  std::string name;
  std::optional<std::string> group;
  std::string host;
  // A missing "port" key also gives 22, through the or_else below; or_default would give 0
  // instead.
  std::uint16_t port = 22;
  std::string user;
  // Holds a base::Uuid, the same type as a profile's id.
  std::optional<base::Uuid> jump_host;
  std::optional<std::string> proxy_command;
  std::optional<HostPort> socks_proxy;
  std::optional<HostPort> http_proxy;
  AuthMode auth = AuthMode::Auto;
  std::vector<std::string> identity_files;
  bool agent_forward = false;
  std::optional<keychain::CredentialRef> credential_ref;
  std::vector<ForwardRule> forwards;
  // These three limits are optional, so an absent key stays distinct from an explicit 0.
  std::optional<std::uint32_t> keepalive_interval_s;
  std::optional<std::uint32_t> keepalive_count_max;
  std::optional<std::uint32_t> connect_timeout_s;
  // Being optional, an unset value stays distinct from an explicit false; verify_host_keys works
  // the same way.
  std::optional<bool> warn_on_close;
  bool skip_banner = false;
  // Defaults to true both here and for a missing key, which is why its field uses or_else rather
  // than or_default.
  bool shell_integration = true;
  bool remote_clipboard_write = false;
  std::vector<std::string> login_scripts;
  bool x11 = false;
  Algorithms algorithms;
  std::optional<bool> verify_host_keys;

  // The comparison covers id too, so two reads of one profile written without an id compare
  // unequal, because each read draws a fresh random id.
  friend bool operator==(const SshProfile&, const SshProfile&) = default;

  // Every key may be left out, in either form; a profile without an id gets
  // a fresh one each time it is read.
  // clang-format off
  static constexpr auto json_record() {
    using base::json::field;
    using P = SshProfile;
    // The field order here sets the key order of the record; each key name must match the settings
    // file exactly, or that value falls back to its default.
    return base::json::record<P>(
        "SshProfile",
        field("id", &P::id).or_else(base::Uuid::new_v4),
        field("name", &P::name).or_default(),
        field("group", &P::group).or_default(),
        field("host", &P::host).or_default(),
        field("port", &P::port).or_else([] { return std::uint16_t{22}; }),
        field("user", &P::user).or_default(),
        field("jump_host", &P::jump_host).or_default(),
        field("proxy_command", &P::proxy_command).or_default(),
        field("socks_proxy", &P::socks_proxy).or_default(),
        field("http_proxy", &P::http_proxy).or_default(),
        field("auth", &P::auth).or_default().reads_with(config::de_lenient<AuthMode>),
        field("identity_files", &P::identity_files).or_default(),
        field("agent_forward", &P::agent_forward).or_default(),
        field("credential_ref", &P::credential_ref).or_default(),
        field("forwards", &P::forwards).or_default(),
        field("keepalive_interval_s", &P::keepalive_interval_s).or_default(),
        field("keepalive_count_max", &P::keepalive_count_max).or_default(),
        field("connect_timeout_s", &P::connect_timeout_s).or_default(),
        field("warn_on_close", &P::warn_on_close).or_default(),
        field("skip_banner", &P::skip_banner).or_default(),
        field("shell_integration", &P::shell_integration).or_else([] { return true; }),
        field("remote_clipboard_write", &P::remote_clipboard_write).or_default(),
        field("login_scripts", &P::login_scripts).or_default(),
        field("x11", &P::x11).or_default(),
        field("algorithms", &P::algorithms).or_default(),
        field("verify_host_keys", &P::verify_host_keys).or_default());
  }
  // clang-format on
};

}  // namespace orvane_core::core::ssh_profile
