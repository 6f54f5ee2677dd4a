#pragma once
// The four commands that act on this machine's server refuse the machine
// option rather than quietly acting locally anyway.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "commands/report.h"
#include "orvane_core/base/error.h"

namespace orvane::commands {

orvane_core::base::Result<Outcome> local_server(std::string_view verb, const std::optional<std::string>& machine,
                                                const std::function<orvane_core::base::Result<Outcome>()>& action);

}  // namespace orvane::commands
