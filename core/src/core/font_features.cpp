#include <algorithm>

#include "orvane_core/base/log.h"
#include "orvane_core/core/settings.h"

namespace orvane_core::core::config {

const std::vector<FontFeature>& FontFeatures::features() const {
  static const std::vector<FontFeature> none;
  return list ? *list : none;
}

}  // namespace orvane_core::core::config

namespace orvane_core::base::json {
namespace {

using core::config::FeatureValue;
using core::config::LOG_TARGET;

// An OpenType feature tag: four ASCII letters or digits.
bool valid_tag(std::string_view tag) {
  return tag.size() == 4 && std::all_of(tag.begin(), tag.end(), [](char c) {
           return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
         });
}

// A boolean or a number, or nothing for null; anything else fails the file.
Result<std::optional<FeatureValue>> feature_value(const Value& v, const ReadContext& cx) {
  switch (v.type()) {
    case Type::Null: return std::optional<FeatureValue>();
    case Type::Bool: return std::optional<FeatureValue>(v.as_bool());
    case Type::UInt: return std::optional<FeatureValue>(v.as_u64());
    case Type::Int: return std::optional<FeatureValue>(v.as_i64());
    case Type::Float: return std::optional<FeatureValue>(v.as_f64());
    default: return fail(read_error(cx, end_of(cx, v), "data did not match any variant of untagged enum FeatureValue"));
  }
}

// Adds one member whose value has been read, or logs why it is skipped.
void take_feature(std::vector<core::config::FontFeature>& list, std::string_view tag, const Value& value,
                  const std::optional<FeatureValue>& feature) {
  if (!valid_tag(tag)) {
    log::error(LOG_TARGET, "Incorrect font feature tag: {}", tag);
    return;
  }
  if (!feature) return;
  if (const bool* on = std::get_if<bool>(&*feature)) {
    list.push_back({std::string(tag), *on ? 1u : 0u});
  } else if (const std::uint64_t* n = std::get_if<std::uint64_t>(&*feature)) {
    // Wraps instead of failing, so an odd number never costs the whole file.
    list.push_back({std::string(tag), static_cast<std::uint32_t>(*n)});
  } else {
    log::error(LOG_TARGET, "Incorrect font feature value {} for feature tag {}", to_string(value), tag);
  }
}

}  // namespace

Status Codec<core::config::FontFeatures>::read(const Value& v, core::config::FontFeatures& out, const ReadContext& cx) {
  if (v.type() != Type::Object) return fail(invalid_type(cx, v, "a map of font features"));
  std::vector<core::config::FontFeature> list;
  for (const Member& m : v.as_object()) {
    auto value = feature_value(m.value, cx);
    if (!value) return fail(std::move(value).error());
    take_feature(list, m.key, m.value, *value);
  }
  out.list = std::make_shared<const std::vector<core::config::FontFeature>>(std::move(list));
  return {};
}

// Member by member; a value that is no feature value is refused once read,
// a container without keeping anything of it.
bool Codec<core::config::FontFeatures>::read(Reader& r, core::config::FontFeatures& out) {
  std::vector<core::config::FontFeature> list;
  const bool ok = read_members(r, "a map of font features", [&](std::string_view key, Position) {
    // The key is a view that reading the value may overwrite.
    const std::string tag(key);
    Value value;
    if (!detail::next_tree(r, value, true)) return false;
    if (value.type() == Type::Array || value.type() == Type::Object) {
      return r.fail_here("data did not match any variant of untagged enum FeatureValue");
    }
    const Places places(r.text());
    auto feature = feature_value(value, ReadContext{true, &places});
    if (!feature) return r.fail(std::move(feature).error());
    take_feature(list, tag, value, *feature);
    return true;
  });
  if (!ok) return false;
  out.list = std::make_shared<const std::vector<core::config::FontFeature>>(std::move(list));
  return true;
}

}  // namespace orvane_core::base::json
