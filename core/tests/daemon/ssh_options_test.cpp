/*
 * Checks how the SSH connection options (auth mode, forward kind, proxy, algorithm lists and
 * forwarding rules) are read from JSON and written back. Read cases go through a table of function
 * pointers, so one loop can mix readers for different types, each yielding debug text or an error
 * message. Write cases compare the writer's compact output. A final test confirms that written
 * text reads back and rewrites identically. Text readers report line and column, while
 * generic-value readers apply the same rules without positions.
 */
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "orvane_core/daemon/ssh.h"
#include "support/read_errors.h"

namespace orvane_core::daemon::protocol {
namespace {

using orvane_core::testing::text_read_outcome;
using orvane_core::testing::value_read_outcome;
using base::json::debug_text;
using base::json::from_text;
using base::json::from_value;
using base::json::parse;
using base::json::to_text;

struct OptionsCase {
  // A plain function pointer, so text_read_outcome and value_read_outcome instantiations for any
  // option type fit in one table.
  std::string (*read)(std::string_view);
  const char* json;
  const char* expected;  // debug text, or the error message
};

TEST(SshOptions, EnumerationsFromText) {
  // Mode names are lower kebab-case and matched exactly, so Auto, KeyboardInteractive and
  // public_key are all unknown. A mode may also come as a single-key map whose value is null; any
  // other value there fails as not a unit, and a second key fails right after the first value.
  // null, [] and {} are read as no value at all.
  constexpr auto mode = text_read_outcome<SshAuthMode>;
  // Forward kinds follow the same naming, so Local with a capital is unknown, reported at column 7
  // where the string closes.
  constexpr auto forward = text_read_outcome<SshForwardKind>;
  // SshProxy mixes variant shapes: none is a unit variant, command wraps one string, and socks and
  // http are struct variants taking a map in any order or a positional array. Using the wrong
  // shape, such as a bare "socks", a bare "command" or a string for http, names the expected
  // shape. Unknown keys like user are skipped, and the Http debug text shows only host and port.
  constexpr auto proxy = text_read_outcome<SshProxy>;
  const OptionsCase cases[] = {
      {mode, R"("auto")", "Auto"},
      {mode, R"("gssapi")", "Gssapi"},
      {mode, R"("password")", "Password"},
      {mode, R"("public-key")", "PublicKey"},
      {mode, R"("agent")", "Agent"},
      {mode, R"("keyboard-interactive")", "KeyboardInteractive"},
      {mode, R"({"password": null})", "Password"},
      {mode, R"("KeyboardInteractive")",
       "unknown variant `KeyboardInteractive`, expected one of `auto`, `gssapi`, `password`, `public-key`, `agent`, "
       "`keyboard-interactive` at line 1 column 21"},
      {mode, R"("Auto")",
       "unknown variant `Auto`, expected one of `auto`, `gssapi`, `password`, `public-key`, `agent`, "
       "`keyboard-interactive` at line 1 column 6"},
      {mode, R"("public_key")",
       "unknown variant `public_key`, expected one of `auto`, `gssapi`, `password`, `public-key`, `agent`, "
       "`keyboard-interactive` at line 1 column 12"},
      {mode, R"({"password": 1})", "invalid type: integer `1`, expected unit at line 1 column 14"},
      {mode, R"({"password": null, "agent": null})", "expected value at line 1 column 17"},
      {mode, R"({})", "expected value at line 1 column 2"},
      {mode, "null", "expected value at line 1 column 1"},
      {mode, "[]", "expected value at line 1 column 1"},
      {forward, R"("local")", "Local"},
      {forward, R"("remote")", "Remote"},
      {forward, R"({"dynamic":null})", "Dynamic"},
      {forward, R"("Local")",
       "unknown variant `Local`, expected one of `local`, `remote`, `dynamic` at line 1 column 7"},
      {proxy, R"("none")", "None"},
      {proxy, R"({"none": null})", "None"},
      {proxy, R"({"command": "ssh -W %h:%p bastion"})", R"(Command("ssh -W %h:%p bastion"))"},
      {proxy, R"({"socks": {"host": "h", "port": 1080}})", R"(Socks { host: "h", port: 1080 })"},
      {proxy, R"({"socks": {"port": 1080, "host": "h"}})", R"(Socks { host: "h", port: 1080 })"},
      {proxy, R"({"socks": ["h", 1080]})", R"(Socks { host: "h", port: 1080 })"},
      {proxy, R"({"http": {"host": "h", "port": 3128, "user": "x"}})", R"(Http { host: "h", port: 3128 })"},
      {proxy, "null", "expected value at line 1 column 1"},
      {proxy, R"("socks")", "invalid type: unit variant, expected struct variant at line 1 column 7"},
      {proxy, R"("command")", "invalid type: unit variant, expected newtype variant at line 1 column 9"},
      {proxy, R"({"command": null})", "invalid type: null, expected a string at line 1 column 16"},
      {proxy, R"({"socks": {"host": "h"}})", "missing field `port` at line 1 column 23"},
      {proxy, R"({"socks": {}})", "missing field `host` at line 1 column 12"},
      {proxy, R"({"socks": ["h"]})",
       "invalid length 1, expected struct variant SshProxy::Socks with 2 elements at line 1 column 15"},
      {proxy, R"({"socks": ["h", 1080, 1]})", "trailing characters at line 1 column 23"},
      {proxy, R"({"http": "h"})",
       "invalid type: string \"h\", expected struct variant SshProxy::Http at line 1 column 12"},
      {proxy, R"({"http": {"host": "h", "port": 65536}})",
       "invalid value: integer `65536`, expected u16 at line 1 column 36"},
      {proxy, R"({"Socks": ["h", 1080]})",
       "unknown variant `Socks`, expected one of `none`, `command`, `socks`, `http` at line 1 column 8"},
  };
  // Each row carries its own reader, so c.read dispatches to the type that row tests.
  for (const auto& c : cases) EXPECT_EQ(c.read(c.json), c.expected) << c.json;
}

TEST(SshOptions, RecordsFromText) {
  // SshAlgorithms has five lists that all default to empty, so {} and [] both read as
  // no_algorithms, and the unknown key hostkey is skipped rather than read as host_key. The array
  // form is positional in kex, cipher, mac, host_key, compression order, and a sixth element fails
  // as trailing characters. An explicit null for a list is rejected instead of being taken as
  // empty.
  constexpr auto algorithms = text_read_outcome<SshAlgorithms>;
  // SshForwardRule requires kind, bind_host and bind_port; target_host, target_port and
  // description default to empty, 0 and None. Its array form therefore takes three to six
  // elements, though a short array reports the full count of 6. Ports are strict u16, so -1,
  // 65536, the string "22" and 22.0 all fail. A null kind fails as no value at column 10, where
  // the null begins.
  constexpr auto rule = text_read_outcome<SshForwardRule>;
  // Debug text of a fully defaulted SshAlgorithms, shared by the inputs that should read as empty.
  constexpr const char* no_algorithms = "SshAlgorithms { kex: [], cipher: [], mac: [], host_key: [], compression: [] }";
  const OptionsCase cases[] = {
      {algorithms, "{}", no_algorithms},
      {algorithms, "[]", no_algorithms},
      {algorithms, R"({"hostkey": ["x"]})", no_algorithms},
      {algorithms, R"([["curve25519-sha256"], ["aes256-gcm@openssh.com", "chacha20-poly1305@openssh.com"]])",
       R"(SshAlgorithms { kex: ["curve25519-sha256"], cipher: ["aes256-gcm@openssh.com", "chacha20-poly1305@openssh.com"], mac: [], host_key: [], compression: [] })"},
      {algorithms, R"({"compression": ["zlib"], "host_key": ["ssh-ed25519"]})",
       R"(SshAlgorithms { kex: [], cipher: [], mac: [], host_key: ["ssh-ed25519"], compression: ["zlib"] })"},
      {algorithms, R"({"kex": null})", "invalid type: null, expected a sequence at line 1 column 12"},
      {algorithms, R"({"kex": [], "kex": []})", "duplicate field `kex` at line 1 column 19"},
      {algorithms, R"({"kex": ["a", 1]})", "invalid type: integer `1`, expected a string at line 1 column 15"},
      {algorithms, "[[], [], [], [], [], []]", "trailing characters at line 1 column 22"},
      {algorithms, R"("kex")", "invalid type: string \"kex\", expected struct SshAlgorithms at line 1 column 5"},
      {rule, R"({"kind": "dynamic", "bind_host": "h", "bind_port": 1080})",
       R"(SshForwardRule { kind: Dynamic, bind_host: "h", bind_port: 1080, target_host: "", target_port: 0, description: None })"},
      {rule, R"(["local", "h", 8080])",
       R"(SshForwardRule { kind: Local, bind_host: "h", bind_port: 8080, target_host: "", target_port: 0, description: None })"},
      {rule, R"(["remote", "0.0.0.0", 0, "db", 65535, "tunnel"])",
       R"(SshForwardRule { kind: Remote, bind_host: "0.0.0.0", bind_port: 0, target_host: "db", target_port: 65535, description: Some("tunnel") })"},
      {rule, R"({"description": null, "comment": "x", "bind_port": 65535, "bind_host": "h", "kind": "local"})",
       R"(SshForwardRule { kind: Local, bind_host: "h", bind_port: 65535, target_host: "", target_port: 0, description: None })"},
      {rule, R"(["local", "h"])",
       "invalid length 2, expected struct SshForwardRule with 6 elements at line 1 column 14"},
      {rule, R"(["local", "h", 1, "t", 2, null, 3])", "trailing characters at line 1 column 33"},
      {rule, R"({"bind_host": "h"})", "missing field `kind` at line 1 column 18"},
      {rule, R"({"kind": "local"})", "missing field `bind_host` at line 1 column 17"},
      {rule, R"({"kind": "local", "bind_host": "h", "bind_port": 65536})",
       "invalid value: integer `65536`, expected u16 at line 1 column 54"},
      {rule, R"({"kind": "local", "bind_host": "h", "bind_port": -1})",
       "invalid value: integer `-1`, expected u16 at line 1 column 51"},
      {rule, R"({"kind": "local", "bind_host": "h", "bind_port": "22"})",
       "invalid type: string \"22\", expected u16 at line 1 column 53"},
      {rule, R"({"kind": "local", "bind_host": "h", "bind_port": 22.0})",
       "invalid type: floating point `22.0`, expected u16 at line 1 column 53"},
      {rule, R"({"kind": "local", "bind_host": "h", "bind_port": 1, "target_host": null})",
       "invalid type: null, expected a string at line 1 column 71"},
      {rule, R"({"kind": "local", "kind": "remote", "bind_host": "h", "bind_port": 1})",
       "duplicate field `kind` at line 1 column 26"},
      {rule, R"({"kind": null, "bind_host": "h", "bind_port": 1})", "expected value at line 1 column 10"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.read(c.json), c.expected) << c.json;
}

// The generic value is read by the same rules, in that reader's own words and
// without places.
TEST(SshOptions, FromGenericValue) {
  // A bare integer mode fails as neither string nor map. The seven-element SshForwardRule row
  // shows the wording difference from text reading: length 7 instead of trailing characters at
  // column 33.
  const OptionsCase cases[] = {
      {value_read_outcome<SshAuthMode>, R"({"password": null})", "Password"},
      {value_read_outcome<SshAuthMode>, R"({"password": null, "agent": null})",
       "invalid value: map, expected map with a single key"},
      {value_read_outcome<SshAuthMode>, "3", "invalid type: integer `3`, expected string or map"},
      {value_read_outcome<SshAuthMode>, R"("Auto")",
       "unknown variant `Auto`, expected one of `auto`, `gssapi`, `password`, `public-key`, `agent`, "
       "`keyboard-interactive`"},
      {value_read_outcome<SshProxy>, R"({"socks": ["h", 1080]})", R"(Socks { host: "h", port: 1080 })"},
      {value_read_outcome<SshProxy>, R"({"socks": {}})", "missing field `host`"},
      {value_read_outcome<SshProxy>, R"({"http": "h"})",
       "invalid type: string \"h\", expected struct variant SshProxy::Http"},
      {value_read_outcome<SshAlgorithms>, R"({"mac": ["hmac-sha2-256"]})",
       R"(SshAlgorithms { kex: [], cipher: [], mac: ["hmac-sha2-256"], host_key: [], compression: [] })"},
      {value_read_outcome<SshForwardRule>, R"(["local", "h"])",
       "invalid length 2, expected struct SshForwardRule with 6 elements"},
      {value_read_outcome<SshForwardRule>, R"(["local", "h", 1, "t", 2, null, 3])",
       "invalid length 7, expected fewer elements in array"},
      {value_read_outcome<SshForwardRule>, R"({"kind": "local", "bind_host": "h", "bind_port": 65536})",
       "invalid value: integer `65536`, expected u16"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.read(c.json), c.expected) << c.json;
}

TEST(SshOptions, Writes) {
  // Each row holds text already written, so every writer call runs while the table is built.
  struct WriteCase {
    std::string written;
    const char* json;
  } cases[] = {
      {*to_text(SshAuthMode::PublicKey), R"("public-key")"},
      {*to_text(SshAuthMode::KeyboardInteractive), R"("keyboard-interactive")"},
      {*to_text(SshForwardKind::Dynamic), R"("dynamic")"},
      {*to_text(SshProxy{}), R"("none")"},
      {*to_text(SshProxy{SshProxy::Command{"nc \"%h\" %p"}}), R"({"command":"nc \"%h\" %p"})"},
      {*to_text(SshProxy{SshProxy::Socks{"h", 1080}}), R"({"socks":{"host":"h","port":1080}})"},
      {*to_text(SshProxy{SshProxy::Http{"h", 3128}}), R"({"http":{"host":"h","port":3128}})"},
      {*to_text(SshAlgorithms{}), R"({"kex":[],"cipher":[],"mac":[],"host_key":[],"compression":[]})"},
      {*to_text(SshAlgorithms{{"a"}, {}, {"m1", "m2"}, {}, {"none"}}),
       R"({"kex":["a"],"cipher":[],"mac":["m1","m2"],"host_key":[],"compression":["none"]})"},
      {*to_text(SshForwardRule{SshForwardKind::Dynamic, "h", 1080, "", 0, std::nullopt}),
       R"({"kind":"dynamic","bind_host":"h","bind_port":1080,"target_host":"","target_port":0,"description":null})"},
      {*to_text(std::vector<SshForwardRule>{{SshForwardKind::Local, "::1", 8080, "web", 80, "a\\b"},
                                            {SshForwardKind::Remote, "", 0, "", 0, ""}}),
       R"([{"kind":"local","bind_host":"::1","bind_port":8080,"target_host":"web","target_port":80,"description":"a\\b"},)"
       R"({"kind":"remote","bind_host":"","bind_port":0,"target_host":"","target_port":0,"description":""}])"},
      {*to_text(std::vector<SshForwardRule>{}), "[]"},
  };
  // Enums write as their kebab-case names, and a default SshProxy writes as none. Struct members
  // always appear in declaration order, including empty lists and default target fields. A
  // description of None writes null, while an empty description writes an empty string.
  for (const auto& c : cases) EXPECT_EQ(c.written, c.json);
}

TEST(SshOptions, WrittenTextReadsBackTheSame) {
  // Compact text in declared field order must read and rewrite byte for byte, including the
  // escaped quote in description and a null description.
  const char* texts[] = {
      R"({"kind":"local","bind_host":"::1","bind_port":8080,"target_host":"web","target_port":80,"description":"a\"b"})",
      R"({"kind":"dynamic","bind_host":"","bind_port":0,"target_host":"","target_port":0,"description":null})",
  };
  for (const char* text : texts) {
    auto rule = from_text<SshForwardRule>(text);
    // ASSERT ends the test here, so a failed read is never dereferenced, and the reader's error
    // text is printed instead.
    ASSERT_TRUE(rule) << rule.error().to_string();
    EXPECT_EQ(*to_text(*rule), text);
  }
  // Unit, newtype and struct proxy variants each come back as the same text, including port 0.
  for (const char* text : {R"("none")", R"({"command":"x"})", R"({"socks":{"host":"h","port":0}})"}) {
    auto proxy = from_text<SshProxy>(text);
    ASSERT_TRUE(proxy) << proxy.error().to_string();
    EXPECT_EQ(*to_text(*proxy), text);
  }
}

}  // namespace
}  // namespace orvane_core::daemon::protocol
