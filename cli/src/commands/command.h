#pragma once
// What a command's behaviour is handed. A command file declares its commands
// of the tree (cli::Entry) with their behaviours, which take these inputs.

#include <optional>
#include <string>

#include "cli/cli.h"
#include "commands/report.h"
#include "orvane_core/base/error.h"

namespace orvane::address {
struct Context;
}  // namespace orvane::address

namespace orvane::backend {
class Backend;
}  // namespace orvane::backend

namespace orvane::backend::real {
class RealBackend;
}  // namespace orvane::backend::real

namespace orvane::stdio {
class Warnings;
}  // namespace orvane::stdio

namespace orvane::commands {

struct Inputs {
  const address::Context& context;
  backend::Backend& backend;
  // The same backend; events alone needs more than the interface gives.
  backend::real::RealBackend& real_backend;
  // The machine option, which the local server commands refuse.
  const std::optional<std::string>& machine;
  // The JSON option; the quiet option is the printer's alone.
  bool json = false;
  // Where what a command says on its way goes, whatever the quiet option says.
  stdio::Warnings& warnings;

  // Only the form that will be printed, for the listings that may be long.
  Shown shown() const { return json ? Shown::Json : Shown::Text; }
};

// A report that ends the process normally, or the error.
orvane_core::base::Result<Outcome> reported(orvane_core::base::Result<Report> report);

}  // namespace orvane::commands
