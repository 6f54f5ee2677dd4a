#pragma once
// The stand-in release image: the stand-in program with the type-2 marker
// written into its ELF header and a description of the image appended at the
// end. The description says what the image holds and how it behaves, so an
// old and a new image differ although they share one program.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace orvane_standin::appimage {

// What the image does when run as the application (no arguments).
enum class RunMode {
  Stay,    // stay up for `run_value` seconds, then exit 0
  Exit,    // exit at once with code `run_value`
  Signal,  // die at once by signal `run_value`
};

struct ExtractFailure {
  int status = 1;
  std::string message;  // written to standard error
};

struct ImageDescription {
  std::string label;                               // what a run writes to the marker file
  std::map<std::string, std::string> entries;      // path inside the image -> contents
  std::map<std::string, ExtractFailure> failures;  // entries whose extraction fails
  RunMode run = RunMode::Stay;
  int run_value = 20;
  std::string marker;  // file each run appends one line to; none when empty
};

inline constexpr std::string_view DESKTOP_ENTRY = "usr/share/applications/orvane.desktop";
inline constexpr std::string_view UPDATER_ENTRY = "usr/bin/orvane-updater";

std::string desktop_entry(std::string_view version);
// An image of the given release: its desktop entry names the version, it
// carries an updater, and when run it stays up, labelled with the version.
ImageDescription release(std::string_view version);

// Writes the image: the program's bytes with the marker, zero bytes up to
// `min_size` when it is larger, then the description. Empty on success, else
// what went wrong.
std::string write_image(const std::string& program, const std::string& out, const ImageDescription& desc,
                        std::uint64_t min_size = 0);

// The description appended to an image file, if it has one.
std::optional<ImageDescription> read_description(const std::string& image);

// The marker file line a run writes.
std::string marker_line(std::string_view label, long pid, const char* config_dir);

}  // namespace orvane_standin::appimage
