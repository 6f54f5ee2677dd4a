/*
 * Builds the parser's command tree from the Command variant and reads the parser's matches back
 * into Command records. declare walks each variant alternative in order, recursively. A group
 * becomes a node that needs a subcommand and lists its own alternatives as children, while a leaf
 * hands its spec to its entry's declare. read walks the same variant to find the alternative whose
 * name the parser matched and builds its record. try_parse hands help, version and usage errors
 * back as a Stop, and parse prints the Stop and ends the process with its status.
 */
#include "cli/cli.h"

#include <unistd.h>

#include <array>
#include <charconv>
#include <cstdlib>
#include <utility>

#include "cli/cli.h"
#include "cli/values.h"
#include "orvane_core/base/file_io.h"
#include "output/stdio.h"

namespace orvane::cli {
namespace {

using parser::Arg;
using parser::CommandSpec;
using parser::Matches;
using parser::flag;
using parser::option;
using parser::positional;

using CommandVariant = decltype(Command::cmd);

// The commands a group holds, as the alternatives of its record.
template <class Group>
using commands_of = decltype(Group::cmd.cmd);

// Calls f once per alternative, in declaration order, with a type_identity tag, so no alternative
// is ever constructed. The help screen's command order therefore follows the variant's order.
template <class Variant, class F>
void each_alternative(F&& f) {
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (f(std::type_identity<std::variant_alternative_t<I, Variant>>{}), ...);
  }
  (std::make_index_sequence<std::variant_size_v<Variant>>{});
}

// Turns a record type into its spec node. The compile-time is_group test picks between recursing
// into a group's alternatives and delegating to a leaf's entry.
template <class T>
CommandSpec declare() {
  CommandSpec spec;
  spec.name = T::entry.name;
  spec.about = T::entry.about;
  if constexpr (is_group<T>) {
    // A group typed with no command word fails. With help_when_bare, a group given no tokens at
    // all prints its short help to stderr with status 2 instead.
    spec.subcommand_required = true;
    spec.help_when_bare = true;
    each_alternative<commands_of<T>>(
        [&](auto sub) { spec.subcommands.push_back(declare<typename decltype(sub)::type>()); });
  } else {
    T::entry.declare(spec);
  }
  return spec;
}

// The record of the command that `m` (the level above it) names.
template <class Variant>
Variant read(const Matches& m) {
  // The alternatives are visited one by one, so the record is built in place once its name
  // matches.
  std::optional<Variant> out;
  each_alternative<Variant>([&](auto alternative) {
    using T = typename decltype(alternative)::type;
    // The first alternative whose word equals the parser's matched subcommand wins, and later ones
    // are skipped.
    if (out || T::entry.name != m.sub_name) return;
    if constexpr (is_group<T>) {
      // A group's record holds the record of the level below, read from the child matches.
      out.emplace(T{{read<commands_of<T>>(*m.sub)}});
    } else {
      out.emplace(T::entry.read(*m.sub));
    }
  });
  if (!out) std::abort();  // the parser only accepts declared names
  return std::move(*out);
}

// Given to the root as long_about, which makes `orvane --help` use the long form of the help
// screen.
constexpr std::string_view ROOT_LONG_ABOUT =
    "One name, three artifacts: this CLI, the orvane GUI (orvane-app), and\n"
    "orvane-server.\n"
    "\n"
    "The GUI and this CLI are both clients of the server on each machine —\n"
    "neither needs the other to be running. This CLI is built for coding\n"
    "agents: every verb is non-interactive, and --json makes the output\n"
    "machine-readable.\n"
    "\n"
    "An agent reaches the server through this binary, not through a wire\n"
    "protocol of its own. Inside a orvane shell, $orvane_CONFIG_DIR points at\n"
    "the server, and $orvane_PANE / $orvane_WS let the address-taking verbs run\n"
    "with no address given.";

}  // namespace

parser::CommandSpec Cli::command_tree() {
  CommandSpec root;
  root.name = "orvane";
  // Global, so the parser accepts it at any level and stores its value on the root's matches.
  Arg machine = option("machine", "machine", "MACHINE", "Route to that machine over the local server's existing link");
  machine.short_name = 'm';
  machine.global = true;
  Arg json = flag("json", "json", "Machine-readable output, one JSON object per command");
  json.global = true;
  Arg quiet = flag("quiet", "quiet", "Quiet mode: no output on success", 'q');
  quiet.global = true;
  // os_bytes skips the parser's UTF-8 check, so a path in any byte encoding is accepted.
  Arg path = positional("path", "PATH", "Launch or activate the GUI, opening a new tab at PATH if given");
  path.os_bytes = true;
  root.args = {std::move(machine), std::move(json), std::move(quiet), std::move(path)};
  each_alternative<CommandVariant>(
      [&](auto command) { root.subcommands.push_back(declare<typename decltype(command)::type>()); });
  // Only the root sets a version, so -V and --version are recognised only before a subcommand
  // word.
  root.version = VERSION;
  root.about = "A terminal workbench, from the command line";
  root.long_about = ROOT_LONG_ABOUT;
  return root;
}

tl::expected<Cli, parser::Stop> Cli::try_parse(const std::vector<std::string>& args) {
  auto matches = parser::parse(command_tree(), args);
  if (!matches) return tl::unexpected(std::move(matches).error());
  Cli cli;
  // Global arguments land on the root matches wherever they were typed, so reading them here is
  // enough.
  cli.machine = matches->text("machine");
  cli.json = matches->flag("json");
  cli.quiet = matches->flag("quiet");
  if (auto path = matches->text("path")) cli.path = std::filesystem::path(*path);
  if (matches->sub) {
    std::string words = matches->sub_name;
    // Follows the chain of matched subcommands down to the deepest one. For `pane split` the words
    // become "pane split".
    for (const Matches* m = matches->sub.get(); m && m->sub; m = m->sub.get()) words += " " + m->sub_name;
    // read starts at the root matches, whose sub_name picks the top-level alternative.
    cli.command = Command{read<CommandVariant>(*matches), std::move(words)};
  }
  return cli;
}

Cli Cli::parse(int argc, char** argv) {
  std::vector<std::string> args;
  // argv[0] is the program's name and is not passed to the parser.
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  auto cli = try_parse(args);
  if (cli) return std::move(*cli);
  const auto& stop = cli.error();
  // Usage errors and bare-group help go to stderr, while help and version requested by the user go
  // to stdout.
  if (stop.to_stderr) {
    (void)orvane_core::base::write_all(STDERR_FILENO, stop.text);
  } else {
    stdio::out(stop.text);
  }
  // The Stop carries 0 for help and version and 2 for usage errors.
  std::exit(stop.status);
}

}  // namespace orvane::cli
