/*
 * Describes one SSH connection as plain protocol values: NativeSshSpec gathers the target,
 * credentials, proxy, jump chain, port forwards, keepalives, algorithm lists and session switches,
 * and holds the smaller types in this file as members. Each type gives the base::json layer a
 * static table (json_record, json_variants or a json_enum overload) that names every field,
 * alternative or enumerator with its spelling, so a new member needs a matching entry in its
 * table. Nothing here opens a connection or checks that values fit together.
 */
#pragma once
// How a server is to reach a machine over SSH: `NativeSshSpec` and the
// options it holds. These are wire values only; the server acts on them.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "orvane_core/base/box.h"
#include "orvane_core/base/record.h"

namespace orvane_core::daemon::protocol {

// One byte per value; every enumerator must also appear in the json_enum table below, which gives
// each a lower-case hyphenated spelling and a capitalized one matching the C++ name.
enum class SshAuthMode : std::uint8_t { Auto, Gssapi, Password, PublicKey, Agent, KeyboardInteractive };

// The SshAuthMode parameter is unnamed and unused: it only selects this overload, so the same
// function name can serve every enum.
constexpr auto json_enum(SshAuthMode) {
  using base::json::EnumEntry;
  using E = SshAuthMode;
  return base::json::unit_enum<E>(
      "SshAuthMode",
      std::array{EnumEntry<E>{E::Auto, "auto", "Auto"}, EnumEntry<E>{E::Gssapi, "gssapi", "Gssapi"},
                 EnumEntry<E>{E::Password, "password", "Password"},
                 EnumEntry<E>{E::PublicKey, "public-key", "PublicKey"}, EnumEntry<E>{E::Agent, "agent", "Agent"},
                 EnumEntry<E>{E::KeyboardInteractive, "keyboard-interactive", "KeyboardInteractive"}});
}

// Carries nothing; as the first alternative of SshProxy::kind it is what a default-constructed
// SshProxy holds.
struct SshProxyNone {};

struct SshProxyCommand {
  // Marks this one-string wrapper for the json layer; wrapping the string keeps the command a
  // distinct type inside the SshProxy variant.
  static constexpr bool json_newtype = true;
  std::string value;
};

struct SshProxySocks {
  std::string host;
  // 0 when unset; a uint16_t already covers every TCP port, 0 to 65535, so no range check is
  // needed on reading.
  std::uint16_t port = 0;
  static constexpr auto json_record() {
    using base::json::field;
    return base::json::record<SshProxySocks>("Socks", field("host", &SshProxySocks::host),
                                             field("port", &SshProxySocks::port));
  }
};

struct SshProxyHttp {
  std::string host;
  std::uint16_t port = 0;
  static constexpr auto json_record() {
    using base::json::field;
    return base::json::record<SshProxyHttp>("Http", field("host", &SshProxyHttp::host),
                                            field("port", &SshProxyHttp::port));
  }
};

struct SshProxy {
  using None = SshProxyNone;
  using Command = SshProxyCommand;
  using Socks = SshProxySocks;
  using Http = SshProxyHttp;
  // Holds exactly one of the four; std::variant starts on its first alternative, so a default
  // proxy is None with no host or port to fill.
  std::variant<None, Command, Socks, Http> kind;

  static constexpr auto json_variants() {
    using base::json::alt;
    return base::json::variants<SshProxy>("SshProxy", &SshProxy::kind, alt<None>("none", "None"),
                                          alt<Command>("command", "Command"), alt<Socks>("socks", "Socks"),
                                          alt<Http>("http", "Http"));
  }
};

// Five ordered lists of algorithm names, each declared or_default, so an empty list and a missing
// field read alike.
struct SshAlgorithms {
  std::vector<std::string> kex;
  std::vector<std::string> cipher;
  std::vector<std::string> mac;
  std::vector<std::string> host_key;
  std::vector<std::string> compression;

  static constexpr auto json_record() {
    using base::json::field;
    using A = SshAlgorithms;
    return base::json::record<A>("SshAlgorithms", field("kex", &A::kex).or_default(),
                                 field("cipher", &A::cipher).or_default(), field("mac", &A::mac).or_default(),
                                 field("host_key", &A::host_key).or_default(),
                                 field("compression", &A::compression).or_default());
  }
};

enum class SshForwardKind : std::uint8_t { Local, Remote, Dynamic };

constexpr auto json_enum(SshForwardKind) {
  using base::json::EnumEntry;
  using E = SshForwardKind;
  // Like SshAuthMode, each entry has a lower-case and a capitalized spelling; a new kind must be
  // added to both the enum and this table.
  return base::json::unit_enum<E>("SshForwardKind", std::array{EnumEntry<E>{E::Local, "local", "Local"},
                                                               EnumEntry<E>{E::Remote, "remote", "Remote"},
                                                               EnumEntry<E>{E::Dynamic, "dynamic", "Dynamic"}});
}

struct SshForwardRule {
  SshForwardKind kind = SshForwardKind::Local;
  std::string bind_host;
  std::uint16_t bind_port = 0;
  std::string target_host;
  std::uint16_t target_port = 0;
  std::optional<std::string> description;

  static constexpr auto json_record() {
    using base::json::field;
    using R = SshForwardRule;
    // kind, bind_host and bind_port have no fallback, while target_host, target_port and
    // description are declared or_default and fall back to "", 0 and none.
    return base::json::record<R>("SshForwardRule", field("kind", &R::kind), field("bind_host", &R::bind_host),
                                 field("bind_port", &R::bind_port), field("target_host", &R::target_host).or_default(),
                                 field("target_port", &R::target_port).or_default(),
                                 field("description", &R::description).or_default());
  }
};

// The terminal type asked for when a connection names none: "xterm-256color".
std::string default_term();

// One SSH connection for a server to open with its own client, with the
// chain of jump hosts in front of it. The password and key passphrases are
// written to the wire in plain text but never shown in debug text.
struct NativeSshSpec {
  std::string host;
  std::uint16_t port = 0;
  std::string user;
  SshAuthMode auth_mode = SshAuthMode::Auto;
  std::vector<std::string> identity_files;
  bool agent_forward = false;
  std::optional<std::string> password;
  std::optional<std::map<std::string, std::string>> key_passphrases;
  SshProxy proxy;
  // Box is needed because NativeSshSpec is incomplete inside its own definition, so it cannot hold
  // an optional of itself by value; each jump may hold its own jump, so a spec A with jump B whose
  // jump is C is a chain ending at the spec whose jump is none.
  std::optional<base::Box<NativeSshSpec>> jump;
  std::vector<SshForwardRule> forwards;
  // None means no value was given, which is distinct from 0; the three counters are in seconds or
  // counts as their names say, each up to 4294967295.
  std::optional<std::uint32_t> keepalive_interval_s;
  std::optional<std::uint32_t> keepalive_count_max;
  std::optional<std::uint32_t> connect_timeout_s;
  SshAlgorithms algorithms;
  bool x11 = false;
  // The initializer and the or_else fallback in the table both call default_term, so a
  // default-constructed spec and one read without a term agree.
  std::string term = default_term();
  bool verify_host_keys = true;
  bool skip_banner = false;
  bool shell_integration = true;
  bool remote_clipboard_write = false;
  std::vector<std::string> login_script;
  std::optional<std::string> display_name;
  std::optional<std::string> profile_id;

  // Fallback for verify_host_keys and shell_integration, whose initializers are also true; if
  // either initializer changes, the fallback must change with it or read and built specs will
  // differ.
  static bool on_by_default() { return true; }
  // Handed to shows_with for the password and passphrase fields, so their debug text is produced
  // by these functions rather than from the values themselves.
  static void show_password(std::string& out, const std::optional<std::string>& password);
  static void show_passphrases(std::string& out, const std::optional<std::map<std::string, std::string>>& passphrases);

  static constexpr auto json_record() {
    using base::json::field;
    using S = NativeSshSpec;
    // Only host, port, user and auth_mode have no or_default or or_else; every later field falls
    // back when absent, so a minimal spec needs just those four.
    return base::json::record<S>(
        "NativeSshSpec", field("host", &S::host), field("port", &S::port), field("user", &S::user),
        field("auth_mode", &S::auth_mode), field("identity_files", &S::identity_files).or_default(),
        field("agent_forward", &S::agent_forward).or_default(),
        field("password", &S::password).or_default().shows_with(show_password),
        field("key_passphrases", &S::key_passphrases).or_default().shows_with(show_passphrases),
        field("proxy", &S::proxy).or_default(), field("jump", &S::jump).or_default(),
        field("forwards", &S::forwards).or_default(),
        field("keepalive_interval_s", &S::keepalive_interval_s).or_default(),
        field("keepalive_count_max", &S::keepalive_count_max).or_default(),
        field("connect_timeout_s", &S::connect_timeout_s).or_default(),
        field("algorithms", &S::algorithms).or_default(), field("x11", &S::x11).or_default(),
        field("term", &S::term).or_else(default_term),
        field("verify_host_keys", &S::verify_host_keys).or_else(on_by_default),
        field("skip_banner", &S::skip_banner).or_default(),
        field("shell_integration", &S::shell_integration).or_else(on_by_default),
        field("remote_clipboard_write", &S::remote_clipboard_write).or_default(),
        field("login_script", &S::login_script).or_default(), field("display_name", &S::display_name).or_default(),
        field("profile_id", &S::profile_id).or_default());
  }
};

}  // namespace orvane_core::daemon::protocol
