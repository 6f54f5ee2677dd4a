/*
 * Tests the JSON reading, JSON writing and debug display of NativeSshSpec, the connection
 * description whose jump field holds another spec inside a Box. Text is either read directly with
 * from_text, or parsed into a generic Value and then read with from_value. Both paths accept the
 * same inputs, but they word some errors differently, and only the text path reports line and
 * column. Writing emits every field in declaration order, defaults included, so byte-exact
 * comparisons with MINIMAL and CHAINED check defaults, order and escaping together. debug_text
 * must hide secrets, and copies must not share nested jump hosts.
 */
#include <optional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "orvane_core/daemon/ssh.h"
#include "support/read_errors.h"

namespace orvane_core::daemon::protocol {
namespace {

using base::Box;
using base::json::debug_text;
using base::json::from_text;
using base::json::from_value;
using base::json::parse;
using base::json::to_text;
using base::json::Value;

// A connection to "h", port 22, as "u", with every other field at its default.
constexpr std::string_view MINIMAL =
    R"({"host":"h","port":22,"user":"u","auth_mode":"auto","identity_files":[],"agent_forward":false,)"
    R"("password":null,"key_passphrases":null,"proxy":"none","jump":null,"forwards":[],)"
    R"("keepalive_interval_s":null,"keepalive_count_max":null,"connect_timeout_s":null,)"
    R"("algorithms":{"kex":[],"cipher":[],"mac":[],"host_key":[],"compression":[]},"x11":false,)"
    R"("term":"xterm-256color","verify_host_keys":true,"skip_banner":false,"shell_integration":true,)"
    R"("remote_clipboard_write":false,"login_script":[],"display_name":null,"profile_id":null})";

// Every field away from its default, and a chain of two jump hosts.
constexpr std::string_view CHAINED =
    R"({"host":"db.internal","port":65535,"user":"ops","auth_mode":"public-key",)"
    R"("identity_files":["~/.ssh/id_ed25519","~/.ssh/id_rsa"],"agent_forward":true,"password":"",)"
    R"("key_passphrases":{"~/.ssh/id_ed25519":"pp-one","~/.ssh/id_rsa":"pp\"two"},)"
    R"("proxy":{"socks":{"host":"proxy","port":1080}},)"
    R"("jump":{"host":"bastion","port":0,"user":"jump","auth_mode":"password","identity_files":[],)"
    R"("agent_forward":false,"password":"bastion-secret","key_passphrases":{},"proxy":{"command":"nc %h %p"},)"
    R"("jump":{"host":"edge","port":22,"user":"e","auth_mode":"agent","identity_files":[],"agent_forward":false,)"
    R"("password":null,"key_passphrases":null,"proxy":"none","jump":null,"forwards":[],)"
    R"("keepalive_interval_s":null,"keepalive_count_max":null,"connect_timeout_s":null,)"
    R"("algorithms":{"kex":[],"cipher":[],"mac":[],"host_key":[],"compression":[]},"x11":false,)"
    R"("term":"xterm-256color","verify_host_keys":true,"skip_banner":false,"shell_integration":true,)"
    R"("remote_clipboard_write":false,"login_script":[],"display_name":null,"profile_id":null},)"
    R"("forwards":[],"keepalive_interval_s":0,"keepalive_count_max":null,"connect_timeout_s":null,)"
    R"("algorithms":{"kex":[],"cipher":[],"mac":[],"host_key":[],"compression":[]},"x11":false,)"
    R"("term":"vt100","verify_host_keys":true,"skip_banner":false,"shell_integration":true,)"
    R"("remote_clipboard_write":false,"login_script":[],"display_name":null,"profile_id":null},)"
    R"("forwards":[{"kind":"local","bind_host":"127.0.0.1","bind_port":5432,"target_host":"db",)"
    R"("target_port":5432,"description":"postgres"},{"kind":"dynamic","bind_host":"","bind_port":1080,)"
    R"("target_host":"","target_port":0,"description":null}],)"
    R"("keepalive_interval_s":30,"keepalive_count_max":3,"connect_timeout_s":4294967295,)"
    R"("algorithms":{"kex":["curve25519-sha256"],"cipher":[],"mac":[],"host_key":["ssh-ed25519"],)"
    R"("compression":["zlib@openssh.com"]},"x11":true,"term":"","verify_host_keys":false,"skip_banner":true,)"
    R"("shell_integration":false,"remote_clipboard_write":true,"login_script":["cd /srv","exec \"$SHELL\" -l"],)"
    R"("display_name":"","profile_id":"67e55044-10b1-426f-9247-bb680e5fe0c8"})";

// Reads and writes back in one step. When reading fails it returns the reader's error text
// instead, so a failed EXPECT_EQ shows the message. The write result is dereferenced on the
// assumption that writing succeeds.
std::string written(std::string_view text) {
  auto spec = from_text<NativeSshSpec>(text);
  if (!spec) return spec.error().to_string();
  return *to_text(*spec);
}

// Both helpers return only the error message. The value_ form goes through a generic Value, whose
// messages carry no line or column, as MessagesFromGenericValue expects.
std::string error_of(std::string_view text) { return orvane_core::testing::text_read_error<NativeSshSpec>(text); }
std::string value_error_of(std::string_view text) {
  return orvane_core::testing::value_read_error<NativeSshSpec>(text);
}

TEST(SshSpec, MissingKeysTakeTheirDefaults) {
  const char* forms[] = {
      R"({"host":"h","port":22,"user":"u","auth_mode":"auto"})",
      R"({"user":"u","host":"h","port":22,"auth_mode":"auto"})",
      R"({"host":"h","port":22,"user":"u","auth_mode":{"auto":null},"Host":"x","term ":"x","extra":[{"a":1}]})",
      R"(["h",22,"u","auto"])",
      R"({"h\u006fst":"h","port":22,"user":"u","auth_mode":"au\u0074o"})",
  };
  for (const char* form : forms) EXPECT_EQ(written(form), MINIMAL) << form;
  // MINIMAL is a fixed point: reading it and writing it back changes nothing.
  EXPECT_EQ(written(MINIMAL), MINIMAL);

  // A default-constructed spec with only host, port and user set writes as MINIMAL, so auth_mode
  // defaults to auto and every other member takes the value shown there.
  NativeSshSpec built;
  built.host = "h";
  built.port = 22;
  built.user = "u";
  EXPECT_EQ(*to_text(built), MINIMAL);
}

TEST(SshSpec, EveryFieldRoundTrips) {
  // CHAINED moves every field away from its default. It includes a two-level jump chain, the u16
  // and u32 maxima, an empty term and an escaped quote, so a byte-exact round trip covers the
  // whole writer.
  EXPECT_EQ(written(CHAINED), CHAINED);
  // The same text through the generic Value path must reach the identical result.
  auto v = parse(CHAINED);
  ASSERT_TRUE(v);
  auto spec = from_value<NativeSshSpec>(*v);
  ASSERT_TRUE(spec) << spec.error().to_string();
  EXPECT_EQ(*to_text(*spec), CHAINED);
  // Two levels down: CHAINED's jump is bastion, whose own jump is edge.
  ASSERT_TRUE(spec->jump && (*spec->jump)->jump);
  EXPECT_EQ((*(*spec->jump)->jump)->host, "edge");
  EXPECT_EQ(spec->password, "");  // present though empty
}

// What the backend hands the value reader for the machine option.
TEST(SshSpec, ValueReaderTakesABuiltValue) {
  // The keys are pushed in an order unlike the declaration order, and the port is an unsigned
  // 64-bit value. The reader must still narrow it to the u16 port and fill in every default.
  Value v = Value::object();
  v.push("user", Value::string("u"));
  v.push("host", Value::string("h"));
  v.push("port", Value::u64(22));
  v.push("auth_mode", Value::string("auto"));
  auto spec = from_value<NativeSshSpec>(v);
  ASSERT_TRUE(spec) << spec.error().to_string();
  EXPECT_EQ(*to_text(*spec), MINIMAL);
}

TEST(SshSpec, AcceptedValues) {
  // Each case checks only that the written text contains the expected member.
  struct Case {
    const char* json;
    const char* expected;  // the member as written back
  } cases[] = {
      {R"({"host":"h","port":0,"user":"u","auth_mode":"auto"})", R"("port":0,)"},
      {R"({"host":"h","port":65535,"user":"u","auth_mode":"auto"})", R"("port":65535,)"},
      {R"({"host":"h","port":1,"user":"u","auth_mode":"auto","connect_timeout_s":4294967295})",
       R"("connect_timeout_s":4294967295,)"},
      {R"({"host":"h","port":1,"user":"u","auth_mode":"auto","password":null})", R"("password":null,)"},
      {R"({"host":"h","port":1,"user":"u","auth_mode":"auto","password":""})", R"("password":"",)"},
      {R"({"host":"h","port":1,"user":"u","auth_mode":"auto","term":""})", R"("term":"",)"},
      {R"({"host":"h","port":1,"user":"u","auth_mode":"auto","key_passphrases":{"k":"a","k":"b"}})",
       R"("key_passphrases":{"k":"b"},)"},
      {R"({"host":"h","port":1,"user":"u","auth_mode":"auto","key_passphrases":{}})", R"("key_passphrases":{},)"},
      {R"({"host":"h","port":1,"user":"u","auth_mode":"auto","verify_host_keys":false,"shell_integration":false})",
       R"("verify_host_keys":false,"skip_banner":false,"shell_integration":false,)"},
      {R"({"host":"h","port":1,"user":"u","auth_mode":"auto","extra":1,"extra":2})", R"("user":"u",)"},
      {R"(["h",1,"u","auto",[],false,null,null,"none",null,[],null,null,null,{},false,"screen"])",
       R"("term":"screen",)"},
  };
  // Ports 0 and 65535 and a connect_timeout_s of 4294967295 (the u32 maximum) are in range. A null
  // password and an empty one stay distinct. A repeated key inside key_passphrases keeps the last
  // value, so "k":"b" survives. A repeated unknown key is not an error. The 17-element positional
  // array sets term at index 16, and every later field defaults.
  for (const auto& c : cases) EXPECT_NE(written(c.json).find(c.expected), std::string::npos) << c.json;
}

TEST(SshSpec, MessagesFromText) {
  struct Case {
    const char* json;
    // A missing field is reported at the closing brace, for example column 33 for the 33-character
    // object lacking auth_mode. A bad value is reported at its last character: in
    // {"host":"h","port":65536, the number occupies columns 20 to 24.
    const char* error;
  } cases[] = {
      {"{}", "missing field `host` at line 1 column 2"},
      {R"({"host":"h","port":22,"user":"u"})", "missing field `auth_mode` at line 1 column 33"},
      {R"({"port":22,"auth_mode":"auto"})", "missing field `host` at line 1 column 30"},
      {R"({"Host":"h","host ":"h","port":22,"user":"u","auth_mode":"auto"})",
       "missing field `host` at line 1 column 64"},
      {R"({"host":"h","port":22,"user":"u","auth_mode":"auto","password":null,"password":"p"})",
       "duplicate field `password` at line 1 column 79"},
      {R"({"host":"h","port":22,"user":"u","auth_mode":"auto","jump":null,"jump":null})",
       "duplicate field `jump` at line 1 column 71"},
      {R"({"host":"h","port":22,"user":"u","auth_mode":"auto","term":null})",
       "invalid type: null, expected a string at line 1 column 63"},
      {R"({"host":"h","port":22,"user":"u","auth_mode":"auto","verify_host_keys":null})",
       "invalid type: null, expected a boolean at line 1 column 75"},
      {R"({"host":"h","port":22,"user":"u","auth_mode":"auto","proxy":null})", "expected value at line 1 column 61"},
      {R"({"host":"h","port":22,"user":"u","auth_mode":"auto","forwards":null})",
       "invalid type: null, expected a sequence at line 1 column 67"},
      {R"({"host":"h","port":65536,"user":"u","auth_mode":"auto"})",
       "invalid value: integer `65536`, expected u16 at line 1 column 24"},
      {R"({"host":"h","port":-1,"user":"u","auth_mode":"auto"})",
       "invalid value: integer `-1`, expected u16 at line 1 column 21"},
      {R"({"host":"h","port":22.5,"user":"u","auth_mode":"auto"})",
       "invalid type: floating point `22.5`, expected u16 at line 1 column 23"},
      {R"({"host":"h","port":"22","user":"u","auth_mode":"auto"})",
       "invalid type: string \"22\", expected u16 at line 1 column 23"},
      {R"({"host":"h","port":1,"user":"u","auth_mode":"auto","connect_timeout_s":4294967296})",
       "invalid value: integer `4294967296`, expected u32 at line 1 column 81"},
      {R"({"host":"h","port":1,"user":"u","auth_mode":"auto","key_passphrases":{"k":null}})",
       "invalid type: null, expected a string at line 1 column 78"},
      {R"({"host":"h","port":1,"user":"u","auth_mode":"auto","key_passphrases":["k"]})",
       "invalid type: sequence, expected a map at line 1 column 69"},
      {R"({"host":"h","port":1,"user":"u","auth_mode":"Auto"})",
       "unknown variant `Auto`, expected one of `auto`, `gssapi`, `password`, `public-key`, `agent`, "
       "`keyboard-interactive` at line 1 column 50"},
      {R"({"host":"h","port":1,"user":"u","auth_mode":"auto","jump":{"host":"j","port":1,"user":"u",)"
       R"("auth_mode":"auto","jump":{"host":"k","port":1,"auth_mode":"auto"}}})",
       "missing field `user` at line 1 column 156"},
      {R"(["h",22,"u"])", "invalid length 3, expected struct NativeSshSpec with 24 elements at line 1 column 12"},
      {R"(["h",1,"u","auto",[],false,null,null,"none",null,[],null,null,null,{},false,"t",true,false,true,false,[],)"
       R"(null,null,null])",
       "trailing characters at line 1 column 116"},
      {R"(["h",1,"u","auto",[],false,null,null,"none",null,[],null,null,null,{},false,null])",
       "invalid type: null, expected a string at line 1 column 80"},
      {R"("h")", "invalid type: string \"h\", expected struct NativeSshSpec at line 1 column 3"},
      {"22", "invalid type: integer `22`, expected struct NativeSshSpec at line 1 column 2"},
  };
  // Repeating a known field fails, unlike repeating an unknown key. proxy null gives only
  // "expected value", because proxy is read as either a name or a single-key map. auth_mode names
  // are case-sensitive. Too few positional elements reports the full count of 24, and a 25th
  // element is "trailing characters".
  for (const auto& c : cases) EXPECT_EQ(error_of(c.json), c.error) << c.json;
}

TEST(SshSpec, MessagesFromGenericValue) {
  struct Case {
    const char* json;
    // These are the same kinds of input read through a generic Value.
    const char* error;
  } cases[] = {
      {"{}", "missing field `host`"},
      {R"({"host":"h","port":22,"user":"u","auth_mode":"auto","proxy":null})",
       "invalid type: null, expected string or map"},
      {R"({"host":"h","port":65536,"user":"u","auth_mode":"auto"})", "invalid value: integer `65536`, expected u16"},
      {R"(["h",22,"u"])", "invalid length 3, expected struct NativeSshSpec with 24 elements"},
      {R"(["h",1,"u","auto",[],false,null,null,"none",null,[],null,null,null,{},false,"t",true,false,true,false,[],)"
       R"(null,null,null])",
       "invalid length 25, expected fewer elements in array"},
      {R"("h")", "invalid type: string \"h\", expected struct NativeSshSpec"},
      {R"({"host":"h","port":1,"user":"u","auth_mode":"auto","jump":{"port":1}})", "missing field `host`"},
  };
  // Messages carry no position. proxy null names the accepted shapes ("string or map"). A
  // 25-element array is refused by its length rather than as trailing characters.
  for (const auto& c : cases) EXPECT_EQ(value_error_of(c.json), c.error) << c.json;
}

// A chain of jump hosts is limited only by the reader's nesting limit.
TEST(SshSpec, LongJumpChains) {
  // Builds a chain of the given length in positional form. Each outer spec is a 10-element array
  // whose last element, the jump slot, opens the next spec. The innermost spec has only the four
  // required fields. Then length − 1 closing brackets finish the outer arrays.
  auto chain = [](int length) {
    std::string text;
    // Each repetition is 44 characters long, which fixes the error column checked below.
    for (int i = 1; i < length; ++i) text += R"(["h",1,"u","auto",[],false,null,null,"none",)";
    text += R"(["h",1,"u","auto"])";
    text.append(length - 1, ']');
    return text;
  };
  // 127 specs nest arrays 127 levels deep. Spec k sits at level k, and the 126th spec's empty
  // identity_files list also reaches level 127.
  auto spec = from_text<NativeSshSpec>(chain(127));
  ASSERT_TRUE(spec) << spec.error().to_string();
  int length = 1;
  // Walks the jump links, counting the top spec as 1.
  for (const NativeSshSpec* s = &*spec; s->jump; s = &**s->jump) ++length;
  EXPECT_EQ(length, 127);
  // With 128 specs the reader fails at column 5563 = 126 × 44 + 19. That is the [ of the 127th
  // spec's empty identity_files list, the first bracket that would open a 128th level.
  EXPECT_EQ(error_of(chain(128)), "recursion limit exceeded at line 1 column 5563");
}

TEST(SshSpec, OptionalSpec) {
  using Maybe = std::optional<Box<NativeSshSpec>>;
  // An optional boxed spec reads "null" as empty and a present value as a boxed spec. An empty
  // optional writes back as null.
  auto none = from_text<Maybe>("null");
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
  auto some = from_text<Maybe>(R"(["h",22,"u","auto"])");
  ASSERT_TRUE(some && *some);
  EXPECT_EQ(*to_text(*some), MINIMAL);
  EXPECT_EQ(*to_text(Maybe{}), "null");
}

TEST(SshSpec, DebugTextHidesSecrets) {
  // The jump host has an empty password and an empty passphrase map, while the outer spec has real
  // ones, so the display rule is checked for both empty and filled secrets.
  NativeSshSpec jump;
  jump.host = "j";
  jump.port = 2;
  jump.user = "ju";
  jump.auth_mode = SshAuthMode::Password;
  jump.password = "";
  jump.key_passphrases.emplace();
  NativeSshSpec spec;
  spec.host = "h";
  spec.port = 22;
  spec.user = "u";
  spec.auth_mode = SshAuthMode::PublicKey;
  spec.password = "hunter2";
  spec.key_passphrases = {{{"key-one", "s3cret"}, {"key-two", "t0p"}}};
  spec.proxy = {SshProxy::Command{"nc"}};
  spec.jump = Box<NativeSshSpec>(jump);
  spec.forwards = {{SshForwardKind::Local, "l", 1, "t", 2, std::nullopt}};
  spec.keepalive_interval_s = 30;
  spec.algorithms.kex = {"k"};
  spec.display_name = "d";

  // A password shows as "<redacted>" even when it is empty. key_passphrases shows only its number
  // of entries (2 and 0), so neither the passphrases nor the key names they are filed under
  // appear. Non-secret fields print in full.
  const std::string shown = debug_text(spec);
  EXPECT_EQ(shown,
            R"(NativeSshSpec { host: "h", port: 22, user: "u", auth_mode: PublicKey, identity_files: [], )"
            R"(agent_forward: false, password: Some("<redacted>"), key_passphrases: Some(2), proxy: Command("nc"), )"
            R"(jump: Some(NativeSshSpec { host: "j", port: 2, user: "ju", auth_mode: Password, identity_files: [], )"
            R"(agent_forward: false, password: Some("<redacted>"), key_passphrases: Some(0), proxy: None, )"
            R"(jump: None, forwards: [], keepalive_interval_s: None, keepalive_count_max: None, )"
            R"(connect_timeout_s: None, algorithms: SshAlgorithms { kex: [], cipher: [], mac: [], host_key: [], )"
            R"(compression: [] }, x11: false, term: "xterm-256color", verify_host_keys: true, skip_banner: false, )"
            R"(shell_integration: true, remote_clipboard_write: false, login_script: [], display_name: None, )"
            R"(profile_id: None }), forwards: [SshForwardRule { kind: Local, bind_host: "l", bind_port: 1, )"
            R"(target_host: "t", target_port: 2, description: None }], keepalive_interval_s: Some(30), )"
            R"(keepalive_count_max: None, connect_timeout_s: None, algorithms: SshAlgorithms { kex: ["k"], )"
            R"(cipher: [], mac: [], host_key: [], compression: [] }, x11: false, term: "xterm-256color", )"
            R"(verify_host_keys: true, skip_banner: false, shell_integration: true, remote_clipboard_write: false, )"
            R"(login_script: [], display_name: Some("d"), profile_id: None })");
  for (const char* secret : {"hunter2", "s3cret", "t0p", "key-one", "key-two"})
    EXPECT_EQ(shown.find(secret), std::string::npos) << secret;

  auto chained = from_text<NativeSshSpec>(CHAINED);
  ASSERT_TRUE(chained);
  const std::string chained_shown = debug_text(*chained);
  // The last string is pp\"two as debug text would escape it.
  for (const char* secret : {"bastion-secret", "pp-one", "pp\\\"two"})
    EXPECT_EQ(chained_shown.find(secret), std::string::npos) << secret;
  // The innermost edge host has neither secret, so both fields show as None rather than redacted.
  EXPECT_NE(chained_shown.find("password: None, key_passphrases: None"), std::string::npos);
}

TEST(SshSpec, CopiesAreDeep) {
  auto spec = from_text<NativeSshSpec>(CHAINED);
  ASSERT_TRUE(spec);
  // A copy must duplicate the boxed jump hosts and the passphrase map rather than share them.
  // Changing the copy's jump password, second-level host, a passphrase and a forward's description
  // must leave the original still writing as CHAINED.
  NativeSshSpec copy = *spec;
  EXPECT_EQ(*to_text(copy), CHAINED);
  (*copy.jump)->password = "changed";
  (*(*copy.jump)->jump)->host = "elsewhere";
  (*copy.key_passphrases)["~/.ssh/id_rsa"] = "changed";
  copy.forwards[0].description.reset();
  EXPECT_EQ(*to_text(*spec), CHAINED);
}

TEST(SshSpec, DefaultTerm) {
  // default_term() must match the term that MINIMAL shows for a spec where term was not given.
  EXPECT_EQ(default_term(), "xterm-256color");
  EXPECT_EQ(default_term().size(), 14u);
}

}  // namespace
}  // namespace orvane_core::daemon::protocol
