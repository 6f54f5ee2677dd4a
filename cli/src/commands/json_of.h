#pragma once
// A record's JSON form as a value, its numbers as the writer puts them: an
// f32 stays in its shortest form instead of growing the digits of a double.

#include "orvane_core/base/json.h"
#include "orvane_core/base/record.h"

namespace orvane::commands {

template <class T>
orvane_core::base::Result<orvane_core::base::json::Value> json_of(const T& value) {
  ORVANE_TRY_ASSIGN(auto text, orvane_core::base::json::to_text(value));
  return orvane_core::base::json::parse(text);
}

}  // namespace orvane::commands
