#include "orvane_core/core/settings.h"

namespace orvane_core::base::json {

Status Codec<core::config::ProfileFrecency>::read(const Value& v, core::config::ProfileFrecency& out,
                                                  const ReadContext& cx) {
  if (v.type() != Type::Object) return fail(invalid_type(cx, v, "a map"));
  out.clear();
  for (const Member& m : v.as_object()) {
    auto id = Uuid::parse(m.key);
    if (!id) return fail(read_error(cx, m.key_end, "UUID parsing failed: " + uuid_parse_failure(m.key)));
    core::config::ProfileUsage usage;
    ORVANE_TRY(Codec<core::config::ProfileUsage>::read(m.value, usage, cx));
    out.insert_or_assign(*id, usage);
  }
  return {};
}

}  // namespace orvane_core::base::json
