#include "image.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "orvane_core/base/fd.h"
#include "orvane_core/base/file_io.h"

namespace orvane_standin::appimage {

using orvane_core::base::UniqueFd;
using orvane_core::base::read_all;
using orvane_core::base::write_all;

namespace {

constexpr std::string_view FOOTER_MAGIC = "ORVSTND2";
// The footer is the 8 length bytes plus the magic, so 16 bytes, always the last bytes of an image.
constexpr std::size_t FOOTER_SIZE = 8 + FOOTER_MAGIC.size();

// Sizes let names and values hold spaces and newlines: add_record(out, "entry", "a", "xy") appends
// "entry 1 2\naxy".
void add_record(std::string& out, std::string_view kind, std::string_view name, std::string_view value) {
  out += kind;
  out += ' ' + std::to_string(name.size()) + ' ' + std::to_string(value.size()) + '\n';
  out += name;
  out += value;
}

std::string_view run_word(RunMode mode) {
  switch (mode) {
    case RunMode::Stay: return "stay";
    case RunMode::Exit: return "exit";
    case RunMode::Signal: return "signal";
  }
  return "stay";
}

std::string encode(const ImageDescription& desc) {
  std::string out;
  add_record(out, "label", "", desc.label);
  // The run mode travels as the record's name and its number as the value, e.g. "run 4 2\nstay20".
  add_record(out, "run", run_word(desc.run), std::to_string(desc.run_value));
  add_record(out, "marker", "", desc.marker);
  for (const auto& [path, contents] : desc.entries) add_record(out, "entry", path, contents);
  for (const auto& [path, failure] : desc.failures) {
    add_record(out, "fail", path, std::to_string(failure.status) + ' ' + failure.message);
  }
  std::uint64_t length = out.size();
  // Least significant byte first: a length of 300 is written as 2C 01 and six zero bytes.
  for (int i = 0; i < 8; ++i) out += static_cast<char>((length >> (8 * i)) & 0xff);
  out += FOOTER_MAGIC;
  return out;
}

// Reads the decimal digits before `end` and consumes them with `end`. It refuses an empty number
// or any non-digit, and then leaves `text` as it was. Taking ' ' from "12 3\n" gives 12 and leaves
// "3\n".
bool take_number(std::string_view& text, char end, std::size_t& value) {
  const std::size_t stop = text.find(end);
  if (stop == std::string_view::npos || stop == 0) return false;
  value = 0;
  for (const char c : text.substr(0, stop)) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<std::size_t>(c - '0');
  }
  text.remove_prefix(stop + 1);
  return true;
}

// Any malformed header or short record refuses the whole payload. Unknown kinds are skipped. A
// repeated label, marker, run or path replaces the earlier one.
std::optional<ImageDescription> decode(std::string_view payload) {
  ImageDescription desc;
  while (!payload.empty()) {
    const std::size_t space = payload.find(' ');
    if (space == std::string_view::npos) return std::nullopt;
    const std::string_view kind = payload.substr(0, space);
    payload.remove_prefix(space + 1);
    std::size_t name_size = 0;
    std::size_t value_size = 0;
    if (!take_number(payload, ' ', name_size) || !take_number(payload, '\n', value_size) ||
        payload.size() < name_size + value_size) {
      return std::nullopt;
    }
    const std::string name(payload.substr(0, name_size));
    const std::string value(payload.substr(name_size, value_size));
    payload.remove_prefix(name_size + value_size);

    if (kind == "label") {
      desc.label = value;
    } else if (kind == "marker") {
      desc.marker = value;
    } else if (kind == "run") {
      // An unknown word falls back to Stay, the same default run_word gives.
      desc.run = name == "exit" ? RunMode::Exit : name == "signal" ? RunMode::Signal : RunMode::Stay;
      desc.run_value = std::atoi(value.c_str());
    } else if (kind == "entry") {
      desc.entries[name] = value;
    } else if (kind == "fail") {
      // The value is "status message": "3 boom" gives status 3 and message "boom". Without a space
      // the message is empty.
      const std::size_t gap = value.find(' ');
      desc.failures[name] =
          ExtractFailure{std::atoi(value.c_str()), gap == std::string::npos ? "" : value.substr(gap + 1)};
    }
  }
  return desc;
}

// Retries on EINTR. It fails on an error or on end of file (n == 0) before `size` bytes arrive.
bool pread_exact(int fd, char* buffer, std::size_t size, off_t offset) {
  while (size > 0) {
    const ssize_t n = ::pread(fd, buffer, size, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    buffer += n;
    size -= static_cast<std::size_t>(n);
    offset += n;
  }
  return true;
}

// Pseudo-random bytes rather than a sparse hole, so that reading a large
// image costs what reading a real one does.
bool write_filler(int fd, std::uint64_t size) {
  std::string chunk(1 << 20, '\0');
  // A fixed seed makes the xorshift fill the same on every run. The one 1 MiB chunk is reused for
  // each piece written.
  std::uint64_t state = 0x9e3779b97f4a7c15u;
  for (std::size_t i = 0; i < chunk.size(); i += 8) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    std::memcpy(&chunk[i], &state, 8);
  }
  while (size > 0) {
    const std::size_t piece = size < chunk.size() ? static_cast<std::size_t>(size) : chunk.size();
    if (!write_all(fd, std::string_view(chunk).substr(0, piece))) return false;
    size -= piece;
  }
  return true;
}

std::string os_failure(const std::string& what, const std::string& path) {
  return what + " " + path + ": " + std::strerror(errno);
}

}  // namespace

std::string desktop_entry(std::string_view version) {
  std::string text = "[Desktop Entry]\nType=Application\nName=orvane\nExec=orvane\nX-AppImage-Version=";
  text += version;
  text += '\n';
  return text;
}

ImageDescription release(std::string_view version) {
  ImageDescription desc;
  desc.label = std::string(version);
  desc.entries[std::string(DESKTOP_ENTRY)] = desktop_entry(version);
  desc.entries[std::string(UPDATER_ENTRY)] = "#!/bin/sh\n# stand-in updater of release " + std::string(version) + "\n";
  return desc;
}

std::string write_image(const std::string& program, const std::string& out, const ImageDescription& desc,
                        std::uint64_t min_size) {
  std::string bytes;
  {
    UniqueFd in(::open(program.c_str(), O_RDONLY | O_CLOEXEC));
    if (!in || !read_all(in.get(), bytes)) return os_failure("reading", program);
  }
  // At least 16 bytes are needed so that offsets 8 to 10 of the ELF identification exist.
  if (bytes.size() < 16 || bytes.compare(0, 4,
                                         "\x7f"
                                         "ELF") != 0)
    return program + " is not an ELF program";
  bytes[8] = 'A';
  bytes[9] = 'I';
  bytes[10] = 2;

  const std::string description = encode(desc);

  ::unlink(out.c_str());
  UniqueFd file(::open(out.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0755));
  if (!file || !write_all(file.get(), bytes)) return os_failure("writing", out);
  // Padding brings the whole file to min_size: a 1000-byte program, a 200-byte description and
  // min_size 5000 give 3800 filler bytes.
  if (min_size > bytes.size() + description.size()) {
    if (!write_filler(file.get(), min_size - bytes.size() - description.size())) {
      return os_failure("writing", out);
    }
  }
  if (!write_all(file.get(), description)) return os_failure("writing", out);
  return {};
}

std::optional<ImageDescription> read_description(const std::string& image) {
  UniqueFd file(::open(image.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat info {};
  if (!file || ::fstat(file.get(), &info) != 0 || static_cast<std::size_t>(info.st_size) < FOOTER_SIZE) {
    return std::nullopt;
  }
  char footer[FOOTER_SIZE];
  if (!pread_exact(file.get(), footer, FOOTER_SIZE, info.st_size - static_cast<off_t>(FOOTER_SIZE)) ||
      std::string_view(footer + 8, FOOTER_MAGIC.size()) != FOOTER_MAGIC) {
    return std::nullopt;
  }
  std::uint64_t length = 0;
  // Rebuilds the length from footer bytes 7 down to 0, the reverse of encode.
  for (int i = 7; i >= 0; --i) length = (length << 8) | static_cast<unsigned char>(footer[i]);
  // The length can reach at most back to the start of the file, so the offset below never goes
  // negative.
  if (length > static_cast<std::uint64_t>(info.st_size) - FOOTER_SIZE) return std::nullopt;
  std::string payload(length, '\0');
  if (!pread_exact(file.get(), payload.data(), payload.size(),
                   info.st_size - static_cast<off_t>(FOOTER_SIZE + length))) {
    return std::nullopt;
  }
  return decode(payload);
}

// For example, ("v1", 42, nullptr) gives "label=v1 pid=42 config_dir=(unset)\n".
std::string marker_line(std::string_view label, long pid, const char* config_dir) {
  std::string line = "label=";
  line += label;
  line += " pid=" + std::to_string(pid) + " config_dir=";
  line += config_dir == nullptr ? "(unset)" : config_dir;
  line += '\n';
  return line;
}

}  // namespace orvane_standin::appimage
