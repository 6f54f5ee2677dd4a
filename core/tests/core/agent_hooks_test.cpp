/*
 * Tests agent hook handling: where each agent's hook file lives, how its contents are graded as
 * not installed, outdated or current, how environment overrides move the file, and how the
 * executable path is quoted in generated text. A fixture class supplies a local host and a
 * temporary home, and builds a HookTarget for a fixed executable path. Fixture files hold what the
 * application writes now for each agent; the tests edit them to produce stale and foreign
 * variants. The JSON-settings and TOML graders are also called directly on text.
 */
#include "orvane_core/core/agent_hooks.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "orvane_core/host/local.h"
#include "support/temp_dir.h"

namespace orvane_core::core::agent_hooks {
namespace {

using std::filesystem::path;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// The path holds a space and non-ASCII bytes, so quoting and encoding are exercised by every
// fixture.
const path EXE = "/opt/Orvane Dev/bin/orvane-\xC3\xBC";
const path FIXTURES = path(ORVANE_SOURCE_DIR) / "core/tests/core/fixtures/agent_hooks";

struct AgentCase {
  HookAgent agent;
  const char* name;
  const char* display;
  const char* fixture;
  const char* location;  // under home, without overrides
};

// The order must match ALL_AGENTS exactly, which the first test checks index by index.
const AgentCase AGENT_CASES[] = {
    {HookAgent::Claude, "claude", "Claude Code", "claude.json", ".claude/settings.json"},
    {HookAgent::Codex, "codex", "Codex", "codex.json", ".codex/hooks.json"},
    {HookAgent::TraeCli, "traecli", "TraeCode", "traecli.json", ".trae/cli/hooks.json"},
    {HookAgent::Copilot, "copilot", "Copilot CLI", "copilot.json", ".copilot/hooks/orvane.json"},
    {HookAgent::OpenCode, "opencode", "OpenCode", "opencode.js", ".config/opencode/plugins/orvane.js"},
    {HookAgent::Pi, "pi", "Pi", "pi.ts", ".pi/agent/extensions/orvane/index.ts"},
    {HookAgent::Grok, "grok", "Grok Build", "grok.json", ".grok/hooks/orvane.json"},
    {HookAgent::Omp, "omp", "Oh My Pi", "omp.ts", ".omp/agent/extensions/orvane/index.ts"},
    {HookAgent::Gemini, "gemini", "Gemini", "gemini.json", ".gemini/settings.json"},
    {HookAgent::Droid, "droid", "Droid", "droid.json", ".factory/settings.json"},
    {HookAgent::Qwen, "qwen", "Qwen Code", "qwen.json", ".qwen/settings.json"},
    {HookAgent::Goose, "goose", "Goose", "goose.json", ".agents/plugins/orvane/hooks/hooks.json"},
    {HookAgent::Kimi, "kimi", "Kimi Code", "kimi.toml", ".kimi-code/config.toml"},
    {HookAgent::QoderCli, "qodercli", "Qoder CLI", "qodercli.json", ".qoder/settings.json"},
    {HookAgent::Crush, "crush", "Crush", "crush.json", ".config/crush/crush.json"},
};

class AgentHooks : public ::testing::Test {
 protected:
  // An unset home is filled with the temporary one; the optional is dereferenced because a target
  // with a home always exists here.
  HookTarget target(HookEnv env = {}) {
    if (!env.home) env.home = home.path().native();
    return *HookTarget::local_for_exe(*host, EXE, std::move(env));
  }
  void put(const path& file, const std::string& bytes) {
    std::filesystem::create_directories(file.parent_path());
    write_file(file, bytes);
  }

  TempDir home;
  std::shared_ptr<const host::local::LocalHost> host = host::local::LocalHost::create(host::local::HostEnv{});
};

TEST_F(AgentHooks, AgentsInOrderWithTheirNames) {
  ASSERT_EQ(std::size(AGENT_CASES), ALL_AGENTS.size());
  for (std::size_t i = 0; i < ALL_AGENTS.size(); ++i) {
    EXPECT_EQ(ALL_AGENTS[i], AGENT_CASES[i].agent);
    EXPECT_EQ(name(ALL_AGENTS[i]), AGENT_CASES[i].name);
    EXPECT_EQ(display_name(ALL_AGENTS[i]), AGENT_CASES[i].display);
  }
}

// For every agent: what the desktop application writes now is current; one
// hook naming another executable is outdated; another tool's file and no
// file are not installed.
TEST_F(AgentHooks, StatesOfEveryAgent) {
  for (const AgentCase& c : AGENT_CASES) {
    SCOPED_TRACE(c.name);
    const HookTarget t = target();
    const path file = home.path() / c.location;
    EXPECT_EQ(hook_file(t, c.agent), file);
    EXPECT_EQ(hooks_state(t, c.agent), HooksState::NotInstalled);

    const std::string current = read_file(FIXTURES / c.fixture);
    put(file, current);
    EXPECT_EQ(hooks_state(t, c.agent), HooksState::Current);

    std::string stale = current;
    const std::size_t at = stale.find("orvane-\xC3\xBC");
    ASSERT_NE(at, std::string::npos);
    // 9 bytes is "orvane-" (7) plus the two escaped bytes, so only the executable name changes.
    stale.replace(at, 9, "orvane-old");
    put(file, stale);
    EXPECT_EQ(hooks_state(t, c.agent), HooksState::Outdated);

    put(file, current + "\n");
    // For these agents the whole file is compared, so a trailing newline makes it outdated; the
    // others parse the file, and the newline does not matter.
    const bool whole_file = c.agent == HookAgent::Copilot || c.agent == HookAgent::Grok ||
                            c.agent == HookAgent::Goose || c.agent == HookAgent::OpenCode || c.agent == HookAgent::Pi ||
                            c.agent == HookAgent::Omp;
    EXPECT_EQ(hooks_state(t, c.agent), whole_file ? HooksState::Outdated : HooksState::Current);

    // A file that holds only another tool's hook counts as not installed, in TOML for Kimi and
    // JSON for the rest.
    put(file, std::string(c.agent == HookAgent::Kimi ? "[[hooks]]\nevent = \"Stop\"\ncommand = \"other-tool stop\"\n"
                                                     : "{\"hooks\":{\"Stop\":[{\"command\":\"other-tool stop\"}]}}"));
    EXPECT_EQ(hooks_state(t, c.agent), HooksState::NotInstalled);
  }
}

TEST_F(AgentHooks, UnreadableOrForeignFilesAreNotInstalled) {
  const HookTarget t = target();
  const path file = home.path() / ".claude/settings.json";
  const std::string current = read_file(FIXTURES / "claude.json");
  // Each of these must read as not installed rather than fail: a wrong top-level type, invalid
  // UTF-8, truncated JSON, nesting past the reader's depth, and a file past the read limit.
  const std::pair<const char*, std::string> cases[] = {
      {"a JSON array", "[" + current + "]"},
      {"not UTF-8", current + "\xFF"},
      {"not JSON", current.substr(0, current.size() - 1)},
      {"nested past the reader's depth", std::string(200000, '[')},
      {"over the read limit", current + std::string(5u << 20, ' ')},
  };
  for (const auto& [what, bytes] : cases) {
    SCOPED_TRACE(what);
    put(file, bytes);
    EXPECT_EQ(hooks_state(t, HookAgent::Claude), HooksState::NotInstalled);
  }
  std::filesystem::remove(file);
  // A directory at the hook path is also not installed.
  std::filesystem::create_directories(file);
  EXPECT_EQ(hooks_state(t, HookAgent::Claude), HooksState::NotInstalled);
  std::filesystem::remove(file);
  // A FIFO without a writer must not block the check.
  ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
  EXPECT_EQ(hooks_state(t, HookAgent::Claude), HooksState::NotInstalled);
}

TEST(AgentHooksSettings, RowsCountTheFirstMarkedCommand) {
  // The marker command is the quoted executable followed by the agent-hook subcommand and the
  // agent name; each event appends its own suffix.
  const std::string ours = "\\\"" + EXE.native() + "\\\" agent-hook codex ";
  auto entry = [&](const std::string& event) { return "[{\"hooks\":[{\"command\":\"" + ours + event + "\"}]}]"; };
  const std::string start = "\"SessionStart\":" + entry("session-start");
  const std::string prompt = "\"UserPromptSubmit\":" + entry("prompt-submit");
  const struct {
    const char* what;
    std::string text;
    HooksState state;
  } cases[] = {
      {"only the first row", "{\"hooks\":{" + start + "}}", HooksState::Outdated},
      {"stale entry before an exact one",
       "{\"hooks\":{" + start + "," + prompt + ",\"Stop\":[{\"command\":\"" + ours + "stale\"},{\"command\":\"" + ours +
           "stop\"}]}}",
       HooksState::Outdated},
      {"foreign entry before ours, flat form",
       "{\"hooks\":{" + start + "," + prompt + ",\"Stop\":[{\"command\":\"other\"},7,{\"command\":\"" + ours +
           "stop\"}]}}",
       HooksState::Current},
      {"hooks not an object", "{\"hooks\":[]}", HooksState::NotInstalled},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(settings_hooks_state(c.text, HookAgent::Codex, EXE), c.state);
  }
}

TEST(AgentHooksToml, CountsOnlyStandardTablesOfOurs) {
  const std::string current = read_file(FIXTURES / "kimi.toml");
  const std::string ours = "\\\"" + EXE.native() + "\\\" agent-hook kimi ";
  const std::string extra_stop = "[[hooks]]\nevent = \"Stop\"\ncommand = \"" + ours + "stop\"\n";
  std::string missing = current;
  const std::size_t interrupt = missing.find("[[hooks]]\nevent = \"Interrupt\"");
  // Removes the Interrupt table through the blank line that follows it, leaving one table short.
  missing.erase(interrupt, missing.find("\n\n", interrupt) + 2 - interrupt);
  std::string wrong_event = current;
  // 11 is the length of the quoted word "Interrupt", so the event name changes while the table
  // count stays the same.
  wrong_event.replace(wrong_event.find("\"Interrupt\""), 11, "\"Interrupted\"");
  std::string extra_keys = current;
  // 14 is the length of `event = "Stop"`; extra keys around it must not stop the table from
  // counting.
  extra_keys.replace(extra_keys.find("event = \"Stop\""), 14, "timeout = 5\nevent = \"Stop\"\nmatcher = \"*\"");
  const std::string inline_array = "hooks = [{event = \"Stop\", command = \"" + ours +
                                   "stop\"}, {event = \"SessionStart\", command = \"" + ours + "session-start\"}]\n";
  const struct {
    const char* what;
    std::string text;
    HooksState state;
  } cases[] = {
      {"our eight", current, HooksState::Current},
      {"our eight and someone else's", current + "[[hooks]]\nevent = \"Stop\"\ncommand = \"notify-send done\"\n",
       HooksState::Current},
      {"a ninth of ours", current + extra_stop, HooksState::Outdated},
      {"one missing", missing, HooksState::Outdated},
      {"eight, one for another event", wrong_event, HooksState::Outdated},
      {"extra keys in a table", extra_keys, HooksState::Current},
      {"an inline array", inline_array, HooksState::NotInstalled},
      {"not TOML", "[[hooks]\n", HooksState::NotInstalled},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(toml_hooks_state(c.text, EXE), c.state);
  }
}

TEST_F(AgentHooks, EnvironmentOverridesAndTheConfigurationBase) {
  const path h = home.path();
  using Field = std::optional<std::string> HookEnv::*;
  const struct {
    const char* what;
    std::vector<std::pair<Field, const char*>> set;
    HookAgent agent;
    // An empty override counts as unset and falls back to the home-based path; traecli_home wins
    // over trae_home, and trae_home gets an extra cli directory.
    path expected;
  } cases[] = {
      {"claude dir", {{&HookEnv::claude_config_dir, "/c"}}, HookAgent::Claude, "/c/settings.json"},
      {"empty claude dir", {{&HookEnv::claude_config_dir, ""}}, HookAgent::Claude, h / ".claude/settings.json"},
      {"traecli before trae",
       {{&HookEnv::traecli_home, "/t1"}, {&HookEnv::trae_home, "/t2"}},
       HookAgent::TraeCli,
       "/t1/hooks.json"},
      {"trae home", {{&HookEnv::trae_home, "/t2"}}, HookAgent::TraeCli, "/t2/cli/hooks.json"},
      {"kimi home", {{&HookEnv::kimi_code_home, "/k"}}, HookAgent::Kimi, "/k/config.toml"},
      {"qoder dir", {{&HookEnv::qoder_config_dir, "/q"}}, HookAgent::QoderCli, "/q/settings.json"},
      {"crush config", {{&HookEnv::crush_global_config, "/cr"}}, HookAgent::Crush, "/cr/crush.json"},
      {"xdg base for crush", {{&HookEnv::xdg_config_home, "/x"}}, HookAgent::Crush, "/x/crush/crush.json"},
      {"xdg base for opencode",
       {{&HookEnv::xdg_config_home, "/x"}},
       HookAgent::OpenCode,
       "/x/opencode/plugins/orvane.js"},
      {"empty xdg base",
       {{&HookEnv::xdg_config_home, ""}},
       HookAgent::OpenCode,
       h / ".config/opencode/plugins/orvane.js"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    HookEnv env;
    // Assigns through each pointer to member, so one case can set several overrides.
    for (const auto& [field, value] : c.set) env.*field = value;
    EXPECT_EQ(hook_file(target(env), c.agent), c.expected);
  }
  HookEnv empty_home;
  empty_home.home = "";
  // With no home at all no target can be built, but an empty home string still gives one.
  EXPECT_FALSE(HookTarget::local_for_exe(*host, EXE, HookEnv{}).has_value());
  EXPECT_EQ(HookTarget::local_for_exe(*host, EXE, empty_home)->home, path(""));
}

TEST(AgentHooksCommand, QuoteStaysRawInTheCommandAndEscapedInLiterals) {
  const path exe = "/opt/a\"b/orvane";
  // The quote in the path stays raw in the command line but is escaped inside the JavaScript
  // string literals generated for Pi and OpenCode.
  EXPECT_EQ(command_text(exe, "claude", "stop"), "\"/opt/a\"b/orvane\" agent-hook claude stop");
  EXPECT_NE(pi_extension(exe, HookAgent::Pi).find("const EXE = \"/opt/a\\\"b/orvane\";"), std::string::npos);
  EXPECT_NE(opencode_plugin(exe).find("const cmd = \"\\\"/opt/a\\\"b/orvane\\\" agent-hook opencode \"\n"),
            std::string::npos);
  // Bytes that are not UTF-8 show as U+FFFD.
  EXPECT_EQ(command_text("/x\xFF", "pi", "stop"), "\"/x\xEF\xBF\xBD\" agent-hook pi stop");
}

}  // namespace
}  // namespace orvane_core::core::agent_hooks
