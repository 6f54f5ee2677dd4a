/*
 * Parses an argument vector against a CommandSpec tree into nested Matches, and renders the help,
 * usage and error text the parser reports. Parser reads the tokens once, keeping a stack of Level
 * records, one per command word descended into. Each token is read as a long option, a
 * short-option cluster, or a positional or subcommand word of the deepest level. Values of global
 * arguments are stored on the root's Matches whatever level they appear at. Once the tokens are
 * used up, finish checks for bare groups, conflicts, required arguments and missing subcommands
 * level by level, then fills defaults. Help, version and usage errors come back as a Stop holding
 * the text, whether it belongs on stderr, and the exit status.
 */
#include "cli/parser.h"

#include <algorithm>

#include "orvane_core/base/unicode.h"

namespace orvane::cli::parser {
namespace {

namespace unicode = orvane_core::base::unicode;

// Shared by the Commands list of every help screen and by the help command's own screen.
constexpr std::string_view HELP_COMMAND_ABOUT = "Print this message or the help of the given subcommand(s)";
// Ten spaces, the indentation of every body line on a long help screen.
constexpr std::string_view INDENT_LONG = "          ";

// One command level as the parser and the help screens see it: its own
// arguments, then the global ones it inherits (unless it declares an
// argument of the same id, which hides the global one there).
struct Level {
  const CommandSpec* decl = nullptr;
  // Null for levels built only to render help or usage, which never store values.
  Matches* matches = nullptr;
  std::string path;
  std::vector<const Arg*> args;
  bool is_root = false;
  // Index into positionals(level). It does not advance past a `multiple` slot, so that slot takes
  // every later positional.
  std::size_t next_positional = 0;
  // Counts every token read at this level, option values and "--" included. A count of zero at the
  // end means the command word was typed alone.
  int tokens = 0;
  // check_conflicts uses this order to name the argument given first first.
  std::vector<std::string> given;  // ids in the order first given
};

// The root level gets only its own arguments. A deeper level gets its own, then each global root
// argument whose id it does not redeclare. Root-ness is tested by address, so a copy of the root
// spec would not count as the root.
Level make_level(const CommandSpec& root, const CommandSpec& decl, std::string path, Matches* matches) {
  Level level;
  level.decl = &decl;
  level.matches = matches;
  level.path = std::move(path);
  level.is_root = &root == &decl;
  for (const auto& a : decl.args) level.args.push_back(&a);
  if (!level.is_root) {
    for (const auto& g : root.args) {
      if (!g.global) continue;
      bool hidden = std::any_of(decl.args.begin(), decl.args.end(), [&](const Arg& a) { return a.id == g.id; });
      if (!hidden) level.args.push_back(&g);
    }
  }
  return level;
}

std::vector<const Arg*> positionals(const Level& level) {
  std::vector<const Arg*> out;
  for (const Arg* a : level.args) {
    if (a->kind == ArgKind::Positional) out.push_back(a);
  }
  return out;
}

// Returns the first match in level order, so a level's own arguments are found before the
// inherited globals.
const Arg* find_arg(const Level& level, const std::string& id) {
  for (const Arg* a : level.args) {
    if (a->id == id) return a;
  }
  return nullptr;
}

// The long form is only worth rendering when there is a long about text or a possible value with
// its own help.
bool uses_long_help(const CommandSpec& decl) {
  if (!decl.long_about.empty()) return true;
  for (const auto& a : decl.args) {
    for (const auto& p : a.possible) {
      if (!p.help.empty()) return true;
    }
  }
  return false;
}

// The argument as usage errors name it.
std::string error_name(const Arg& a) {
  switch (a.kind) {
    // Examples: a flag gives "--json", an option gives "--machine <MACHINE>", a required
    // positional gives "<PATH>", an optional one "[PATH]", and a multiple one "[CMD]...". A
    // short-only argument shows as "-q".
    case ArgKind::Flag: return a.long_name.empty() ? std::string("-") + a.short_name : "--" + a.long_name;
    case ArgKind::Option:
      return (a.long_name.empty() ? std::string("-") + a.short_name : "--" + a.long_name) + " <" + a.value_name + ">";
    case ArgKind::Positional: break;
  }
  std::string out = a.required ? "<" + a.value_name + ">" : "[" + a.value_name + "]";
  if (a.multiple) out += "...";
  return out;
}

// The argument as the left column of a help screen shows it.
std::string help_name(const Arg& a) {
  if (a.kind == ArgKind::Positional) return error_name(a);
  // With both names this gives "-m, --machine <MACHINE>". A long-only argument gets four spaces in
  // place of "-m, " so the long names line up.
  std::string out = a.short_name ? std::string("-") + a.short_name + (a.long_name.empty() ? "" : ", ") : "    ";
  if (!a.long_name.empty()) out += "--" + a.long_name;
  if (a.kind == ArgKind::Option) out += " <" + a.value_name + ">";
  return out;
}

bool has_option_help(const PossibleValue& p) { return !p.help.empty(); }

// "[default: …] [possible values: …] [aliases: …]" after a help text; the
// long screen lists possible values that carry help texts on lines of their own.
std::string spec_values(const Arg& a, bool long_form) {
  std::vector<std::string> parts;
  // Several defaults are joined with the argument's delimiter when it has one, otherwise with a
  // space.
  if (!a.defaults.empty()) {
    std::string joined;
    for (const auto& d : a.defaults) {
      if (!joined.empty()) joined += a.delimiter ? std::string(1, a.delimiter) : std::string(" ");
      joined += d;
    }
    parts.push_back("[default: " + joined + "]");
  }
  // On the long screen, values with help texts are listed by render_long instead, so the bracketed
  // list is left out there.
  bool listed_apart = long_form && std::any_of(a.possible.begin(), a.possible.end(), has_option_help);
  if (!a.possible.empty() && !listed_apart) {
    std::string joined;
    for (const auto& p : a.possible) {
      if (!joined.empty()) joined += ", ";
      joined += p.name;
    }
    parts.push_back("[possible values: " + joined + "]");
  }
  if (!a.alias.empty()) parts.push_back("[aliases: --" + a.alias + "]");
  std::string out;
  for (const auto& p : parts) {
    if (!out.empty()) out += ' ';
    out += p;
  }
  return out;
}

// Pads by display width rather than bytes so that wide characters stay aligned. Text already at or
// past the width is returned unchanged.
std::string pad(std::string_view text, std::size_t width) {
  std::string out(text);
  std::size_t w = unicode::display_width(text);
  if (w < width) out.append(width - w, ' ');
  return out;
}

// Removes the trailing spaces the padding leaves when an entry has neither help nor extra text.
std::string trim_end(std::string text) { return std::string(unicode::trim_end(text)); }

// One row of a help listing: the left-column name, the help text, and the bracketed extras.
struct Entry {
  std::string name;
  std::string help;
  std::string extra;                    // declared values
  std::vector<PossibleValue> possible;  // listed apart on the long screen
};

// Each line is two spaces, the name padded to `width`, two spaces, the help, then the extras after
// a space.
std::string render_short(const std::vector<Entry>& entries, std::size_t width) {
  std::string out;
  for (const auto& e : entries) {
    std::string line = "  " + pad(e.name, width) + "  " + e.help;
    if (!e.extra.empty()) line += (e.help.empty() ? "" : " ") + e.extra;
    out += trim_end(line) + "\n";
  }
  return out;
}

// Each body line is indented, while empty lines stay empty. Every line gets a newline, and a body
// ending in '\n' yields one extra blank line: "a\n" becomes the indented "a", then an empty line.
void append_indented(std::string& out, std::string_view body) {
  std::size_t start = 0;
  // `<=` lets the text after the last newline, even an empty one, take a line of its own.
  while (start <= body.size()) {
    std::size_t end = body.find('\n', start);
    if (end == std::string_view::npos) end = body.size();
    std::string_view line = body.substr(start, end - start);
    if (!line.empty()) {
      out += INDENT_LONG;
      out += line;
    }
    out += '\n';
    start = end + 1;
  }
}

// Entries are separated by a blank line, each name sits on its own line, and the body below it is
// the help, the extras, then the possible values.
std::string render_long(const std::vector<Entry>& entries) {
  std::string out;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const Entry& e = entries[i];
    if (i > 0) out += '\n';
    out += "  " + e.name + "\n";
    std::string body = e.help;
    if (!e.extra.empty()) body += (body.empty() ? "" : "\n\n") + e.extra;
    if (!e.possible.empty()) {
      // Width is that of the longest "name:" among the values with help. For the names "busy" and
      // "idle" it is 5, so their help texts start in one column.
      std::size_t width = 0;
      for (const auto& p : e.possible) {
        if (!p.help.empty()) width = std::max(width, unicode::display_width(p.name) + 1);
      }
      body += (body.empty() ? "" : "\n\n") + std::string("Possible values:");
      for (const auto& p : e.possible) {
        body += "\n- ";
        body += p.help.empty() ? p.name : pad(p.name + ":", width) + " " + p.help;
      }
    }
    if (!body.empty()) append_indented(out, body);
  }
  return out;
}

// Built as the path, " [OPTIONS]", each one_of group as <a|b>, the positionals, then COMMAND in
// angle brackets when a subcommand is required and in square brackets otherwise.
std::string usage_line(const Level& level) {
  const CommandSpec& decl = *level.decl;
  std::string out = level.path + " [OPTIONS]";
  for (const auto& group : decl.one_of) {
    std::string alts;
    for (const auto& id : group.members) {
      if (const Arg* a = find_arg(level, id)) alts += (alts.empty() ? "" : "|") + error_name(*a);
    }
    out += " <" + alts + ">";
  }
  bool dashes = false;
  for (const Arg* a : positionals(level)) {
    // A " --" is inserted once, before the first positional that may only follow "--".
    if (a->after_dashes && !dashes) {
      out += " --";
      dashes = true;
    }
    out += " " + error_name(*a);
  }
  if (!decl.subcommands.empty()) out += decl.subcommand_required ? " <COMMAND>" : " [COMMAND]";
  return out;
}

// The help screen of the `help` command itself.
std::string help_command_text(const std::string& parent_path) {
  return std::string(HELP_COMMAND_ABOUT) + "\n\nUsage: " + parent_path +
         " help [COMMAND]...\n\nArguments:\n  [COMMAND]...  Print help for the subcommand(s)\n";
}

// `full` asks for the long form, which is used only when the spec has something long to show. A
// single width covers both Arguments and Options so their columns align on the short screen.
std::string render_help(const Level& level, bool full) {
  const CommandSpec& decl = *level.decl;
  bool long_form = full && uses_long_help(decl);
  std::string out;
  const std::string& about = long_form && !decl.long_about.empty() ? decl.long_about : decl.about;
  if (!about.empty()) out += about + "\n\n";
  out += "Usage: " + usage_line(level) + "\n";

  if (!decl.subcommands.empty()) {
    std::vector<Entry> commands;
    std::size_t width = 0;
    for (const auto& sub : decl.subcommands) commands.push_back({sub.name, sub.about, {}, {}});
    // `help` is listed at every level that has commands, after the declared ones.
    commands.push_back({"help", std::string(HELP_COMMAND_ABOUT), {}, {}});
    for (const auto& c : commands) width = std::max(width, unicode::display_width(c.name));
    out += "\nCommands:\n" + render_short(commands, width);
  }

  std::vector<Entry> arguments;
  std::vector<Entry> options;
  for (const Arg* a : level.args) {
    Entry e{help_name(*a), a->help, spec_values(*a, long_form), {}};
    if (long_form && std::any_of(a->possible.begin(), a->possible.end(), has_option_help)) e.possible = a->possible;
    (a->kind == ArgKind::Positional ? arguments : options).push_back(std::move(e));
  }
  std::string help_about = "Print help";
  // The hint pointing to the other form appears only when the two forms differ.
  if (uses_long_help(decl)) help_about += long_form ? " (see a summary with '-h')" : " (see more with '--help')";
  options.push_back({"-h, --help", help_about, {}, {}});
  // -V is listed only for a spec that declares a version.
  if (!decl.version.empty()) options.push_back({"-V, --version", "Print version", {}, {}});

  std::size_t width = 0;
  for (const auto* list : {&arguments, &options}) {
    for (const auto& e : *list) width = std::max(width, unicode::display_width(e.name));
  }
  if (!arguments.empty()) {
    out += "\nArguments:\n" + (long_form ? render_long(arguments) : render_short(arguments, width));
  }
  out += "\nOptions:\n" + (long_form ? render_long(options) : render_short(options, width));
  return out;
}

// Every usage error goes to stderr with status 2.
Stop usage_error(const std::string& usage, const std::string& message) {
  return Stop{"error: " + message + "\n\nUsage: " + usage + "\n\nFor more information, try '--help'.\n", true, 2};
}

Stop usage_error(const Level& level, const std::string& message) { return usage_error(usage_line(level), message); }

constexpr std::string_view INVALID_UTF8 = "invalid UTF-8 was detected in one or more arguments";

// A lone "-" is not an option and is read as a positional value.
bool looks_like_option(std::string_view token) { return token.size() > 1 && token[0] == '-'; }

class Parser {
 public:
  // Holds references only, so the spec and the arguments must outlive the Parser. parse keeps both
  // alive for the whole run.
  Parser(const CommandSpec& root, const std::vector<std::string>& args) : root_(root), args_(args) {}

  tl::expected<Matches, Stop> run() {
    Matches root_matches;
    levels_.push_back(make_level(root_, root_, root_.name, &root_matches));
    // i_ is a member because take_next_value and help_command consume tokens past the current one.
    for (i_ = 0; i_ < args_.size(); ++i_) {
      if (auto stop = step()) return tl::unexpected(std::move(*stop));
    }
    if (auto stop = finish()) return tl::unexpected(std::move(*stop));
    return root_matches;
  }

 private:
  Level& level() { return levels_.back(); }

  std::optional<Stop> step() {
    const std::string& token = args_[i_];
    ++level().tokens;
    // After "--" every token is positional. The "--" itself is counted as a token but stored
    // nowhere.
    if (!dashes_ && token == "--") {
      dashes_ = true;
      return std::nullopt;
    }
    // The size > 2 test keeps "--" itself, which is handled above, from being read as a long
    // option.
    if (!dashes_ && token.size() > 2 && token.starts_with("--")) return long_option(token);
    if (!dashes_ && looks_like_option(token)) return short_options(token);
    return positional(token);
  }

  std::optional<Stop> unexpected(std::string_view token) {
    // A token that is not valid UTF-8 is reported without being echoed back.
    if (!unicode::is_valid_utf8(token)) return usage_error(level(), std::string(INVALID_UTF8));
    return usage_error(level(), "unexpected argument '" + std::string(token) + "' found");
  }

  std::optional<Stop> long_option(const std::string& token) {
    std::string_view body = std::string_view(token).substr(2);
    std::optional<std::string_view> inline_value;
    // Only the first '=' splits, so "--x=a=b" gives x the value "a=b".
    if (auto eq = body.find('='); eq != std::string_view::npos) {
      inline_value = body.substr(eq + 1);
      body = body.substr(0, eq);
    }
    bool is_help = body == "help";
    bool is_version = body == "version" && !level().decl->version.empty();
    // --help, and --version where the level declares a version, refuse an inline value.
    if ((is_help || is_version) && inline_value) {
      return value_not_expected(*inline_value, "--" + std::string(body));
    }
    if (is_help) return help_stop(true);
    if (is_version) return version_stop();
    const Arg* arg = nullptr;
    // Matches on the long name or the alias. When several match, the last one in level order is
    // used.
    for (const Arg* a : level().args) {
      if (a->kind != ArgKind::Positional && (a->long_name == body || (!a->alias.empty() && a->alias == body))) arg = a;
    }
    if (!arg) return unexpected(std::string("--") + std::string(body));
    if (arg->kind == ArgKind::Flag) {
      if (inline_value) {
        return value_not_expected(*inline_value, error_name(*arg));
      }
      return set_flag(*arg);
    }
    // "--machine=x" stores x from this token, while "--machine x" takes the next one.
    if (inline_value) return store(*arg, *inline_value);
    return take_next_value(*arg);
  }

  Stop value_not_expected(std::string_view value, const std::string& name) {
    return usage_error(level(),
                       "unexpected value '" + std::string(value) + "' for '" + name + "' found; no more were expected");
  }

  // A cluster like "-qm x" sets each flag and continues. The first option letter takes the rest of
  // the token as its value, or the next token when nothing follows it.
  std::optional<Stop> short_options(const std::string& token) {
    for (std::size_t j = 1; j < token.size(); ++j) {
      char c = token[j];
      // An 'h' anywhere in the cluster shows help, even after letters that were already applied.
      if (c == 'h') return help_stop(false);
      if (c == 'V' && !level().decl->version.empty()) return version_stop();
      const Arg* arg = nullptr;
      for (const Arg* a : level().args) {
        if (a->kind != ArgKind::Positional && a->short_name == c) arg = a;
      }
      if (!arg) {
        std::string shown = "-";
        // The whole UTF-8 character is shown in the error, not just its first byte.
        auto d = unicode::decode(token, j);
        shown += d.valid ? token.substr(j, d.length) : std::string(1, c);
        return unexpected(shown);
      }
      if (arg->kind == ArgKind::Flag) {
        if (auto stop = set_flag(*arg)) return stop;
        continue;
      }
      std::string_view rest = std::string_view(token).substr(j + 1);
      // "-mfoo" and "-m=foo" both store "foo".
      if (rest.starts_with('=')) rest.remove_prefix(1);
      if (!rest.empty()) return store(*arg, rest);
      return take_next_value(*arg);
    }
    return std::nullopt;
  }

  std::optional<Stop> take_next_value(const Arg& arg) {
    // A following token that looks like an option counts as a missing value unless "--" has been
    // seen, so "-m -q" fails instead of storing "-q".
    if (i_ + 1 >= args_.size() || (looks_like_option(args_[i_ + 1]) && !dashes_)) {
      return usage_error(level(), "a value is required for '" + error_name(arg) + "' but none was supplied");
    }
    ++i_;
    ++level().tokens;
    return store(arg, args_[i_]);
  }

  std::optional<Stop> positional(const std::string& token) {
    const CommandSpec& decl = *level().decl;
    // Before "--", a level with commands reads `help` and its command words ahead of its
    // positional slots.
    if (!dashes_ && !decl.subcommands.empty()) {
      if (token == "help") return help_command();
      for (const auto& sub : decl.subcommands) {
        if (sub.name == token) return descend(sub);
      }
    }
    auto slots = positionals(level());
    std::size_t& next = level().next_positional;
    if (next < slots.size()) {
      const Arg& slot = *slots[next];
      // A slot marked after_dashes takes nothing until "--" has been given.
      if (slot.after_dashes && !dashes_) return unexpected(token);
      if (!slot.multiple) ++next;
      return store(slot, token);
    }
    // At a level with commands, a token that fits no slot is reported as an unknown command word.
    if (!decl.subcommands.empty() && !dashes_) {
      if (!unicode::is_valid_utf8(token)) return usage_error(level(), std::string(INVALID_UTF8));
      return usage_error(level(), "unrecognized subcommand '" + token + "'");
    }
    return unexpected(token);
  }

  // Links the child Matches into the parent before pushing the level, so every later token belongs
  // to the child. From here on, only globals of the levels above can still be given.
  std::optional<Stop> descend(const CommandSpec& sub) {
    Matches* parent = level().matches;
    parent->sub_name = sub.name;
    parent->sub = std::make_unique<Matches>();
    levels_.push_back(make_level(root_, sub, level().path + " " + sub.name, parent->sub.get()));
    return std::nullopt;
  }

  // `help NAME…`: the long help of the named command below this level.
  std::optional<Stop> help_command() {
    std::vector<const CommandSpec*> chain{level().decl};
    std::string path = level().path;
    for (++i_; i_ < args_.size(); ++i_) {
      const std::string& name = args_[i_];
      const CommandSpec* found = nullptr;
      for (const auto& sub : chain.back()->subcommands) {
        if (sub.name == name) found = &sub;
      }
      // `help` is a command of every level that has commands, so it can
      // describe itself; it has no commands of its own below it.
      if (!found && name == "help" && !chain.back()->subcommands.empty()) {
        // `help help` prints the help command's own screen to stdout with status 0. Any name after
        // that is an error, because help has no commands below it.
        if (i_ + 1 == args_.size()) return Stop{help_command_text(path), false, 0};
        const std::string& below = args_[i_ + 1];
        if (!unicode::is_valid_utf8(below)) return usage_error(path + " help [COMMAND]...", std::string(INVALID_UTF8));
        return usage_error(path + " help [COMMAND]...", "unrecognized subcommand '" + below + "'");
      }
      if (!found) {
        // A Level with no matches, built only to render the usage line of the last level reached.
        Level at = make_level(root_, *chain.back(), path, nullptr);
        if (!unicode::is_valid_utf8(name)) return usage_error(at, std::string(INVALID_UTF8));
        return usage_error(at, "unrecognized subcommand '" + name + "'");
      }
      chain.push_back(found);
      path += " " + name;
    }
    return Stop{render_help(make_level(root_, *chain.back(), path, nullptr), true), false, 0};
  }

  // Help that was asked for goes to stdout with status 0.
  Stop help_stop(bool full) { return Stop{render_help(level(), full), false, 0}; }
  Stop version_stop() { return Stop{level().decl->name + " " + level().decl->version + "\n", false, 0}; }

  // Where an argument's values land: the root keeps the global ones.
  Level& owner(const Arg& arg) { return arg.global ? levels_.front() : level(); }

  // Records the id at the current level, once, even for a global argument.
  void note_given(const Arg& arg) {
    auto& given = level().given;
    if (std::find(given.begin(), given.end(), arg.id) == given.end()) given.push_back(arg.id);
  }

  std::optional<Stop> set_flag(const Arg& arg) {
    // Flags are counted on the owner's matches, so a second use anywhere fails, including at
    // another level for a global flag.
    int& count = owner(arg).matches->flags[arg.id];
    if (count > 0) return usage_error(level(), "the argument '" + error_name(arg) + "' cannot be used multiple times");
    ++count;
    note_given(arg);
    return std::nullopt;
  }

  std::optional<Stop> store(const Arg& arg, std::string_view raw) {
    // os_bytes arguments skip the UTF-8 check. Every other value must be valid UTF-8.
    if (!arg.os_bytes && !unicode::is_valid_utf8(raw)) return usage_error(level(), std::string(INVALID_UTF8));
    auto& values = owner(arg).matches->values[arg.id];
    // A repeated argument is refused unless it is marked multiple.
    if (!values.empty() && !arg.multiple) {
      return usage_error(level(), "the argument '" + error_name(arg) + "' cannot be used multiple times");
    }
    note_given(arg);
    std::vector<std::string_view> pieces;
    // Splits on every delimiter and keeps empty pieces: "a,,b" with ',' gives "a", "", "b".
    if (arg.delimiter) {
      std::size_t start = 0;
      while (true) {
        std::size_t end = raw.find(arg.delimiter, start);
        pieces.push_back(raw.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) break;
        start = end + 1;
      }
    } else {
      pieces.push_back(raw);
    }
    for (auto piece : pieces) {
      auto value = read_value(arg, piece);
      // The pieces read before a failing one stay stored, but the parse stops here in any case.
      if (!value) return usage_error(level(), value.error());
      values.push_back(std::move(*value));
    }
    return std::nullopt;
  }

  std::optional<Stop> finish() {
    Level& last = levels_.back();
    // Only the deepest level is tested for being bare. Its short help goes to stderr with status
    // 2.
    if (last.decl->help_when_bare && last.tokens == 0) return Stop{render_help(last, false), true, 2};
    // Levels are checked root first, and the first problem found is the one reported.
    for (auto& lv : levels_) {
      if (auto stop = check_conflicts(lv)) return stop;
      if (auto stop = check_required(lv)) return stop;
      if (lv.decl->subcommand_required && !lv.matches->sub) {
        std::string names;
        for (const auto& sub : lv.decl->subcommands) names += sub.name + ", ";
        return usage_error(
            lv, "'" + lv.path + "' requires a subcommand but one was not provided\n  [subcommands: " + names + "help]");
      }
    }
    // Defaults are filled only after every check, so a default never counts as present for
    // conflicts or required arguments.
    for (auto& lv : levels_) fill_defaults(lv);
    return std::nullopt;
  }

  bool present(const Level& lv, const Arg& arg) const {
    // A global argument is looked up on the root's matches, where store and set_flag put it.
    const Matches& m = arg.global ? *levels_.front().matches : *lv.matches;
    return m.flag(arg.id) || m.has(arg.id);
  }

  std::optional<Stop> check_conflicts(const Level& lv) {
    // An id that was never given gets position given.size(), and a tie names `a` first.
    auto position = [&](const std::string& id) {
      return std::find(lv.given.begin(), lv.given.end(), id) - lv.given.begin();
    };
    auto conflict = [&](const Arg& a, const Arg& b) {
      const Arg& first = position(a.id) <= position(b.id) ? a : b;
      const Arg& second = &first == &a ? b : a;
      return usage_error(lv,
                         "the argument '" + error_name(first) + "' cannot be used with '" + error_name(second) + "'");
    };
    // Each argument may name one id it conflicts with, and each one_of group allows at most one of
    // its members.
    for (const Arg* a : lv.args) {
      if (a->conflicts_with.empty() || !present(lv, *a)) continue;
      const Arg* b = find_arg(lv, a->conflicts_with);
      if (b && present(lv, *b)) return conflict(*a, *b);
    }
    for (const auto& group : lv.decl->one_of) {
      const Arg* seen = nullptr;
      for (const auto& id : group.members) {
        const Arg* a = find_arg(lv, id);
        if (!a || !present(lv, *a)) continue;
        if (seen) return conflict(*seen, *a);
        seen = a;
      }
    }
    return std::nullopt;
  }

  // Every missing argument is listed in one error. A one_of group with no member present shows as
  // "<--a|--b>".
  std::optional<Stop> check_required(const Level& lv) {
    std::vector<std::string> missing;
    for (const auto& group : lv.decl->one_of) {
      bool any = false;
      std::string alts;
      for (const auto& id : group.members) {
        const Arg* a = find_arg(lv, id);
        if (!a) continue;
        any = any || present(lv, *a);
        alts += (alts.empty() ? "" : "|") + error_name(*a);
      }
      if (!any) missing.push_back("<" + alts + ">");
    }
    for (const Arg* a : lv.args) {
      if (a->required && !present(lv, *a)) missing.push_back(error_name(*a));
    }
    if (missing.empty()) return std::nullopt;
    std::string message = "the following required arguments were not provided:";
    for (const auto& m : missing) message += "\n  " + m;
    return usage_error(lv, message);
  }

  // Fills only the level's own declared arguments, not the inherited globals. A default that
  // read_value refuses is silently left out.
  void fill_defaults(Level& lv) {
    for (const auto& a : lv.decl->args) {
      if (a.defaults.empty() || lv.matches->has(a.id)) continue;
      auto& values = lv.matches->values[a.id];
      for (const auto& d : a.defaults) {
        if (auto v = read_value(a, d)) values.push_back(std::move(*v));
      }
    }
  }

  // The possible-value list is checked before the reader runs. Without a reader the value stays
  // the raw text as a string.
  static tl::expected<ArgValue, std::string> read_value(const Arg& arg, std::string_view text) {
    if (!arg.possible.empty()) {
      bool known = std::any_of(arg.possible.begin(), arg.possible.end(), [&](const auto& p) { return p.name == text; });
      if (!known) {
        std::string names;
        for (const auto& p : arg.possible) names += (names.empty() ? "" : ", ") + p.name;
        return tl::unexpected("invalid value '" + std::string(text) + "' for '" + error_name(arg) +
                              "'\n  [possible values: " + names + "]");
      }
    }
    if (!arg.reader) return ArgValue(std::string(text));
    auto value = arg.reader(text);
    if (!value) {
      return tl::unexpected("invalid value '" + std::string(text) + "' for '" + error_name(arg) +
                            "': " + value.error());
    }
    return value;
  }

  const CommandSpec& root_;
  const std::vector<std::string>& args_;
  // Levels run from the root to the deepest command descended into, and level() is always the
  // back.
  std::vector<Level> levels_;
  std::size_t i_ = 0;
  // Set by the first "--" and never cleared.
  bool dashes_ = false;
};

}  // namespace

// The special members are defaulted out of line, after Arg's members are fully declared.
Arg::Arg() = default;
Arg::Arg(const Arg&) = default;
Arg::Arg(Arg&&) noexcept = default;
Arg& Arg::operator=(const Arg&) = default;
Arg& Arg::operator=(Arg&&) noexcept = default;
Arg::~Arg() = default;

Arg flag(std::string id, std::string long_name, std::string help, char short_name) {
  Arg a;
  a.id = std::move(id);
  a.kind = ArgKind::Flag;
  a.long_name = std::move(long_name);
  a.short_name = short_name;
  a.help = std::move(help);
  return a;
}

Arg option(std::string id, std::string long_name, std::string value_name, std::string help) {
  Arg a;
  a.id = std::move(id);
  a.kind = ArgKind::Option;
  a.long_name = std::move(long_name);
  a.value_name = std::move(value_name);
  a.help = std::move(help);
  return a;
}

Arg positional(std::string id, std::string value_name, std::string help, bool required) {
  Arg a;
  a.id = std::move(id);
  a.kind = ArgKind::Positional;
  a.value_name = std::move(value_name);
  a.help = std::move(help);
  a.required = required;
  return a;
}

// A required positional with no help text.
Arg required(std::string id, std::string value_name) {
  return positional(std::move(id), std::move(value_name), {}, true);
}

// True only when the flag was set at least once.
bool Matches::flag(const std::string& id) const {
  auto it = flags.find(id);
  return it != flags.end() && it->second > 0;
}

// True only when the id has at least one stored value, whether typed or filled from defaults.
bool Matches::has(const std::string& id) const {
  auto it = values.find(id);
  return it != values.end() && !it->second.empty();
}

std::optional<std::string> Matches::text(const std::string& id) const { return one<std::string>(id); }

std::vector<std::string> Matches::texts(const std::string& id) const { return all<std::string>(id); }

tl::expected<Matches, Stop> parse(const CommandSpec& root, const std::vector<std::string>& args) {
  return Parser(root, args).run();
}

// Follows `path` one name at a time from the root. A name with no matching command leaves the spec
// where it was but is still added to the shown path.
std::string help_text(const CommandSpec& root, const std::vector<std::string>& path, bool full) {
  const CommandSpec* decl = &root;
  std::string shown = root.name;
  for (const auto& name : path) {
    for (const auto& sub : decl->subcommands) {
      if (sub.name == name) decl = &sub;
    }
    shown += " " + name;
  }
  return render_help(make_level(root, *decl, shown, nullptr), full);
}

}  // namespace orvane::cli::parser
