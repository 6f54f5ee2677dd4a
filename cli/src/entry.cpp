#include "entry.h"

#include <unistd.h>

#include <csignal>
#include <new>

#include "address/address.h"
#include "backend/real.h"
#include "cli/cli.h"
#include "commands/execute.h"
#include "commands/json_of.h"
#include "orvane_core/base/fd.h"
#include "output/output.h"
#include "output/stdio.h"
#include "output/warn.h"

namespace orvane {
namespace {

int run(int argc, char** argv) {
  cli::Cli cli = cli::Cli::parse(argc, argv);
  address::Context context = address::Context::from_env();
  output::set_terminal(::isatty(STDOUT_FILENO) == 1);
  bool json = cli.json;
  bool quiet = cli.quiet;
  // Declared after the context, so it is dropped first; every path below
  // prints before it goes, as closing a control connection can take a while.
  backend::real::RealBackend backend(cli.machine);
  auto outcome = commands::execute(std::move(cli), context, backend);
  if (!outcome) {
    stdio::warn(outcome.error().to_string());
    return 1;
  }
  std::optional<int> exit_status = outcome->exit_status;
  emit(std::move(outcome->report), json, quiet);
  // An explicit status ends the process at once, without closing what the
  // command left open in an orderly way.
  if (exit_status) _exit(*exit_status);
  return 0;
}

}  // namespace

void emit(commands::Report report, bool json, bool quiet) {
  if (quiet) return;
  // Only one form is printed; the other goes first, as a capture's text may
  // be tens of mebibytes in each.
  if (json) {
    report.text = std::string();
  } else {
    report.json = orvane_core::base::json::Value();
    report.json_text = std::string();
  }
  if (json ? report.json_text.empty() && report.json.is_null() : report.text.empty()) return;
  // What a report prints is bounded whichever command built it, the line
  // feed that ends it aside. The writer may run twice (output::render), but a
  // text it takes over is held already and never makes it.
  auto printed = output::render([&](output::Sink& out) {
    if (!json) return out.take(std::move(report.text));
    if (!report.json_text.empty()) return out.take(std::move(report.json_text));
    commands::write_json(out, report.json, output::BadText::Null);
  });
  // The tree goes before the text is written: a long list is not held twice.
  report.json = orvane_core::base::json::Value();
  if (!printed) {
    stdio::warn(printed.error().to_string());
    _exit(1);
  }
  if (printed->back() != '\n' || json) stdio::line(*printed);
  else stdio::out(*printed);
}

int main(int argc, char** argv) {
  // Whatever dispositions we were started with (an ignored one survives
  // exec): a write to a closed pipe ends the program at once, and our
  // children stay ours to wait for instead of being reaped by the kernel.
  std::signal(SIGPIPE, SIG_DFL);
  std::signal(SIGCHLD, SIG_DFL);
  if (auto occupied = orvane_core::base::occupy_standard_descriptors(); !occupied) {
    stdio::warn(occupied.error().to_string());
    return 1;
  }
  try {
    return run(argc, argv);
  } catch (const std::bad_alloc&) {
    stdio::warn("out of memory");
    return 1;
  }
}

}  // namespace orvane
