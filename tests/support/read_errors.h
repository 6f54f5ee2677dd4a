#pragma once
// What reading a record reports, as one string for tables of cases.

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "orvane_core/base/record.h"

namespace orvane_core::testing {

// The reader's message, or "<ok>" when the text reads.
template <class T>
std::string text_read_error(std::string_view text) {
  auto r = base::json::from_text<T>(text);
  return r ? std::string("<ok>") : r.error().to_string();
}

// The same through the generic value: the text is parsed, then converted.
template <class T>
std::string value_read_error(std::string_view text) {
  auto v = base::json::parse(text);
  if (!v) return "not JSON: " + v.error().to_string();
  auto r = base::json::from_value<T>(*v);
  return r ? std::string("<ok>") : r.error().to_string();
}

// The debug text of what the text reads as, or the reader's message.
template <class T>
std::string text_read_outcome(std::string_view text) {
  auto r = base::json::from_text<T>(text);
  return r ? base::json::debug_text(*r) : r.error().to_string();
}

template <class T>
std::string value_read_outcome(std::string_view text) {
  auto v = base::json::parse(text);
  if (!v) return "not JSON: " + v.error().to_string();
  auto r = base::json::from_value<T>(*v);
  return r ? base::json::debug_text(*r) : r.error().to_string();
}

struct Refusal {
  std::string_view json;
  std::string_view message;
};

// Each text must fail to read as a T, as invalid data, with its message.
template <class T>
void expect_refusals(const std::vector<Refusal>& cases) {
  for (const auto& c : cases) {
    auto r = base::json::from_text<T>(c.json);
    ASSERT_FALSE(r) << c.json;
    EXPECT_EQ(r.error().kind(), base::ErrorKind::InvalidData) << c.json;
    EXPECT_EQ(r.error().to_string(), c.message) << c.json;
  }
}

}  // namespace orvane_core::testing
