/*
 * Parses the updater's argument list left to right through one cursor: the first word picks verify
 * or install, then each positional argument is taken in a fixed order, text arguments must be
 * valid UTF-8, and a missing or surplus argument gives the usage error. Install then applies its
 * trailing options before handing a filled InstallPlan to system::install. main turns the final
 * status into exit code 0, or 1 with one line on standard error.
 */
#include "command_line.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "install_plan.h"
#include "orvane_core/base/fd.h"
#include "orvane_core/base/unicode.h"
#include "orvane_core/core/config_dir.h"
#include "orvane_core/daemon/pidfile.h"
#include "system/files.h"
#include "system/install.h"
#include "system/message.h"
#include "system/verify.h"

namespace orvane_updater {

namespace fs = std::filesystem;
using system::Error;
using system::Result;
using system::Status;

namespace {

const char USAGE[] =
    "usage: orvane-updater verify <archive.AppImage> <checksums.txt> <asset-name> <stage-dir> <version>\n"
    "or: orvane-updater install <parent-pid> <current.AppImage> <archive.AppImage> <checksums.txt> "
    "<asset-name> <stage-dir> <version> <log-path> [--config-dir <dir>] [--result-file <path>]";

tl::unexpected<Error> usage_error() { return system::failure(USAGE); }

class Arguments {
 public:
  // argv[0], the program's own name, is skipped when present, so the first take() is the command.
  Arguments(int argc, char** argv) : args_(argv + (argc > 0 ? 1 : 0), argv + argc) {}

  bool empty() const { return next_ >= args_.size(); }
  const char* take() { return args_[next_++]; }
  void drop_rest() { next_ = args_.size(); }

 private:
  std::vector<const char*> args_;
  std::size_t next_ = 0;
};

Result<std::string> next_string(Arguments& args) {
  if (args.empty()) return usage_error();
  std::string text = args.take();
  if (!orvane_core::base::unicode::is_valid_utf8(text)) return usage_error();
  return text;
}

Result<fs::path> next_path(Arguments& args) {
  if (args.empty()) return usage_error();
  return fs::path(args.take());
}

Status reject_extra(Arguments& args) {
  const bool extra = !args.empty();
  args.drop_rest();
  if (extra) return usage_error();
  return {};
}

Result<TailOptions> tail_options(Arguments& args) {
  TailOptions options;
  while (!args.empty()) {
    ORVANE_TRY_ASSIGN(std::string name, next_string(args));
    // Options come as name and value pairs in any order; a repeated name overwrites the earlier
    // value, and any other name is the usage error.
    if (name != "--config-dir" && name != "--result-file") return usage_error();
    ORVANE_TRY_ASSIGN(fs::path value, next_path(args));
    (name == "--config-dir" ? options.config_dir_arg : options.result_file) = std::move(value);
  }
  return options;
}

Status run_verify(Arguments& args) {
  ORVANE_TRY_ASSIGN(fs::path archive, next_path(args));
  ORVANE_TRY_ASSIGN(fs::path checksums_file, next_path(args));
  ORVANE_TRY_ASSIGN(std::string asset_name, next_string(args));
  ORVANE_TRY_ASSIGN(fs::path stage_dir, next_path(args));
  ORVANE_TRY_ASSIGN(std::string version, next_string(args));
  // Surplus arguments after the version are a usage error, found before the stage is locked or any
  // file is read.
  ORVANE_TRY(reject_extra(args));

  // Extraction rewrites the stage's squashfs-root: never while an install of
  // the same stage runs.
  ORVANE_TRY_ASSIGN(orvane_core::base::UniqueFd stage_lock, system::lock_stage(stage_dir));
  // stage_lock is held until this function returns, so it covers both the checksum check and the
  // extraction.
  ORVANE_TRY(system::verify_archive(archive, checksums_file, asset_name));
  return system::verify_update(archive, stage_dir, version);
}

// Everything after the parent pid: the paths, texts and tail options.
Result<TailOptions> read_install_rest(Arguments& args, InstallPlan& plan) {
  // The three paths come in this order on the line: current image, archive, checksums file.
  for (fs::path* path : {&plan.current, &plan.archive, &plan.checksums_file}) {
    ORVANE_TRY_ASSIGN(*path, next_path(args));
  }
  ORVANE_TRY_ASSIGN(plan.asset_name, next_string(args));
  ORVANE_TRY_ASSIGN(plan.stage_dir, next_path(args));
  ORVANE_TRY_ASSIGN(plan.version, next_string(args));
  ORVANE_TRY_ASSIGN(plan.log_path, next_path(args));
  return tail_options(args);
}

Status run_install(Arguments& args, pid_t started_by) {
  ORVANE_TRY_ASSIGN(std::string pid_text, next_string(args));
  InstallPlan plan;
  // A text that is no number leaves parent_pid empty rather than failing here.
  plan.parent_pid = parse_parent_pid(pid_text);
  plan.started_by = started_by;
  Result<TailOptions> tail = read_install_rest(args, plan);
  if (!tail) {
    // Without the whole line there is no log, record or image to go by.
    if (!plan.parent_pid) return system::failure(system::NOT_A_PID);
    return tl::unexpected<Error>(std::move(tail).error());
  }
  // Before anything else, so a refusal relaunches the application with the
  // configuration directory it was given.
  tail->apply();
  plan.result_file = tail->result_file;
  return system::install(std::move(plan));
}

Status run(Arguments& args, pid_t started_by) {
  ORVANE_TRY_ASSIGN(std::string command, next_string(args));
  if (command == "verify") return run_verify(args);
  if (command == "install") return run_install(args, started_by);
  return usage_error();
}

}  // namespace

void TailOptions::apply() const {
  if (!config_dir_arg) return;
  orvane_core::core::config::set_config_dir_override(*config_dir_arg);
  ::setenv("orvane_CONFIG_DIR", config_dir_arg->c_str(), 1);
}

std::optional<std::uint32_t> parse_parent_pid(std::string_view text) {
  return orvane_core::daemon::pidfile::parse_number(text);
}

int main(int argc, char** argv, pid_t started_by) {
  Arguments args(argc, argv);
  const Status status = run(args, started_by);
  if (status) return 0;
  const std::string line = "orvane-updater: " + status.error().to_string() + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  return 1;
}

}  // namespace orvane_updater
