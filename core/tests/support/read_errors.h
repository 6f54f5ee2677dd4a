#pragma once
// What reading a record reports, as one string for tables of cases: the
// error with its context, or "<ok>" when the text reads.

#include <string>
#include <string_view>

#include "orvane_core/base/record.h"

namespace orvane_core::testing {

template <class T>
std::string text_read_error(std::string_view text) {
  auto r = base::json::from_text<T>(text);
  return r ? std::string("<ok>") : r.error().to_string();
}

// Reads the text into the generic value first, then converts it.
template <class T>
std::string value_read_error(std::string_view text) {
  auto v = base::json::parse(text);
  if (!v) return "<bad json> " + v.error().to_string();
  auto r = base::json::from_value<T>(*v);
  return r ? std::string("<ok>") : r.error().to_string();
}

}  // namespace orvane_core::testing
