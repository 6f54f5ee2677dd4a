#pragma once
// A declarative command-line parser: a command is a table of arguments and
// subcommands, and from that one declaration come the parsing, the help
// screens, the `help` command and the usage errors.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <tl/expected.hpp>

#include "cli/wait_state.h"
#include "keys/keys.h"

namespace orvane::cli::parser {

using ArgValue = std::variant<std::string, std::uint64_t, float, keys::Key, WaitState>;

// Turns one value's text into its typed value, or gives the reason it is
// refused (shown after the argument in the usage error).
using ValueReader = tl::expected<ArgValue, std::string> (*)(std::string_view);

struct PossibleValue {
  std::string name;
  std::string help;
};

enum class ArgKind { Flag, Option, Positional };

struct Arg {
  // Made once in parser.cpp: every command file declares arguments, and
  // would otherwise compile these itself.
  Arg();
  Arg(const Arg&);
  Arg(Arg&&) noexcept;
  Arg& operator=(const Arg&);
  Arg& operator=(Arg&&) noexcept;
  ~Arg();

  std::string id;
  ArgKind kind = ArgKind::Flag;
  char short_name = 0;
  std::string long_name;
  std::string alias;  // a second long name, shown in help
  std::string value_name;
  std::string help;
  bool required = false;
  bool multiple = false;      // a repeatable option, or a positional of many values
  bool after_dashes = false;  // a positional taken only after `--`
  bool os_bytes = false;      // the value need not be UTF-8
  char delimiter = 0;         // one occurrence may hold several values
  std::vector<std::string> defaults;
  std::vector<PossibleValue> possible;
  ValueReader reader = nullptr;  // none: the text itself
  std::string conflicts_with;    // id of an argument that may not come with it
  bool global = false;           // offered on every level below too
};

// The common shapes of an argument; the rest of its fields are set after.
Arg flag(std::string id, std::string long_name, std::string help, char short_name = 0);
Arg option(std::string id, std::string long_name, std::string value_name, std::string help);
Arg positional(std::string id, std::string value_name, std::string help = {}, bool required = false);
Arg required(std::string id, std::string value_name);

// Arguments of which exactly one must be given.
struct OneOf {
  std::string id;
  std::vector<std::string> members;
};

struct CommandSpec {
  std::string name;
  std::string about;
  std::string long_about;  // shown by --help in place of the about
  std::string version;     // answers -V / --version when set
  std::vector<Arg> args;
  std::vector<OneOf> one_of;
  std::vector<CommandSpec> subcommands;
  bool subcommand_required = false;
  bool help_when_bare = false;  // given nothing at all, show help (status 2)
};

// What one level of the command line held.
struct Matches {
  std::map<std::string, std::vector<ArgValue>> values;
  std::map<std::string, int> flags;
  std::string sub_name;
  std::unique_ptr<Matches> sub;

  bool flag(const std::string& id) const;
  bool has(const std::string& id) const;
  std::optional<std::string> text(const std::string& id) const;
  std::vector<std::string> texts(const std::string& id) const;
  template <class T>
  std::optional<T> one(const std::string& id) const {
    auto it = values.find(id);
    if (it == values.end() || it->second.empty()) return std::nullopt;
    return std::get<T>(it->second.front());
  }
  template <class T>
  std::vector<T> all(const std::string& id) const {
    std::vector<T> out;
    auto it = values.find(id);
    if (it != values.end()) {
      for (const auto& v : it->second) out.push_back(std::get<T>(v));
    }
    return out;
  }
};

// Parsing stops here: print the text on the stream and end with the status.
struct Stop {
  std::string text;
  bool to_stderr = false;
  int status = 0;
};

// Parses the arguments after the program's name against the root command.
tl::expected<Matches, Stop> parse(const CommandSpec& root, const std::vector<std::string>& args);

// The help screen of the command at `path` (names below the root); `full`
// is --help, otherwise -h.
std::string help_text(const CommandSpec& root, const std::vector<std::string>& path, bool full);

}  // namespace orvane::cli::parser
