// orvane-standin-appimage: the program inside a stand-in release image. With
// "--appimage-extract <entry>" it writes that entry under squashfs-root/ in
// its working directory, the way a release image's extraction mode does; run
// without arguments it plays the desktop application. Everything it holds and
// does comes from the description appended to its own file.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "image.h"
#include "orvane_core/base/fd.h"
#include "orvane_core/base/file_io.h"

namespace {

using namespace orvane_standin::appimage;
using orvane_core::base::UniqueFd;
using orvane_core::base::write_all;

int fail(const std::string& message, int status) {
  std::fprintf(stderr, "%s\n", message.c_str());
  return status;
}

int extract(const ImageDescription& desc, const std::string& entry) {
  if (const auto failure = desc.failures.find(entry); failure != desc.failures.end()) {
    if (!failure->second.message.empty()) std::fputs(failure->second.message.c_str(), stderr);
    return failure->second.status;
  }
  const auto found = desc.entries.find(entry);
  if (found == desc.entries.end()) return 0;  // nothing by that name: nothing extracted

  std::string path = "squashfs-root";
  ::mkdir(path.c_str(), 0755);
  std::string_view rest = entry;
  for (std::size_t slash = rest.find('/'); slash != std::string_view::npos; slash = rest.find('/')) {
    path += '/';
    path += rest.substr(0, slash);
    ::mkdir(path.c_str(), 0755);
    rest.remove_prefix(slash + 1);
  }
  path += '/';
  path += rest;
  UniqueFd file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0755));
  if (!file || !write_all(file.get(), found->second)) {
    return fail("cannot write " + path + ": " + std::strerror(errno), 1);
  }
  return 0;
}

int run_as_application(const ImageDescription& desc) {
  if (!desc.marker.empty()) {
    UniqueFd marker(::open(desc.marker.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
    const std::string line = marker_line(desc.label, ::getpid(), std::getenv("orvane_CONFIG_DIR"));
    if (!marker || !write_all(marker.get(), line)) return fail("cannot write the marker " + desc.marker, 70);
  }
  switch (desc.run) {
    case RunMode::Exit:
      // Ends at once, as an application that dies on start does: returning
      // would run the exit handlers, and a sanitizer build's leak check
      // there can outlast the updater's one-second watch on a busy machine.
      std::_Exit(desc.run_value);
    case RunMode::Signal:
      std::signal(desc.run_value, SIG_DFL);
      std::raise(desc.run_value);
      return 70;
    case RunMode::Stay:
      for (unsigned left = static_cast<unsigned>(desc.run_value); left > 0;) left = ::sleep(left);
      return 0;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::optional<ImageDescription> desc = read_description("/proc/self/exe");
  if (!desc)
    return fail("orvane-standin-appimage: no image description; make an image with orvane-standin-make-image", 2);
  if (argc >= 2 && std::string_view(argv[1]) == "--appimage-extract") {
    if (argc != 3) return fail("usage: <image> --appimage-extract <entry>", 2);
    return extract(*desc, argv[2]);
  }
  return run_as_application(*desc);
}
