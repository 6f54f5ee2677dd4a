/*
 * Checks how Cli::try_parse turns argument words into the parsed record: successful parses are
 * inspected field by field through the command variants, and refusals are driven from a table
 * through a parameterized suite that compares the whole error text, the status 2 and the standard
 * error flag. parsed and command_of report a failure and still hand back a default value, so a
 * test can go on to its remaining checks. Version and help output also arrive on the error side,
 * with status 0 and on standard output, and the last test parses the same help twice to check that
 * both texts are identical.
 */
#include <cmath>
#include <functional>

#include <gtest/gtest.h>

#include "cli/cli.h"

namespace orvane::cli {
namespace {

// On failure the stop text is attached to the failed expectation and a default Cli is returned, so
// later checks in the same test still run against empty fields.
Cli parsed(std::vector<std::string> args) {
  auto cli = Cli::try_parse(args);
  EXPECT_TRUE(cli.has_value()) << (cli ? "" : cli.error().text);
  return cli ? std::move(*cli) : Cli{};
}

// Fails when there is no command or when the variant holds another alternative; in either case a
// value-initialized T comes back, and otherwise a copy of the held record.
template <class T>
T command_of(const Cli& cli) {
  if (!cli.command || !std::holds_alternative<T>(cli.command->cmd)) {
    ADD_FAILURE() << "wrong command";
    return T{};
  }
  return std::get<T>(cli.command->cmd);
}

// With no words at all, nothing is set: no command, no path and no global option.
TEST(CliParse, RootWithNothingHasNeitherCommandNorPath) {
  Cli cli = parsed({});
  EXPECT_FALSE(cli.command);
  EXPECT_FALSE(cli.path);
  EXPECT_FALSE(cli.json);
  EXPECT_FALSE(cli.quiet);
  EXPECT_FALSE(cli.machine);
}

// A word that names a command is taken as a command; "./ls" names none, so it becomes the path,
// and a path followed by a command word sets both fields.
TEST(CliParse, CommandWordsWinOverThePath) {
  EXPECT_EQ(parsed({"ls"}).command->words, "ls");
  EXPECT_FALSE(parsed({"ls"}).path);

  Cli dir = parsed({"./ls"});
  EXPECT_EQ(dir.path, std::filesystem::path("./ls"));
  EXPECT_FALSE(dir.command);

  Cli both = parsed({"somedir", "ls"});
  EXPECT_EQ(both.path, std::filesystem::path("somedir"));
  EXPECT_EQ(both.command->words, "ls");
}

// Global options are accepted before, between and after the command words, in long, short and "="
// forms, and bundled: in "-qmbox" the -q flag is followed by -m, which takes the remaining "box"
// as its value.
TEST(CliParse, GlobalOptionsLandInTheRootOnEveryLevel) {
  for (auto args : std::vector<std::vector<std::string>>{
           {"ws", "ls", "--json", "-q", "-m", "box"},
           {"--json", "-q", "--machine", "box", "ws", "ls"},
           {"ws", "--json", "--quiet", "--machine=box", "ls"},
           {"-qmbox", "ws", "ls", "--json"},
       }) {
    Cli cli = parsed(args);
    EXPECT_TRUE(cli.json);
    EXPECT_TRUE(cli.quiet);
    EXPECT_EQ(cli.machine, "box");
    EXPECT_EQ(cli.command->words, "ws ls");
  }
}

// The root path keeps invalid UTF-8 as raw bytes, whereas the refusal table shows that the same
// bytes are rejected in new's path and in the value of -m.
TEST(CliParse, NonUtf8RootPathIsKeptAsBytes) {
  Cli cli = parsed({"dir\xff"});
  EXPECT_EQ(cli.path->native(), "dir\xff");
}

// Everything after "--" goes into cmd verbatim, including "--json", which therefore does not set
// the global flag.
TEST(CliParse, RunTakesEverythingAfterTheSeparatorWordForWord) {
  Cli cli = parsed({"run", "--keep", "--cwd", "/tmp", "--", "ls", "-la", "--json"});
  auto run = command_of<Command::Run>(cli).args;
  EXPECT_TRUE(run.keep);
  EXPECT_EQ(run.cwd, "/tmp");
  EXPECT_FALSE(run.ws);
  EXPECT_EQ(run.cmd, (std::vector<std::string>{"ls", "-la", "--json"}));
  EXPECT_FALSE(cli.json);
}

// The defaults are Waiting, Done and Exit for until, 500 ms for interval, and no timeout or
// target; repeated --until options and comma lists are concatenated in the order given, and a zero
// timeout is accepted.
TEST(CliParse, WaitDefaultsAndUntilLists) {
  auto plain = command_of<Command::Wait>(parsed({"wait"})).args;
  EXPECT_EQ(plain.until, (std::vector<WaitState>{WaitState::Waiting, WaitState::Done, WaitState::Exit}));
  EXPECT_EQ(plain.interval, 500u);
  EXPECT_FALSE(plain.timeout);
  EXPECT_FALSE(plain.target);

  auto lists =
      command_of<Command::Wait>(parsed({"wait", "%3", "--until", "done", "--until", "free,exit", "--timeout", "0"}))
          .args;
  EXPECT_EQ(lists.until, (std::vector<WaitState>{WaitState::Done, WaitState::Free, WaitState::Exit}));
  EXPECT_EQ(lists.timeout, 0u);
  EXPECT_EQ(lists.target, "%3");

  EXPECT_EQ(command_of<Command::Wait>(parsed({"wait", "--until", "no-agent"})).args.until,
            (std::vector<WaitState>{WaitState::NoAgent}));
  // 50 and 3600000 are the inclusive ends of the interval range; the refusal table checks 49 and
  // 3600001 just outside them.
  EXPECT_EQ(command_of<Command::Wait>(parsed({"wait", "--interval", "50"})).args.interval, 50u);
  EXPECT_EQ(command_of<Command::Wait>(parsed({"wait", "--interval=3600000"})).args.interval, 3'600'000u);
}

TEST(CliParse, SplitAxisAliasesAndRatio) {
  for (auto words : {std::vector<std::string>{"split"}, std::vector<std::string>{"pane", "split"}}) {
    // Builds the arguments for either the top-level split or "pane split" and pulls SplitArgs out
    // of the matching record path, so both spellings are held to the same expectations.
    auto with = [&](std::vector<std::string> rest) {
      auto args = words;
      args.insert(args.end(), rest.begin(), rest.end());
      Cli cli = parsed(args);
      if (words.size() == 1) return command_of<Command::Split>(cli).args;
      return std::get<PaneCmd::Split>(command_of<Command::Pane>(cli).cmd.cmd).args;
    };
    // "--h" and "--v" are accepted for the two axis flags (a refusal names "--v" as '--vertical'),
    // and ratio defaults to 0.5.
    SplitArgs h = with({"--h", "%4"});
    EXPECT_TRUE(h.horizontal);
    EXPECT_FALSE(h.vertical);
    EXPECT_EQ(h.ratio, 0.5f);
    EXPECT_EQ(h.target, "%4");
    EXPECT_TRUE(with({"--v"}).vertical);
    EXPECT_TRUE(with({"--horizontal"}).horizontal);
    // The ratio is not range-checked here: values above 1, zero, negatives, inf, NaN and exponent
    // notation all parse, while the refusal table shows that a hex float such as "0x1p3" is
    // rejected.
    EXPECT_EQ(with({"--h", "--ratio", "1.5"}).ratio, 1.5f);
    EXPECT_EQ(with({"--h", "--ratio", "0"}).ratio, 0.0f);
    EXPECT_EQ(with({"--h", "--ratio=-0.25"}).ratio, -0.25f);
    EXPECT_TRUE(std::isinf(with({"--h", "--ratio", "inf"}).ratio));
    EXPECT_TRUE(std::isnan(with({"--h", "--ratio", "NaN"}).ratio));
    EXPECT_EQ(with({"--h", "--ratio", "1e-1"}).ratio, 0.1f);
  }
}

TEST(CliParse, SendKeysInOrder) {
  // Keys are kept in the order they were given; with a single positional word it lands in first,
  // and second stays empty.
  auto send = command_of<Command::Send>(parsed({"send", "%3", "--key", "c-c", "--key", "enter"})).args;
  EXPECT_EQ(send.first, "%3");
  EXPECT_FALSE(send.second);
  ASSERT_EQ(send.keys.size(), 2u);
  EXPECT_EQ(send.keys[0].name, "c-c");
  EXPECT_EQ(send.keys[1].name, "enter");

  // "hi -x" is taken as the second positional even though it contains a dash, and after "--" the
  // word "--enter" becomes the first positional instead of the flag.
  auto text = command_of<Command::Send>(parsed({"send", "%3", "hi -x", "--enter"})).args;
  EXPECT_EQ(text.second, "hi -x");
  EXPECT_TRUE(text.enter);
  EXPECT_EQ(command_of<Command::Send>(parsed({"send", "--", "--enter"})).args.first, "--enter");
}

TEST(CliParse, CaptureAndProcsAndNew) {
  // Scrollback stays off unless it is asked for, and a tail of 1 is the smallest value allowed;
  // the table refuses 0 as "not in 1..".
  auto capture = command_of<Command::Capture>(parsed({"capture", "--plain", "--tail", "1"})).args;
  EXPECT_TRUE(capture.plain);
  EXPECT_FALSE(capture.scrollback);
  EXPECT_EQ(capture.tail, 1u);
  EXPECT_EQ(command_of<Command::Procs>(parsed({"procs", "%9"})).target, "%9");
  auto made = command_of<Command::New>(parsed({"new", "/src", "--open"}));
  EXPECT_EQ(made.path, "/src");
  EXPECT_TRUE(made.open);
}

TEST(CliParse, GroupCommands) {
  auto pane = [](std::vector<std::string> args) { return command_of<Command::Pane>(parsed(args)).cmd.cmd; };
  // A close with no targets gives an empty list with orphans off; the table shows that targets and
  // --orphans cannot be combined.
  auto close = std::get<PaneCmd::Close>(pane({"pane", "close"}));
  EXPECT_TRUE(close.targets.empty());
  EXPECT_FALSE(close.orphans);
  EXPECT_EQ(std::get<PaneCmd::Close>(pane({"pane", "close", "%3", "%5"})).targets,
            (std::vector<std::string>{"%3", "%5"}));
  // --all and a workspace name are mutually exclusive, as the table entry for "pane ls --all main"
  // checks.
  auto all = std::get<PaneCmd::Ls>(pane({"pane", "ls", "--all"}));
  EXPECT_TRUE(all.all);
  EXPECT_FALSE(all.ws);
  EXPECT_EQ(std::get<PaneCmd::Ls>(pane({"pane", "ls", "main"})).ws, "main");

  auto server = [](std::vector<std::string> args) { return command_of<Command::Server>(parsed(args)).cmd.cmd; };
  EXPECT_FALSE(std::get<ServerCmd::Restart>(server({"server", "restart"})).hard);
  EXPECT_TRUE(std::get<ServerCmd::Restart>(server({"server", "restart", "--hard"})).hard);

  auto machine = [](std::vector<std::string> args) { return command_of<Command::Machine>(parsed(args)).cmd.cmd; };
  EXPECT_EQ(std::get<MachineCmd::Connect>(machine({"machine", "connect", "home"})).profile, "home");
  // -m before the group stays global, and so does "-m" placed right after "machine"; yet the table
  // refuses -m after "disconnect", while --json in that same position is accepted.
  Cli routed = parsed({"-m", "box", "machine", "disconnect", "x"});
  EXPECT_EQ(routed.machine, "box");
  EXPECT_EQ(std::get<MachineCmd::Disconnect>(command_of<Command::Machine>(routed).cmd.cmd).machine, "x");
  EXPECT_EQ(parsed({"machine", "-m", "box", "disconnect", "x", "--json"}).machine, "box");

  auto ws = [](std::vector<std::string> args) { return command_of<Command::Ws>(parsed(args)).cmd.cmd; };
  EXPECT_FALSE(std::get<WsCmd::Tree>(ws({"ws", "tree"})).ws);
  auto renamed = std::get<WsCmd::Rename>(ws({"ws", "rename", "a", "b"}));
  EXPECT_EQ(renamed.ws, "a");
  EXPECT_EQ(renamed.name, "b");

  auto tab = [](std::vector<std::string> args) { return command_of<Command::Tab>(parsed(args)).cmd.cmd; };
  auto moved = std::get<TabCmd::Move>(tab({"tab", "move", "@2", "0"}));
  EXPECT_EQ(moved.tab, "@2");
  EXPECT_EQ(moved.index, 0u);
  auto rehomed = std::get<TabCmd::New>(tab({"tab", "new", "--pane", "%7"}));
  EXPECT_EQ(rehomed.pane, "%7");
  EXPECT_FALSE(rehomed.ws);
  EXPECT_FALSE(rehomed.cwd);
  // For a group command, words joins the group name and its subcommand with a space.
  EXPECT_EQ(parsed({"tab", "move", "@2", "0"}).command->words, "tab move");
}

// One row of the refusal table: the arguments, the error message, which may span several lines
// (such as a possible-values list), and the usage line that is expected.
struct Refusal {
  std::vector<std::string> args;
  std::string error;  // the first line after "error: " (the rest is usage)
  std::string usage;
};

class CliRefusal : public ::testing::TestWithParam<Refusal> {};

// The full text expected is "error: ", the message, a blank line, the usage, another blank line,
// and the hint to try --help.
TEST_P(CliRefusal, IsAUsageErrorWithStatusTwo) {
  const Refusal& r = GetParam();
  auto cli = Cli::try_parse(r.args);
  ASSERT_FALSE(cli.has_value());
  EXPECT_EQ(cli.error().status, 2);
  EXPECT_TRUE(cli.error().to_stderr);
  EXPECT_EQ(cli.error().text,
            "error: " + r.error + "\n\nUsage: " + r.usage + "\n\nFor more information, try '--help'.\n");
}

// Among other things, the rows cover case-sensitive --until values, a trailing comma that yields
// an empty value, "-1" read as an option so that --timeout has no value, 2^64 overflowing the
// timeout type, exclusive and repeated options, invalid UTF-8, unknown subcommands, and values
// given to flags that take none.
INSTANTIATE_TEST_SUITE_P(
    Table, CliRefusal,
    ::testing::Values(
        Refusal{{"run", "ls"}, "unexpected argument 'ls' found", "orvane run [OPTIONS] -- <CMD>..."},
        Refusal{{"run"},
                "the following required arguments were not provided:\n  <CMD>...",
                "orvane run [OPTIONS] -- <CMD>..."},
        Refusal{{"wait", "--interval", "49"},
                "invalid value '49' for '--interval <MS>': 49 is not in 50..=3600000",
                "orvane wait [OPTIONS] [%PANE]"},
        Refusal{{"wait", "--interval", "3600001"},
                "invalid value '3600001' for '--interval <MS>': 3600001 is not in 50..=3600000",
                "orvane wait [OPTIONS] [%PANE]"},
        Refusal{{"wait", "--until", "Idle"},
                "invalid value 'Idle' for '--until <STATE,…>'\n"
                "  [possible values: idle, working, waiting, done, no-agent, free, exit]",
                "orvane wait [OPTIONS] [%PANE]"},
        Refusal{{"wait", "--until", "done,"},
                "invalid value '' for '--until <STATE,…>'\n"
                "  [possible values: idle, working, waiting, done, no-agent, free, exit]",
                "orvane wait [OPTIONS] [%PANE]"},
        Refusal{{"wait", "--timeout", "-1"},
                "a value is required for '--timeout <SECS>' but none was supplied",
                "orvane wait [OPTIONS] [%PANE]"},
        Refusal{{"wait", "--timeout", "18446744073709551616"},
                "invalid value '18446744073709551616' for '--timeout <SECS>': number too large to fit in target type",
                "orvane wait [OPTIONS] [%PANE]"},
        Refusal{{"capture", "--tail", "0"},
                "invalid value '0' for '--tail <N>': 0 is not in 1..",
                "orvane capture [OPTIONS] [%PANE]"},
        Refusal{{"capture", "--tail", "x"},
                "invalid value 'x' for '--tail <N>': invalid digit found in string",
                "orvane capture [OPTIONS] [%PANE]"},
        Refusal{{"capture", "--tail="},
                "invalid value '' for '--tail <N>': cannot parse integer from empty string",
                "orvane capture [OPTIONS] [%PANE]"},
        Refusal{{"split"},
                "the following required arguments were not provided:\n  <--horizontal|--vertical>",
                "orvane split [OPTIONS] <--horizontal|--vertical> [%PANE]"},
        Refusal{{"pane", "split", "--v", "--horizontal"},
                "the argument '--vertical' cannot be used with '--horizontal'",
                "orvane pane split [OPTIONS] <--horizontal|--vertical> [%PANE]"},
        Refusal{{"split", "--h", "--ratio", "abc"},
                "invalid value 'abc' for '--ratio <RATIO>': invalid float literal",
                "orvane split [OPTIONS] <--horizontal|--vertical> [%PANE]"},
        Refusal{{"split", "--h", "--ratio="},
                "invalid value '' for '--ratio <RATIO>': cannot parse float from empty string",
                "orvane split [OPTIONS] <--horizontal|--vertical> [%PANE]"},
        Refusal{{"split", "--h", "--ratio", "0x1p3"},
                "invalid value '0x1p3' for '--ratio <RATIO>': invalid float literal",
                "orvane split [OPTIONS] <--horizontal|--vertical> [%PANE]"},
        Refusal{
            {"ls", "--json", "--json"}, "the argument '--json' cannot be used multiple times", "orvane ls [OPTIONS]"},
        Refusal{
            {"-q", "ws", "ls", "-q"}, "the argument '--quiet' cannot be used multiple times", "orvane ws ls [OPTIONS]"},
        Refusal{{"run", "--cwd", "a", "--cwd", "b", "--", "x"},
                "the argument '--cwd <DIR>' cannot be used multiple times",
                "orvane run [OPTIONS] -- <CMD>..."},
        Refusal{{"pane", "ls", "--all", "main"},
                "the argument '--all' cannot be used with '[WORKSPACE]'",
                "orvane pane ls [OPTIONS] [WORKSPACE]"},
        Refusal{{"pane", "close", "%3", "--orphans"},
                "the argument '[%PANE]...' cannot be used with '--orphans'",
                "orvane pane close [OPTIONS] [%PANE]..."},
        Refusal{{"machine", "connect"},
                "the following required arguments were not provided:\n  <PROFILE>",
                "orvane machine connect [OPTIONS] <PROFILE>"},
        Refusal{{"machine", "disconnect", "-m", "box", "x"},
                "unexpected argument '-m' found",
                "orvane machine disconnect [OPTIONS] <MACHINE>"},
        Refusal{{"machine", "disconnect", "--machine=box", "x"},
                "unexpected argument '--machine' found",
                "orvane machine disconnect [OPTIONS] <MACHINE>"},
        Refusal{{"machine", "reboot"}, "unrecognized subcommand 'reboot'", "orvane machine [OPTIONS] <COMMAND>"},
        Refusal{{"server", "--json"},
                "'orvane server' requires a subcommand but one was not provided\n"
                "  [subcommands: start, stop, restart, status, logs, help]",
                "orvane server [OPTIONS] <COMMAND>"},
        Refusal{{"ws", "rm"},
                "the following required arguments were not provided:\n  <WORKSPACE>",
                "orvane ws rm [OPTIONS] <WORKSPACE>"},
        Refusal{{"tab", "move", "@2"},
                "the following required arguments were not provided:\n  <INDEX>",
                "orvane tab move [OPTIONS] <@TAB> <INDEX>"},
        Refusal{{"tab", "move", "@2", "1", "3"},
                "unexpected argument '3' found",
                "orvane tab move [OPTIONS] <@TAB> <INDEX>"},
        Refusal{
            {"tab", "move", "@2", "-1"}, "unexpected argument '-1' found", "orvane tab move [OPTIONS] <@TAB> <INDEX>"},
        Refusal{{"send", "%3", "--key", "F1"},
                "invalid value 'F1' for '--key <KEY>': 'F1' is not a key. Known keys: enter, escape, tab, backtab, "
                "space, backspace, delete, up, down, right, left, home, end, pageup, pagedown, C-<char> (Ctrl), "
                "M-<char> (Alt). Anything else can be sent as text.",
                "orvane send [OPTIONS] [%PANE|TEXT] [TEXT]"},
        Refusal{
            {"send", "--cwd", "x"}, "unexpected argument '--cwd' found", "orvane send [OPTIONS] [%PANE|TEXT] [TEXT]"},
        Refusal{{"ls", "--json=yes"},
                "unexpected value 'yes' for '--json' found; no more were expected",
                "orvane ls [OPTIONS]"},
        Refusal{{"run", "--cwd"},
                "a value is required for '--cwd <DIR>' but none was supplied",
                "orvane run [OPTIONS] -- <CMD>..."},
        Refusal{
            {"new", "dir\xff"}, "invalid UTF-8 was detected in one or more arguments", "orvane new [OPTIONS] [PATH]"},
        Refusal{{"-m", "b\xff", "ls"},
                "invalid UTF-8 was detected in one or more arguments",
                "orvane [OPTIONS] [PATH] [COMMAND]"},
        Refusal{{"somedir", "other"}, "unrecognized subcommand 'other'", "orvane [OPTIONS] [PATH] [COMMAND]"},
        Refusal{{"ls", "-V"}, "unexpected argument '-V' found", "orvane ls [OPTIONS]"},
        Refusal{{"--verbose"}, "unexpected argument '--verbose' found", "orvane [OPTIONS] [PATH] [COMMAND]"},
        Refusal{{"help", "nope"}, "unrecognized subcommand 'nope'", "orvane [OPTIONS] [PATH] [COMMAND]"},
        Refusal{{"help", "help", "ls"}, "unrecognized subcommand 'ls'", "orvane help [COMMAND]..."},
        Refusal{{"ws", "--help=all"},
                "unexpected value 'all' for '--help' found; no more were expected",
                "orvane ws [OPTIONS] <COMMAND>"},
        Refusal{{"--version=2"},
                "unexpected value '2' for '--version' found; no more were expected",
                "orvane [OPTIONS] [PATH] [COMMAND]"}));

// The version text is also returned as a stop, with status 0 on standard output, even after a
// global option; "help server" likewise stops with status 0 instead of failing.
TEST(CliParse, VersionAndHelpEndWithStatusZeroOnStandardOutput) {
  for (auto args : std::vector<std::vector<std::string>>{{"-V"}, {"--version"}, {"--json", "-V"}}) {
    auto cli = Cli::try_parse(args);
    ASSERT_FALSE(cli.has_value());
    EXPECT_EQ(cli.error().text, "orvane 0.0.2\n");
    EXPECT_EQ(cli.error().status, 0);
    EXPECT_FALSE(cli.error().to_stderr);
  }
  auto help = Cli::try_parse({"help", "server"});
  ASSERT_FALSE(help.has_value());
  EXPECT_EQ(help.error().status, 0);
  EXPECT_FALSE(help.error().to_stderr);
}

// Both parses must produce identical help text, which would catch a default text that changes
// after it has been made the first time.
TEST(CliParse, TheTreeBuiltTwiceIsTheSame) {
  // Default texts are made once and reused.
  auto first = Cli::try_parse({"wait", "--help"});
  auto second = Cli::try_parse({"wait", "--help"});
  ASSERT_FALSE(first || second);
  EXPECT_EQ(first.error().text, second.error().text);
}

}  // namespace
}  // namespace orvane::cli
