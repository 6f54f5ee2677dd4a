/*
 * Checks how AuthPromptKind prompts are read from JSON and how AuthResponse values are written
 * back. Each table pairs an input with the exact expected outcome string. On success that string
 * is the value's debug text, and on failure it is the reader's error message, so any change to
 * field names, defaults, accepted shapes or message wording shows up as a string mismatch. Text
 * input is read through one helper that reports line and column, and generic values through
 * another that reports no position.
 */
#include "orvane_core/daemon/ssh_auth.h"

#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "support/read_errors.h"

namespace orvane_core::daemon::protocol {
namespace {

// Both turn JSON text into one outcome string; prompt reads the text directly, while
// prompt_from_value goes by way of a generic value, so the same input can give differently worded
// errors.
constexpr auto prompt = orvane_core::testing::text_read_outcome<AuthPromptKind>;
constexpr auto prompt_from_value = orvane_core::testing::value_read_outcome<AuthPromptKind>;
using base::json::debug_text;
using base::json::from_text;
using base::json::from_value;
using base::json::parse;
using base::json::to_text;

// One table row: the input JSON and the exact outcome string it must produce.
struct AuthCase {
  const char* json;
  const char* expected;  // debug text, or the error message
};

TEST(SshAuth, ReadsEveryPromptKind) {
  // Every variant reads both as a map of named fields in any order and as a positional array, and
  // nested KiPrompt entries do the same. Unknown keys such as extra and x are skipped. Trailing
  // optional members may be left out, so KeyPassphrase with two elements gets rejected false and
  // HostKeyUnknown with four gets previously_known_as None. Ports 0 and 65535, the u16 limits,
  // both read.
  const AuthCase cases[] = {
      {R"({"Password":{"user":"u","host":"h"}})", R"(Password { user: "u", host: "h" })"},
      {R"({"Password":["u","h"]})", R"(Password { user: "u", host: "h" })"},
      {R"({"KeyPassphrase":{"key_path":"/k","comment":"c"}})",
       R"(KeyPassphrase { key_path: "/k", comment: "c", rejected: false })"},
      {R"({"KeyPassphrase":{"rejected":true,"comment":"c","key_path":"/k","extra":{"x":[]}}})",
       R"(KeyPassphrase { key_path: "/k", comment: "c", rejected: true })"},
      {R"({"KeyPassphrase":["/k","c"]})", R"(KeyPassphrase { key_path: "/k", comment: "c", rejected: false })"},
      {R"({"KeyboardInteractive":{"name":"n","instructions":"i","prompts":[]}})",
       R"(KeyboardInteractive { name: "n", instructions: "i", prompts: [], stored_rejected: false })"},
      {R"({"KeyboardInteractive":["","Answer:\n",[{"text":"Code: ","echo":false,"x":1},["PIN",true]],true]})",
       R"(KeyboardInteractive { name: "", instructions: "Answer:\n", prompts: [KiPrompt { text: "Code: ", )"
       R"(echo: false }, KiPrompt { text: "PIN", echo: true }], stored_rejected: true })"},
      {R"({"HostKeyUnknown":{"host":"h","port":65535,"algorithm":"ssh-ed25519","fingerprint_sha256":"SHA256:x"}})",
       R"(HostKeyUnknown { host: "h", port: 65535, algorithm: "ssh-ed25519", fingerprint_sha256: "SHA256:x", )"
       R"(previously_known_as: None })"},
      {R"({"HostKeyUnknown":{"host":"h","port":0,"algorithm":"a","fingerprint_sha256":"f","previously_known_as":null}})",
       R"(HostKeyUnknown { host: "h", port: 0, algorithm: "a", fingerprint_sha256: "f", previously_known_as: None })"},
      {R"({"HostKeyUnknown":["h",22,"a","f","other"]})",
       R"(HostKeyUnknown { host: "h", port: 22, algorithm: "a", fingerprint_sha256: "f", )"
       R"(previously_known_as: Some("other") })"},
      {R"({"HostKeyUnknown":["h",22,"a","f"]})",
       R"(HostKeyUnknown { host: "h", port: 22, algorithm: "a", fingerprint_sha256: "f", previously_known_as: None })"},
      {R"({"HostKeyChanged":{"host":"h","port":22,"algorithm":"a","fingerprint_sha256":"f","old_fingerprint_sha256":"o"}})",
       R"(HostKeyChanged { host: "h", port: 22, algorithm: "a", fingerprint_sha256: "f", old_fingerprint_sha256: "o" })"},
      {R"({"Banner":{"text":"Welcome \"in\"\r\n"}})", R"(Banner { text: "Welcome \"in\"\r\n" })"},
      {R"({"Banner":["t"]})", R"(Banner { text: "t" })"},
  };
  // Streaming c.json names the failing row, since the table has no other label.
  for (const auto& c : cases) EXPECT_EQ(prompt(c.json), c.expected) << c.json;
}

TEST(SshAuth, MessagesFromText) {
  // Text errors give the column of the last character consumed: in the port 65536 case the number
  // ends at column 42, and -1 ends at column 39. Duplicate keys, null in place of a bool or list,
  // lowercase variant names and a bare "Banner" string are all rejected. A short array reports the
  // full member count, while an over-long one fails at the first extra element as trailing
  // characters. A map with a second variant key, or no key at all, fails where the closing brace
  // was expected.
  const AuthCase cases[] = {
      {R"({"KeyPassphrase":{"key_path":"/k","comment":"c","rejected":null}})",
       "invalid type: null, expected a boolean at line 1 column 63"},
      {R"({"KeyboardInteractive":{"name":"n","instructions":"i"}})", "missing field `prompts` at line 1 column 54"},
      {R"({"KeyboardInteractive":{"name":"n","instructions":"i","prompts":{}}})",
       "invalid type: map, expected a sequence at line 1 column 64"},
      {R"({"KeyboardInteractive":{"name":"n","instructions":"i","prompts":[{"text":"q"}]}})",
       "missing field `echo` at line 1 column 77"},
      {R"({"KeyboardInteractive":{"name":"n","instructions":"i","prompts":[["q"]]}})",
       "invalid length 1, expected struct KiPrompt with 2 elements at line 1 column 70"},
      {R"({"KeyboardInteractive":{"name":"n","instructions":"i","prompts":[{"text":"q","echo":true,"echo":true}]}})",
       "duplicate field `echo` at line 1 column 96"},
      {R"({"KeyboardInteractive":{"name":"n","instructions":"i","prompts":["q"]}})",
       "invalid type: string \"q\", expected struct KiPrompt at line 1 column 68"},
      {R"({"HostKeyChanged":{"host":"h","port":22,"algorithm":"a","fingerprint_sha256":"f"}})",
       "missing field `old_fingerprint_sha256` at line 1 column 81"},
      {R"({"HostKeyUnknown":{"host":"h","port":65536,"algorithm":"a","fingerprint_sha256":"f"}})",
       "invalid value: integer `65536`, expected u16 at line 1 column 42"},
      {R"({"HostKeyUnknown":{"host":"h","port":-1,"algorithm":"a","fingerprint_sha256":"f"}})",
       "invalid value: integer `-1`, expected u16 at line 1 column 39"},
      {R"({"Password":{"user":"u","user":"v","host":"h"}})", "duplicate field `user` at line 1 column 31"},
      {R"({"password":{"user":"u","host":"h"}})",
       "unknown variant `password`, expected one of `Password`, `KeyPassphrase`, `KeyboardInteractive`, "
       "`HostKeyUnknown`, `HostKeyChanged`, `Banner` at line 1 column 11"},
      {R"("banner")",
       "unknown variant `banner`, expected one of `Password`, `KeyPassphrase`, `KeyboardInteractive`, "
       "`HostKeyUnknown`, `HostKeyChanged`, `Banner` at line 1 column 8"},
      {R"("Banner")", "invalid type: unit variant, expected struct variant at line 1 column 8"},
      {R"({"Password":"u"})",
       "invalid type: string \"u\", expected struct variant AuthPromptKind::Password at line 1 column 15"},
      {R"({"Banner":null})", "invalid type: null, expected struct variant AuthPromptKind::Banner at line 1 column 14"},
      {R"({"Password":["u"]})",
       "invalid length 1, expected struct variant AuthPromptKind::Password with 2 elements at line 1 column 17"},
      {R"({"KeyPassphrase":["/k"]})",
       "invalid length 1, expected struct variant AuthPromptKind::KeyPassphrase with 3 elements at line 1 column 23"},
      {R"({"KeyboardInteractive":["n","i"]})",
       "invalid length 2, expected struct variant AuthPromptKind::KeyboardInteractive with 4 elements "
       "at line 1 column 32"},
      {R"({"HostKeyUnknown":["h",22,"a"]})",
       "invalid length 3, expected struct variant AuthPromptKind::HostKeyUnknown with 5 elements at line 1 column 30"},
      {R"({"HostKeyChanged":["h",22,"a","f"]})",
       "invalid length 4, expected struct variant AuthPromptKind::HostKeyChanged with 5 elements at line 1 column 34"},
      {R"({"Banner":[]})",
       "invalid length 0, expected struct variant AuthPromptKind::Banner with 1 element at line 1 column 12"},
      {R"({"Banner":["t","u"]})", "trailing characters at line 1 column 16"},
      {R"({"Banner":{"text":"t"},"Password":["u","h"]})", "expected value at line 1 column 22"},
      {R"({})", "expected value at line 1 column 2"},
  };
  for (const auto& c : cases) EXPECT_EQ(prompt(c.json), c.expected) << c.json;
}

TEST(SshAuth, MessagesFromGenericValue) {
  // The same rules apply on the generic value path, but messages carry no position. A two-key map
  // is reported as such instead of failing at a column, and an over-long array reports its length
  // rather than trailing characters. A top-level array is rejected because a variant must be a
  // string or a single-key map.
  const AuthCase cases[] = {
      {R"({"Banner":["t"]})", R"(Banner { text: "t" })"},
      {R"("Banner")", "invalid type: unit variant, expected struct variant"},
      {R"({"Banner":{"text":"t"},"Password":["u","h"]})", "invalid value: map, expected map with a single key"},
      {R"({"KeyPassphrase":["/k"]})",
       "invalid length 1, expected struct variant AuthPromptKind::KeyPassphrase with 3 elements"},
      {R"({"Banner":["t","u"]})", "invalid length 2, expected fewer elements in array"},
      {"[]", "invalid type: sequence, expected string or map"},
  };
  for (const auto& c : cases) EXPECT_EQ(prompt_from_value(c.json), c.expected) << c.json;
}

TEST(SshAuth, WritesResponses) {
  // Each response variant paired with its exact written text.
  struct WriteCase {
    AuthResponse response;
    const char* json;
  } cases[] = {
      {{AuthResponse::Secret{"p\"w\\"}}, R"({"Secret":"p\"w\\"})"},
      {{AuthResponse::Secret{""}}, R"({"Secret":""})"},
      {{AuthResponse::Secrets{}}, R"({"Secrets":[]})"},
      {{AuthResponse::Secrets{{"123456", "\n"}}}, R"({"Secrets":["123456","\n"]})"},
      {{AuthResponse::HostKeyDecision{true, false}}, R"({"HostKeyDecision":{"accept":true,"remember":false}})"},
      {{AuthResponse::HostKeyDecision{false, true}}, R"({"HostKeyDecision":{"accept":false,"remember":true}})"},
      {{AuthResponse::Cancelled{}}, R"("Cancelled")"},
  };
  // Output is compact with no spaces. The unit variant Cancelled is a bare string, other variants
  // wrap their payload under the variant name, and quotes and backslashes inside strings are
  // escaped. Writing is expected to succeed for every row, so the result is dereferenced directly.
  for (const auto& c : cases) EXPECT_EQ(*to_text(c.response), c.json);
}

}  // namespace
}  // namespace orvane_core::daemon::protocol
