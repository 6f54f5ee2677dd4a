/*
 * Tests reading the daemon's SSH status types from JSON: the connection phase, test reports,
 * known-host entries, managed forwards and loopback forwards. It also tests writing KnownHostId.
 * Each table row runs one reader over a JSON text and compares its outcome with one expected
 * string: debug text on success, the error message on failure. So a table mixes accepted and
 * rejected inputs. Unit variants are read from a bare string or a single-key map with null.
 * Data-carrying variants are read from a map or a positional array. The text reader reports line
 * and column; the generic Value reader does not, and it words some failures differently.
 */
#include "orvane_core/daemon/ssh_status.h"

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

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

// read is any function from JSON text to an outcome string, so rows for different types share one
// table type.
struct StatusCase {
  std::string (*read)(std::string_view);
  const char* json;
  const char* expected;  // debug text, or the error message
};

// Short names for the text readers, one per type under test.
constexpr auto phase = text_read_outcome<SshPhase>;
constexpr auto test_report = text_read_outcome<SshTestReport>;
constexpr auto known_hosts = text_read_outcome<std::vector<KnownHostEntry>>;
constexpr auto forwards = text_read_outcome<std::vector<ManagedForward>>;
constexpr auto loopback = text_read_outcome<LoopbackForward>;

TEST(SshStatus, Phases) {
  // Variant names are case-sensitive, and whitespace around the value is allowed. Failed needs its
  // reason, given as a map or a one-element array, and extra keys such as code are dropped. A bare
  // "Failed" is refused because the variant carries data. A map naming two variants fails at
  // column 17, the end of the first variant's null.
  const StatusCase cases[] = {
      {phase, R"("Connecting")", "Connecting"},
      {phase, R"("Authenticating")", "Authenticating"},
      {phase, R"( "Connected" )", "Connected"},
      {phase, R"({"Connected":null})", "Connected"},
      {phase, R"({"Failed":{"reason":"x"}})", R"(Failed { reason: "x" })"},
      {phase, R"({"Failed":["x"]})", R"(Failed { reason: "x" })"},
      {phase, R"({"Failed":{"reason":"auth \"denied\"","code":5}})", R"(Failed { reason: "auth \"denied\"" })"},
      {phase, R"("connected")",
       "unknown variant `connected`, expected one of `Connecting`, `Authenticating`, `Connected`, `Failed` "
       "at line 1 column 11"},
      {phase, R"("Failed")", "invalid type: unit variant, expected struct variant at line 1 column 8"},
      {phase, R"({"Failed":{}})", "missing field `reason` at line 1 column 12"},
      {phase, R"({"Failed":{"reason":null}})", "invalid type: null, expected a string at line 1 column 24"},
      {phase, R"({"Failed":[]})",
       "invalid length 0, expected struct variant SshPhase::Failed with 1 element at line 1 column 12"},
      {phase, R"({"Failed":{"reason":"a","reason":"b"}})", "duplicate field `reason` at line 1 column 33"},
      {phase, R"({"Connected":1})", "invalid type: integer `1`, expected unit at line 1 column 14"},
      {phase, R"({"Connected":null,"Connecting":null})", "expected value at line 1 column 17"},
      {phase, R"("Connected" "Connecting")", "trailing characters at line 1 column 13"},
      {phase, "null", "expected value at line 1 column 1"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.read(c.json), c.expected) << c.json;
}

TEST(SshStatus, TestReports) {
  // elapsed_ms is a u32, so 4294967295 reads, while 4294967296, -1 and 1.5 fail. NeedsInput takes
  // its fields in any order in map form, or as [need, elapsed_ms] in array form, and each need
  // name must match exactly. Every SshTestReport variant carries data, so none may be a bare
  // string, and Authenticated with null is refused.
  const StatusCase cases[] = {
      {test_report, R"({"Authenticated":{"elapsed_ms":4294967295}})", "Authenticated { elapsed_ms: 4294967295 }"},
      {test_report, R"({"NeedsInput":{"need":"HostKeyDecision","elapsed_ms":12}})",
       "NeedsInput { need: HostKeyDecision, elapsed_ms: 12 }"},
      {test_report, R"({"NeedsInput":{"elapsed_ms":15,"need":"Password"}})",
       "NeedsInput { need: Password, elapsed_ms: 15 }"},
      {test_report, R"({"NeedsInput":["KeyPassphrase",0]})", "NeedsInput { need: KeyPassphrase, elapsed_ms: 0 }"},
      {test_report, R"({"NeedsInput":["KeyboardInteractive",1]})",
       "NeedsInput { need: KeyboardInteractive, elapsed_ms: 1 }"},
      {test_report, R"({"NeedsInput":["HostKeyChanged",2]})", "NeedsInput { need: HostKeyChanged, elapsed_ms: 2 }"},
      {test_report, R"({"Failed":{"reason":"r"}})", R"(Failed { reason: "r" })"},
      {test_report, R"({"Authenticated":{"elapsed_ms":4294967296}})",
       "invalid value: integer `4294967296`, expected u32 at line 1 column 41"},
      {test_report, R"({"Authenticated":{"elapsed_ms":-1}})",
       "invalid value: integer `-1`, expected u32 at line 1 column 33"},
      {test_report, R"({"Authenticated":{"elapsed_ms":1.5}})",
       "invalid type: floating point `1.5`, expected u32 at line 1 column 34"},
      {test_report, R"({"Authenticated":null})",
       "invalid type: null, expected struct variant SshTestReport::Authenticated at line 1 column 21"},
      {test_report, R"({"NeedsInput":{"elapsed_ms":12}})", "missing field `need` at line 1 column 31"},
      {test_report, R"({"NeedsInput":{}})", "missing field `need` at line 1 column 16"},
      {test_report, R"({"NeedsInput":{"need":"Password"}})", "missing field `elapsed_ms` at line 1 column 33"},
      {test_report, R"({"NeedsInput":{"need":"password","elapsed_ms":1}})",
       "unknown variant `password`, expected one of `Password`, `KeyPassphrase`, `KeyboardInteractive`, "
       "`HostKeyDecision`, `HostKeyChanged` at line 1 column 32"},
      {test_report, R"({"NeedsInput":["Password"]})",
       "invalid length 1, expected struct variant SshTestReport::NeedsInput with 2 elements at line 1 column 26"},
      {test_report, R"({"Authenticated":[]})",
       "invalid length 0, expected struct variant SshTestReport::Authenticated with 1 element at line 1 column 19"},
      {test_report, R"({"Failed":[]})",
       "invalid length 0, expected struct variant SshTestReport::Failed with 1 element at line 1 column 12"},
      {test_report, R"({"Failed":"r"})",
       "invalid type: string \"r\", expected struct variant SshTestReport::Failed at line 1 column 13"},
      {test_report, R"("Authenticated")", "invalid type: unit variant, expected struct variant at line 1 column 15"},
      {test_report, R"("NeedsInput")", "invalid type: unit variant, expected struct variant at line 1 column 12"},
      {test_report, R"({"Passed":{}})",
       "unknown variant `Passed`, expected one of `Authenticated`, `NeedsInput`, `Failed` at line 1 column 9"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.read(c.json), c.expected) << c.json;
}

TEST(SshStatus, KnownHosts) {
  // This is the expected outcome for the five accepted forms below, which differ only in shape.
  // The marker may be missing, null or given. The id may be a map in any key order or a positional
  // array. Unknown keys such as comment are ignored.
  constexpr const char* entry = R"([KnownHostEntry { host: "h", marker: None, key_type: "t", fingerprint_sha256: "f", )"
                                R"(id: KnownHostId { host: "h", key_type: "t", keyblob: "k" } }])";
  // A positional entry needs exactly five elements and its id exactly three, and a sixth element
  // is "trailing characters". The reader is for a list, so a bare object or null is refused.
  const StatusCase cases[] = {
      {known_hosts, "[]", "[]"},
      {known_hosts,
       R"([{"host":"h","key_type":"t","fingerprint_sha256":"f","id":{"host":"h","key_type":"t","keyblob":"k"}}])",
       entry},
      {known_hosts,
       R"([{"host":"h","marker":null,"key_type":"t","fingerprint_sha256":"f","id":["h","t","k"],"comment":"x"}])",
       entry},
      {known_hosts, R"([["h",null,"t","f",["h","t","k"]]])", entry},
      {known_hosts, R"([["h","@revoked","t","f",{"keyblob":"k","key_type":"t","host":"h"}]])",
       R"([KnownHostEntry { host: "h", marker: Some("@revoked"), key_type: "t", fingerprint_sha256: "f", )"
       R"(id: KnownHostId { host: "h", key_type: "t", keyblob: "k" } }])"},
      {known_hosts, R"([{"host":"h","key_type":"t"}])", "missing field `fingerprint_sha256` at line 1 column 28"},
      {known_hosts, R"([{"host":"h","key_type":"t","fingerprint_sha256":"f","id":{"host":"h","key_type":"t"}}])",
       "missing field `keyblob` at line 1 column 85"},
      {known_hosts, R"([["h"]])",
       "invalid length 1, expected struct KnownHostEntry with 5 elements at line 1 column 6"},
      {known_hosts, R"([["h",null,"t","f"]])",
       "invalid length 4, expected struct KnownHostEntry with 5 elements at line 1 column 19"},
      {known_hosts, R"([["h",null,"t","f",["h","t"]]])",
       "invalid length 2, expected struct KnownHostId with 3 elements at line 1 column 28"},
      {known_hosts, R"([["h",null,"t","f",["h","t","k"],1]])", "trailing characters at line 1 column 34"},
      {known_hosts, R"(["h"])", "invalid type: string \"h\", expected struct KnownHostEntry at line 1 column 4"},
      {known_hosts, R"([["h",null,"t","f","id"]])",
       "invalid type: string \"id\", expected struct KnownHostId at line 1 column 23"},
      {known_hosts, R"([{"host":"h","host":"h"}])", "duplicate field `host` at line 1 column 20"},
      {known_hosts, R"([["h",null,"t",null,["h","t","k"]]])",
       "invalid type: null, expected a string at line 1 column 19"},
      {known_hosts, "{}", "invalid type: map, expected a sequence at line 1 column 0"},
      {known_hosts, "null", "invalid type: null, expected a sequence at line 1 column 4"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.read(c.json), c.expected) << c.json;
}

TEST(SshStatus, ManagedForwards) {
  // In map form, a missing target_host, target_port and description default to "", 0 and None.
  constexpr const char* minimal =
      R"([ManagedForward { id: 1, pane_id: 2, kind: Local, bind_host: "h", bind_port: 80, target_host: "", )"
      R"(target_port: 0, description: None, status: Listening }])";
  // An explicit null target_port is refused, and the positional form needs all nine elements.
  // Status names are lower-case: listening is a unit variant and error wraps a message, so "error"
  // alone and {"error":null} fail. id is a u64, so 18446744073709551615 fits and -1 does not.
  // LoopbackForward reads a single u16 local_port and ignores other keys.
  const StatusCase cases[] = {
      {forwards, "[]", "[]"},
      {forwards, R"([{"id":1,"pane_id":2,"kind":"local","bind_host":"h","bind_port":80,"status":"listening"}])",
       minimal},
      {forwards,
       R"([{"status":{"listening":null},"bind_port":80,"bind_host":"h","kind":"local","pane_id":2,"id":1,"x":[]}])",
       minimal},
      {forwards, R"([[1,2,"local","h",80,"",0,null,"listening"]])", minimal},
      {forwards, R"([[18446744073709551615,0,"remote","::",0,"db",5432,"psql",{"error":"address in use"}]])",
       R"([ManagedForward { id: 18446744073709551615, pane_id: 0, kind: Remote, bind_host: "::", bind_port: 0, )"
       R"(target_host: "db", target_port: 5432, description: Some("psql"), status: Error("address in use") }])"},
      {forwards, R"([{"id":1,"pane_id":2,"kind":"local","bind_host":"h","bind_port":80}])",
       "missing field `status` at line 1 column 67"},
      {forwards, R"([{"id":1,"kind":"local","bind_host":"h","status":"listening"}])",
       "missing field `pane_id` at line 1 column 61"},
      {forwards, R"([{"id":-1,"pane_id":2,"kind":"local","bind_host":"h","bind_port":80,"status":"listening"}])",
       "invalid value: integer `-1`, expected u64 at line 1 column 9"},
      {forwards, R"([{"id":1,"pane_id":2,"kind":"local","bind_host":"h","bind_port":80,"status":"error"}])",
       "invalid type: unit variant, expected newtype variant at line 1 column 83"},
      {forwards, R"([{"id":1,"pane_id":2,"kind":"local","bind_host":"h","bind_port":80,"status":{"error":null}}])",
       "invalid type: null, expected a string at line 1 column 89"},
      {forwards, R"([{"id":1,"pane_id":2,"kind":"local","bind_host":"h","bind_port":80,"status":"Listening"}])",
       "unknown variant `Listening`, expected `listening` or `error` at line 1 column 87"},
      {forwards,
       R"([{"id":1,"pane_id":2,"kind":"local","bind_host":"h","bind_port":80,"target_port":null,"status":"listening"}])",
       "invalid type: null, expected u16 at line 1 column 85"},
      {forwards, R"([[1,2,"local","h",80]])",
       "invalid length 5, expected struct ManagedForward with 9 elements at line 1 column 21"},
      {forwards, R"([[1,2,"local","h",80,"",0,null]])",
       "invalid length 8, expected struct ManagedForward with 9 elements at line 1 column 31"},
      {forwards, R"([[1,2,"local","h",80,"",0,null,"listening",0]])", "trailing characters at line 1 column 44"},
      {forwards, "{}", "invalid type: map, expected a sequence at line 1 column 0"},
      {loopback, R"({"local_port":0})", "LoopbackForward { local_port: 0 }"},
      {loopback, R"({"local_port":65535,"host":"x"})", "LoopbackForward { local_port: 65535 }"},
      {loopback, "[5]", "LoopbackForward { local_port: 5 }"},
      {loopback, "{}", "missing field `local_port` at line 1 column 2"},
      {loopback, "[]", "invalid length 0, expected struct LoopbackForward with 1 element at line 1 column 2"},
      {loopback, "[5,6]", "trailing characters at line 1 column 4"},
      {loopback, R"({"local_port":65536})", "invalid value: integer `65536`, expected u16 at line 1 column 19"},
      {loopback, "5", "invalid type: integer `5`, expected struct LoopbackForward at line 1 column 1"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.read(c.json), c.expected) << c.json;
}

TEST(SshStatus, FromGenericValue) {
  // The generic Value reader accepts the same shapes but reports no position. A map with two
  // variant keys is refused as not single-keyed. An array longer than the struct is refused by its
  // length rather than as trailing characters.
  const StatusCase cases[] = {
      {value_read_outcome<SshPhase>, R"({"Connected":null})", "Connected"},
      {value_read_outcome<SshPhase>, R"({"Connected":null,"Connecting":null})",
       "invalid value: map, expected map with a single key"},
      {value_read_outcome<SshTestReport>, R"({"NeedsInput":["HostKeyDecision",12]})",
       "NeedsInput { need: HostKeyDecision, elapsed_ms: 12 }"},
      {value_read_outcome<KnownHostEntry>, R"(["h"])",
       "invalid length 1, expected struct KnownHostEntry with 5 elements"},
      {value_read_outcome<ManagedForward>, R"([1,2,"local","h",80,"",0,null,"listening",0])",
       "invalid length 10, expected fewer elements in array"},
      {value_read_outcome<ForwardStatus>, "1", "invalid type: integer `1`, expected string or map"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.read(c.json), c.expected) << c.json;
}

TEST(SshStatus, WritesKnownHostId) {
  // Fields are written in declaration order.
  EXPECT_EQ(*to_text(KnownHostId{"h", "t", "k"}), R"({"host":"h","key_type":"t","keyblob":"k"})");
  // The brackets and port in the host, the quotes in the key type, and the backslash and newline
  // in the keyblob give the writer each escape to produce.
  const KnownHostId odd{"[::1]:2222", "ssh-\"rsa\"", "AAAA\\B\n"};
  const std::string text = *to_text(odd);
  EXPECT_EQ(text, R"({"host":"[::1]:2222","key_type":"ssh-\"rsa\"","keyblob":"AAAA\\B\n"})");
  // Reading the written text back must give the same value, and debug text must escape strings the
  // same way the JSON does.
  auto back = from_text<KnownHostId>(text);
  ASSERT_TRUE(back);
  EXPECT_EQ(debug_text(*back), debug_text(odd));
  EXPECT_EQ(debug_text(odd), R"(KnownHostId { host: "[::1]:2222", key_type: "ssh-\"rsa\"", keyblob: "AAAA\\B\n" })");
}

}  // namespace
}  // namespace orvane_core::daemon::protocol
