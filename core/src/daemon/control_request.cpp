/*
 * Gives each control request its display name, wire tag and default deadline, each looked up by
 * the variant's current index, and writes a request as JSON text.
 */
#include "orvane_core/daemon/control_request.h"

#include <limits>

namespace orvane_core::daemon::control {
namespace {

// By variant index.
#define ORVANE_DEADLINE(Type, tag, secs) std::chrono::seconds(secs),
// Each entry of ORVANE_CONTROL_REQUESTS adds one deadline, so indexing by req.index() is right
// only while the variant's alternatives follow that list's order.
constexpr std::chrono::seconds DEADLINES[] = {ORVANE_CONTROL_REQUESTS(ORVANE_DEADLINE)};
#undef ORVANE_DEADLINE

constexpr const auto& DECL = base::json::variants_decl<ControlRequest>;

}  // namespace

ORVANE_ONE_OF_DEFINITIONS(ControlRequest);

// A null ratio reads as NaN; any other value goes to the float codec, which may refuse it.
base::Status read_ratio(const base::json::Value& v, float& out, const base::json::ReadContext& cx) {
  if (v.is_null()) {
    out = std::numeric_limits<float>::quiet_NaN();
    return {};
  }
  return base::json::Codec<float>::read(v, out, cx);
}

std::string_view ControlRequest::name() const {
  std::string_view out;
  base::json::Codec<ControlRequest>::visit_alt(*this, [&](const auto& alt, const auto&) { out = alt.shown(); });
  return out;
}

std::string_view ControlRequest::wire_name() const { return DECL.tags[req.index()]; }

std::chrono::seconds ControlRequest::default_deadline() const { return DEADLINES[req.index()]; }

base::Result<std::string> to_json(const ControlRequest& request) {
  base::json::Writer w;
  w.out.reserve(128);
  base::json::write(w, request);
  // A writer error becomes InvalidData, and the partly written text is dropped.
  if (w.error) return base::fail(base::ErrorKind::InvalidData, std::move(*w.error));
  return std::move(w.out);
}

}  // namespace orvane_core::daemon::control
