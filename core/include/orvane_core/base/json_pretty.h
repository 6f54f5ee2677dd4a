#pragma once
// The pretty form of JSON text: two spaces per level, every member and
// element on a line of its own, ": " after keys, no final newline.

#include <string>

#include "orvane_core/base/json.h"

namespace orvane_core::base::json {

void write_pretty(std::string& out, const Value& value);
std::string to_pretty_string(const Value& value);

}  // namespace orvane_core::base::json
