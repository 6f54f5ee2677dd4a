/*
 * Reads a profile frecency map from JSON, either from a parsed value or straight from a reader.
 * Each key must parse as a UUID and each value as a ProfileUsage. The map is cleared first, and
 * the first bad key or value stops the read with an error.
 */
#include "orvane_core/core/settings.h"

namespace orvane_core::base::json {

Status Codec<core::config::ProfileFrecency>::read(const Value& v, core::config::ProfileFrecency& out,
                                                  const ReadContext& cx) {
  if (v.type() != Type::Object) return fail(invalid_type(cx, v, "a map"));
  out.clear();
  for (const Member& m : v.as_object()) {
    auto id = Uuid::parse(m.key);
    if (!id) return fail(read_error(cx, key_end_of(cx, m), "UUID parsing failed: " + uuid_parse_failure(m.key)));
    core::config::ProfileUsage usage;
    ORVANE_TRY(Codec<core::config::ProfileUsage>::read(m.value, usage, cx));
    // When two keys parse to the same UUID, the later usage replaces the earlier one.
    out.insert_or_assign(*id, usage);
  }
  return {};
}

bool Codec<core::config::ProfileFrecency>::read(Reader& r, core::config::ProfileFrecency& out) {
  out.clear();
  return read_members(r, "a map", [&](std::string_view key, Position key_end) {
    auto id = Uuid::parse(key);
    if (!id) return r.fail_at(key_end, "UUID parsing failed: " + uuid_parse_failure(key));
    core::config::ProfileUsage usage;
    if (!read_text(r, usage)) return false;
    out.insert_or_assign(*id, usage);
    return true;
  });
}

}  // namespace orvane_core::base::json
