// A command entry must carry its behaviour and its reading of the parser's
// result. The normal build compiles this file as it stands; each test of
// cli/CMakeLists.txt compiles it with one fault defined and expects the
// compiler to refuse it.

#include "cli/cli.h"

// Declared only: nothing here is linked.
namespace orvane::cli::compile_probe {

struct Probe {
  static const Entry<Probe> entry;
};

orvane_core::base::Result<commands::Outcome> probe(const Probe&, const commands::Inputs&);
void declare(parser::CommandSpec&);
Probe read(const parser::Matches&);

#if defined(ORVANE_FAULT_NULL_BEHAVIOUR)
constinit const Entry<Probe> Probe::entry{"probe", "A command without a behaviour", nullptr};
#elif defined(ORVANE_FAULT_NULL_BEHAVIOUR_WITH_ARGUMENTS)
constinit const Entry<Probe> Probe::entry{"probe", "A command with arguments but without a behaviour", declare, read,
                                          nullptr};
#else
constinit const Entry<Probe> Probe::entry{"probe", "A command", declare, read, probe};
#endif

}  // namespace orvane::cli::compile_probe
