/*
 * Reads and writes PortProbe as JSON. A probe has three states, and only the unavailable one
 * carries a string. Reading accepts two shapes: an object with "state" and "detail" members, or a
 * two-element array of tag and payload. Writing only produces the object shape. Input can come
 * from a parsed Value tree or be streamed from text through a Reader. The text path builds one
 * small Value per member and hands it to the same read_tag and read_detail, so both paths enforce
 * the same rules and report the same errors.
 */
#include "orvane_core/daemon/procs.h"

#include <array>
#include <string_view>

namespace orvane_core::base::json {
namespace {

using daemon::protocol::PortProbe;

// Names the expected form in wrong-type and wrong-length errors.
constexpr std::string_view EXPECTED = "adjacently tagged enum PortProbe";
// The index in this array is the Tag value and also the index of PortProbe::state's alternative.
// Writing looks up TAGS[state.index()], so the order here must match the variant's order.
constexpr std::array<std::string_view, 3> TAGS{"ok", "restricted", "unavailable"};
enum class Tag : std::uint8_t { Ok, Restricted, Unavailable };

// The match is exact and case-sensitive. An unknown name is reported at the end of the value, with
// all three names listed.
Status read_tag(const Value& v, Tag& out, const ReadContext& cx) {
  if (v.type() != Type::String) return fail(invalid_type(cx, v, "variant identifier"));
  for (std::size_t i = 0; i < TAGS.size(); ++i) {
    if (v.as_string() == TAGS[i]) {
      out = static_cast<Tag>(i);
      return {};
    }
  }
  return fail(unknown_variant(cx, end_of(cx, v), v.as_string(), TAGS.data(), TAGS.size()));
}

// Reads the payload that belongs to `tag`. A payload held back until its tag
// arrived is refused where the reader then stands (`at`), not at its own place.
Status read_detail(const Value& v, Tag tag, PortProbe& out, const ReadContext& cx, std::optional<Position> at) {
  auto refuse = [&](std::string_view expected) {
    return fail(invalid_type_text(cx, at ? *at : type_error_position(cx, v), describe(v), expected));
  };
  switch (tag) {
    case Tag::Ok:
      // In the array shape the second element is still required for the unit variants and must be
      // null, as in ["ok", null].
      if (!v.is_null()) return refuse("unit variant PortProbe::Ok");
      out.state = PortProbe::Ok{};
      return {};
    case Tag::Restricted:
      if (!v.is_null()) return refuse("unit variant PortProbe::Restricted");
      out.state = PortProbe::Restricted{};
      return {};
    case Tag::Unavailable: {
      // Any non-string payload, null included, is refused for unavailable.
      if (v.type() != Type::String) return refuse("a string");
      PortProbe::Unavailable unavailable;
      ORVANE_TRY(Codec<std::string>::read(v, unavailable.detail, cx));
      out.state = std::move(unavailable);
      return {};
    }
  }
  // Only reachable for a Tag outside the enum, and read_tag never produces one.
  return {};
}

// The tag is read before the length is checked, so ["bogus"] reports an unknown variant and ["ok"]
// reports length 1. Surplus elements are refused only after the detail has been accepted: ["ok",
// null, 3] fails on its third element.
Status read_array(const Value& v, PortProbe& out, const ReadContext& cx) {
  const Array& items = v.as_array();
  if (items.empty()) return fail(invalid_length(cx, end_of(cx, v), 0, EXPECTED));
  Tag tag = Tag::Ok;
  ORVANE_TRY(read_tag(items[0], tag, cx));
  if (items.size() < 2) return fail(invalid_length(cx, end_of(cx, v), 1, EXPECTED));
  ORVANE_TRY(read_detail(items[1], tag, out, cx, std::nullopt));
  if (items.size() > 2) return fail(surplus_elements(cx, items, 2));
  return {};
}

// Points at the start of the repeated member's value.
Error duplicate(const ReadContext& cx, const Member& m) {
  return read_error(cx, start_of(cx, m.value), fmt::format("duplicate field `{}`", m.key));
}

// The members are taken in their order: a "detail" before "state" is held
// until the tag says how to read it; keys other than the two are skipped.
Status read_object(const Value& v, PortProbe& out, const ReadContext& cx) {
  const Object& members = v.as_object();
  std::optional<Tag> tag;
  const Value* held = nullptr;
  bool detail_read = false;
  for (const Member& m : members) {
    if (!cx.from_text && detail::superseded(members, m)) continue;
    if (m.key == "state") {
      // A second "state" member is refused even when it names the same tag.
      if (tag) return fail(duplicate(cx, m));
      Tag found = Tag::Ok;
      ORVANE_TRY(read_tag(m.value, found, cx));
      tag = found;
      if (held) {
        // Example: in {"detail":1,"state":"unavailable"} the state comes last, so the held detail
        // is refused at the end of the whole object.
        Position at = &m == &members.back() ? end_of(cx, v) : end_of(cx, m.value);
        ORVANE_TRY(read_detail(*held, found, out, cx, at));
        detail_read = true;
      }
    } else if (m.key == "detail") {
      // Refuses a "detail" after one has been read. It also refuses a second one while the first
      // is still held for lack of a tag, as in {"detail":null,"detail":null,"state":"ok"}.
      if (detail_read || (held && !tag)) return fail(duplicate(cx, m));
      if (!tag) {
        held = &m.value;
        continue;
      }
      ORVANE_TRY(read_detail(m.value, *tag, out, cx, std::nullopt));
      detail_read = true;
    }
  }
  // Checked only after every member is scanned, so errors inside members take precedence. A held
  // detail with no tag is never read at all.
  if (!tag) return fail(read_error(cx, end_of(cx, v), "missing field `state`"));
  if (detail_read) return {};
  // An absent "detail" is fine for the unit variants, which is what lets the output of write be
  // read back.
  switch (*tag) {
    case Tag::Ok: out.state = PortProbe::Ok{}; return {};
    case Tag::Restricted: out.state = PortProbe::Restricted{}; return {};
    case Tag::Unavailable: return fail(read_error(cx, end_of(cx, v), "missing field `detail`"));
  }
  return {};
}

// The same from the text, member by member. Each member is a tree of its own
// (a container, never valid here, is checked and stands empty), so a probe
// costs no more than its texts however long the payload.
bool read_member_tree(Reader& r, Value& out) { return detail::next_tree(r, out, true); }

// The Places table is built over the reader's whole text so that positions from a member tree can
// be mapped back into it. The first array_next call is flagged as the opening one.
bool read_array_text(Reader& r, PortProbe& out) {
  const Places places(r.text());
  const ReadContext cx{true, &places};
  if (!r.enter()) return false;
  bool more = false;
  if (!r.array_next(more, true)) return false;
  if (!more) return r.fail(invalid_length(cx, r.position(), 0, EXPECTED));
  Value item;
  Tag tag = Tag::Ok;
  if (!read_member_tree(r, item) || !detail::take_status(r, read_tag(item, tag, cx))) return false;
  if (!r.array_next(more, false)) return false;
  if (!more) return r.fail(invalid_length(cx, r.position(), 1, EXPECTED));
  if (!read_member_tree(r, item) || !detail::take_status(r, read_detail(item, tag, out, cx, std::nullopt)))
    return false;
  return detail::expect_array_end(r, false);
}

// Follows the same member-order rules as read_object. The text path has no superseded-member
// skipping, so any repeated "state" or "detail" key is refused here.
bool read_object_text(Reader& r, PortProbe& out) {
  const Places places(r.text());
  const ReadContext cx{true, &places};
  if (!r.enter()) return false;
  std::optional<Tag> tag;
  std::optional<Value> held;
  bool detail_read = false;
  bool more = false;
  std::string_view key;
  Position key_end;
  if (!r.object_next(more, true, key, key_end)) return false;
  while (more) {
    if (key == "state") {
      if (tag) return detail::refuse_duplicate(r, "state");
      Value state;
      Tag found = Tag::Ok;
      if (!read_member_tree(r, state) || !detail::take_status(r, read_tag(state, found, cx))) return false;
      tag = found;
      // The next key is fetched before the held detail is read, so that `more` tells whether the
      // tag was the last member.
      if (!r.object_next(more, false, key, key_end)) return false;
      if (held) {
        // Refused where the reader stands once the tag is known: after the
        // object when the tag came last, else after the tag.
        const Position at = more ? end_of(cx, state) : r.position();
        if (!detail::take_status(r, read_detail(*held, found, out, cx, at))) return false;
        detail_read = true;
      }
      continue;
    }
    if (key == "detail") {
      if (detail_read || (held && !tag)) return detail::refuse_duplicate(r, "detail");
      Value value;
      if (!read_member_tree(r, value)) return false;
      if (!tag) {
        held = std::move(value);
      } else {
        if (!detail::take_status(r, read_detail(value, *tag, out, cx, std::nullopt))) return false;
        detail_read = true;
      }
    } else if (!r.skip_value()) {
      return false;
    }
    if (!r.object_next(more, false, key, key_end)) return false;
  }
  // Reported only after the object closes, as in the tree path.
  if (!tag) return detail::refuse_missing(r, "state");
  if (detail_read) return true;
  switch (*tag) {
    case Tag::Ok: out.state = PortProbe::Ok{}; return true;
    case Tag::Restricted: out.state = PortProbe::Restricted{}; return true;
    case Tag::Unavailable: return detail::refuse_missing(r, "detail");
  }
  return true;
}

}  // namespace

// Dispatches on the first character after whitespace. Empty input or any other opening character
// is refused with EXPECTED.
bool Codec<PortProbe>::read(Reader& r, PortProbe& out) {
  r.skip_ws();
  if (!r.at_end() && r.peek() == '{') return read_object_text(r, out);
  if (!r.at_end() && r.peek() == '[') return read_array_text(r, out);
  return detail::refuse(r, EXPECTED);
}

// Any type other than object or array is refused before a tag is looked at.
Status Codec<PortProbe>::read(const Value& v, PortProbe& out, const ReadContext& cx) {
  if (v.type() == Type::Object) return read_object(v, out, cx);
  if (v.type() == Type::Array) return read_array(v, out, cx);
  return fail(invalid_type(cx, v, EXPECTED));
}

// Always writes the object shape, for example {"state":"ok"} or
// {"state":"unavailable","detail":"..."}. "detail" appears only for unavailable.
void Codec<PortProbe>::write(Writer& w, const PortProbe& probe) {
  w.out += R"({"state":)";
  write_string(w.out, TAGS[probe.state.index()]);
  if (const auto* unavailable = std::get_if<PortProbe::Unavailable>(&probe.state)) {
    w.out += R"(,"detail":)";
    w.string(unavailable->detail);
  }
  w.out += '}';
}

// Produces forms such as Restricted or Unavailable("..."), with the detail quoted by
// debug::append_quoted.
void Codec<PortProbe>::debug(std::string& out, const PortProbe& probe) {
  static constexpr std::array<std::string_view, 3> NAMES{"Ok", "Restricted", "Unavailable"};
  out += NAMES[probe.state.index()];
  if (const auto* unavailable = std::get_if<PortProbe::Unavailable>(&probe.state)) {
    out += '(';
    debug::append_quoted(out, unavailable->detail);
    out += ')';
  }
}

}  // namespace orvane_core::base::json
