/*
 * Reads and writes byte vectors as base64 JSON strings. deserialize_tree refuses any value that is
 * not a string and reports a decode failure with the decoder's message at the place end_of gives
 * for the value. deserialize_text reads one value from the reader, runs it through
 * deserialize_tree and hands its status back to the reader. serialize writes the encoded text
 * between quotes.
 */
#include "orvane_core/host/b64_json.h"

#include "orvane_core/host/b64.h"

namespace orvane_core::host::b64 {

base::Status deserialize_tree(const base::json::Value& v, std::vector<std::uint8_t>& out,
                              const base::json::ReadContext& cx) {
  if (v.type() != base::json::Type::String) return base::fail(base::json::invalid_type(cx, v, "a string"));
  auto bytes = decode(v.as_string());
  if (!bytes) return base::fail(base::json::read_error(cx, base::json::end_of(cx, v), bytes.error().message()));
  // out is left untouched on any failure above.
  out = std::move(*bytes);
  return {};
}

bool deserialize_text(base::json::Reader& r, std::vector<std::uint8_t>& out) {
  // Only a string can hold the bytes: anything else is refused on sight.
  base::json::Value v;
  if (!base::json::detail::next_tree(r, v, true)) return false;
  // The places are built from the reader's whole text, so errors can be located in it.
  const base::json::Places places(r.text());
  return base::json::detail::take_status(r, deserialize_tree(v, out, base::json::ReadContext{true, &places}));
}

void serialize(base::json::Writer& w, const std::vector<std::uint8_t>& bytes) {
  // Base64 text never needs escaping.
  w.out += '"';
  w.out += encode(bytes);
  w.out += '"';
}

}  // namespace orvane_core::host::b64
