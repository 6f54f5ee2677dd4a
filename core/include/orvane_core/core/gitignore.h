#pragma once
// Whether a path is excluded by the .gitignore files of the tree it is shown
// in: only the tree's root and the directories below it take part, never the
// repository's other sources of exclusions.

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace orvane_core::core::gitignore {

enum class Match { None, Ignore, Whitelist };

// The patterns of one .gitignore file, relative to the directory holding it.
class Matcher {
 public:
  // Adds one line; false when it holds no pattern or not a valid one.
  bool add_line(std::string_view line);
  // `relative` is the path below the file's directory, "/"-separated.
  Match matched(std::string_view relative, bool is_dir) const;
  bool empty() const { return patterns_.empty(); }

  // The lines of a .gitignore file's bytes: a BOM stripped from the first,
  // reading stops at the first line that is not UTF-8.
  static Matcher from_bytes(std::string_view bytes);

  struct Pattern {
    std::string glob;
    bool negated = false;
    bool dir_only = false;
    // Matched against the whole relative path rather than its last name.
    bool anchored = false;
  };

 private:
  std::vector<Pattern> patterns_;
};

// The glob rules of gitignore(5) on one "/"-separated path.
bool glob_matches(std::string_view glob, std::string_view path);

// One compiled matcher per directory, kept until `clear`. Not locked: its
// owner's lock serialises every use.
class GitignoreChain {
 public:
  bool is_ignored(const std::filesystem::path& path, bool is_dir, const std::filesystem::path& root);
  void clear() { cache_.clear(); }

 private:
  // Directories without a .gitignore are kept as null, so they are looked
  // at once.
  std::unordered_map<std::string, std::shared_ptr<const Matcher>> cache_;
};

}  // namespace orvane_core::core::gitignore
