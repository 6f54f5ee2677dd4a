/*
 * Tests how a JSON list of SshProfile values is read through from_text, in both forms a profile
 * can take: an object keyed by field name, or a positional array. Absent fields take their
 * defaults, and an absent id takes a fresh random one. A bad enum string, or a value of the wrong
 * type for auth or credential_ref, is logged as a warning through LogCapture and replaced by its
 * default. Any other bad value rejects the whole list, and the error gives a line and a column.
 */
#include "orvane_core/core/ssh_profile.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "settings_test_support.h"

namespace orvane_core::core::ssh_profile {
namespace {

using base::json::from_text;
using config::testing::LogCapture;
using keychain::CredentialKind;
using keychain::CredentialRef;

// Marks the test failed and prints the input and the error when parsing fails. It then returns an
// empty vector, so the caller's size assertion fails instead of dereferencing an error result.
std::vector<SshProfile> read_profiles(const std::string& text) {
  auto profiles = from_text<std::vector<SshProfile>>(text);
  EXPECT_TRUE(profiles) << text << ": " << profiles.error().to_string();
  return profiles ? *profiles : std::vector<SshProfile>{};
}

TEST(SshProfile, EmptyObjectOrArrayTakesEveryAbsentValueAndAFreshId) {
  const auto profiles = read_profiles("[{}, [], {}]");
  ASSERT_EQ(profiles.size(), 3u);
  SshProfile expected;
  for (const SshProfile& p : profiles) {
    // The high nibble of byte 6 holds the UUID version, and the top two bits of byte 8 hold the
    // variant. Together they show that each fresh id is a random version 4 UUID.
    EXPECT_EQ(p.id.bytes()[6] >> 4, 4) << "version 4";
    EXPECT_EQ(p.id.bytes()[8] & 0xC0, 0x80) << "RFC 4122 variant";
    // Copying the parsed id into the default profile lets one equality check cover every other
    // field. Each of {} and [] must therefore yield exactly the default-constructed values.
    expected.id = p.id;
    EXPECT_EQ(p, expected);
  }
  EXPECT_EQ(expected.port, 22);
  EXPECT_TRUE(expected.shell_integration);
  // Different ids across the three elements show that each absent id draws a new value rather than
  // reusing one.
  EXPECT_NE(profiles[0].id, profiles[1].id);
  EXPECT_NE(profiles[0].id, profiles[2].id);

  // In array form the fields are positional: the first is the id and the second the name, and
  // omitted trailing positions take defaults such as port 22. The id is accepted as 32 bare hex
  // digits, and it prints back in lowercase hyphenated form.
  const auto kept = read_profiles(R"([["6F1C2A3B4D5E4F608A7B9C0D1E2F3A4B", "box"]])");
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].id.to_string(), "6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4b");
  EXPECT_EQ(kept[0].name, "box");
  EXPECT_EQ(kept[0].port, 22);
}

TEST(SshProfile, NestedRecordsAndLenientEnums) {
  LogCapture log;
  const auto profiles = read_profiles(R"([{
    "Port": 1, "group": null, "jump_host": "0b9e8d7c-6a5b-4c3d-9e2f-1a0b9c8d7e6f", "auth": "public-key",
    "socks_proxy": {"host": "proxy"}, "http_proxy": [],
    "forwards": [{"kind": "dynamic", "bind": ["", 1080]}, {"kind": "Dynamic"}],
    "credential_ref": {"kind": "key-passphrase", "account": "me"},
    "algorithms": {"host_key": ["ssh-rsa"], "kex": ["k"]}
  }, {"auth": "PUBLIC-KEY", "credential_ref": {"kind": 5}}, {"auth": null, "credential_ref": null}, {"auth": 3}])");
  ASSERT_EQ(profiles.size(), 4u);
  const SshProfile& p = profiles[0];
  // "Port" differs from "port" only in case, so it is not the port field. Port stays 22, and the
  // warnings below include nothing for it.
  EXPECT_EQ(p.port, 22);
  EXPECT_FALSE(p.group);
  EXPECT_EQ(p.jump_host->to_string(), "0b9e8d7c-6a5b-4c3d-9e2f-1a0b9c8d7e6f");
  // The object form also accepts a jump host id and a lowercase auth name. A proxy object with
  // only a host gets port 0, and [] gives an empty HostPort.
  EXPECT_EQ(p.auth, AuthMode::PublicKey);
  EXPECT_EQ(p.socks_proxy, (HostPort{"proxy", 0}));
  EXPECT_EQ(p.http_proxy, (HostPort{"", 0}));
  // The second forward's "Dynamic" is not a known kind, so that whole rule falls back to a default
  // ForwardRule.
  EXPECT_EQ(p.forwards, (std::vector<ForwardRule>{{ForwardKind::Dynamic, {"", 1080}, {}, ""}, {}}));
  EXPECT_EQ(p.credential_ref, (CredentialRef{CredentialKind::KeyPassphrase, "me"}));
  EXPECT_EQ(p.algorithms, (Algorithms{{"k"}, {}, {}, {}, {}}));

  // Matching of enum names is case-sensitive, so "PUBLIC-KEY" falls back to Auto. A credential_ref
  // whose kind is the integer 5 falls back to a Password ref with an empty account.
  EXPECT_EQ(profiles[1].auth, AuthMode::Auto);
  EXPECT_EQ(profiles[1].credential_ref, (CredentialRef{CredentialKind::Password, ""}));
  EXPECT_EQ(profiles[2].auth, AuthMode::Auto);
  // An explicit null credential_ref leaves it empty and logs no warning, while a null auth does
  // warn.
  EXPECT_FALSE(profiles[2].credential_ref);
  EXPECT_EQ(profiles[3].auth, AuthMode::Auto);

  const std::string modes =
      "expected one of `auto`, `gssapi`, `password`, `public-key`, `agent`, `keyboard-interactive`";
  // One warning is logged per replaced value, in the order the values appear in the text.
  EXPECT_EQ(
      log.warnings(),
      (std::vector<std::string>{
          "ignoring invalid config value \"Dynamic\": unknown variant `Dynamic`, expected one of `local`, "
          "`remote`, `dynamic`; using default",
          "ignoring invalid config value \"PUBLIC-KEY\": unknown variant `PUBLIC-KEY`, " + modes + "; using default",
          "ignoring invalid config value 5: invalid type: integer `5`, expected string or map; using default",
          "ignoring invalid config value null: invalid type: null, expected string or map; using default",
          "ignoring invalid config value 3: invalid type: integer `3`, expected string or map; using default",
      }));
}

TEST(SshProfile, OneBadValueFailsTheWholeList) {
  // Each case gives the exact error expected. The column is the position of the last character
  // read. For example, in [{"port":65536}] the value starts at column 10, and its final 6 is
  // column 14.
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {R"([{}, {"port":null}])", "invalid type: null, expected u16 at line 1 column 17"},
      {R"([{"port":"22"}])", "invalid type: string \"22\", expected u16 at line 1 column 13"},
      {R"([{"port":-1}])", "invalid value: integer `-1`, expected u16 at line 1 column 11"},
      {R"([{"port":65536}])", "invalid value: integer `65536`, expected u16 at line 1 column 14"},
      {R"([{"port":22,"port":22}])", "duplicate field `port` at line 1 column 19"},
      {R"([{"keepalive_count_max":4294967296}])",
       "invalid value: integer `4294967296`, expected u32 at line 1 column 34"},
      {R"([{"id":"not-a-uuid"}])",
       "UUID parsing failed: invalid length: expected 32 hexadecimal digits, optionally with hyphens, found 10 "
       "characters at line 1 column 19"},
      {R"([{"forwards":[{"description":null}]}])", "invalid type: null, expected a string at line 1 column 33"},
      {R"([{"forwards":[null]}])", "invalid type: null, expected struct ForwardRule at line 1 column 18"},
      {R"([{"identity_files":[null]}])", "invalid type: null, expected a string at line 1 column 24"},
      {R"([{"login_scripts":["a",1]}])", "invalid type: integer `1`, expected a string at line 1 column 24"},
      {R"([{"algorithms":null}])", "invalid type: null, expected struct Algorithms at line 1 column 19"},
      {R"([{"credential_ref":"me"}])",
       "invalid type: string \"me\", expected struct CredentialRef at line 1 column 23"},
      {R"([{"socks_proxy":5}])", "invalid type: integer `5`, expected struct HostPort at line 1 column 17"},
      {R"([["00000000000000000000000000000000","a",null,"h",22,"u",null,null,null,null,"auto",[],false,null,[],)"
       R"(null,null,null,null,false,true,false,[],false,{},null,"extra"]])",
       "trailing characters at line 1 column 156"},
      {"[5]", "invalid type: integer `5`, expected struct SshProfile at line 1 column 2"},
      {"{}", "invalid type: map, expected a sequence at line 1 column 0"},
  };
  // One bad field anywhere fails the whole call. Even in the first case, where the first profile
  // is valid, nothing is returned. The cases show the rules: port must be an unsigned 16-bit
  // integer, numeric strings are not converted, duplicate keys are refused, and a positional
  // profile with an extra element fails as trailing characters.
  for (const Case& c : cases) {
    auto profiles = from_text<std::vector<SshProfile>>(c.text);
    ASSERT_FALSE(profiles) << c.text;
    EXPECT_EQ(profiles.error().to_string(), c.error) << c.text;
  }
}

}  // namespace
}  // namespace orvane_core::core::ssh_profile
