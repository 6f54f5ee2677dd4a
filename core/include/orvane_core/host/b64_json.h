#pragma once
// Byte-string fields of JSON records as base64 strings. Declare such a field
// with `.reads_with(b64::deserialize).writes_with(b64::serialize)`; its debug
// text stays the list of byte values.

#include <cstdint>
#include <string>
#include <vector>

#include "orvane_core/base/record.h"

namespace orvane_core::host::b64 {

// A JSON string holding exactly what `encode` writes for some bytes. The
// decoder's refusal becomes the read error, placed at the string.
base::Status deserialize_tree(const base::json::Value& v, std::vector<std::uint8_t>& out,
                              const base::json::ReadContext& cx);
bool deserialize_text(base::json::Reader& r, std::vector<std::uint8_t>& out);
inline constexpr base::json::FieldReader<std::vector<std::uint8_t>> deserialize{&deserialize_tree, &deserialize_text};

void serialize(base::json::Writer& w, const std::vector<std::uint8_t>& bytes);

}  // namespace orvane_core::host::b64
