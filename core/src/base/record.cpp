/*
 * Builds the error messages for reading JSON into typed values, in two modes. One mode checks an
 * already parsed Value tree against a ReadContext; the other reads straight from text through a
 * Reader. A ReadContext with from_text set and a Places table turns a value's place into a
 * Position, and read_error appends it to the message; otherwise messages carry no position.
 * describe renders the value that was found. The detail helpers read enum tags written either as a
 * bare string or as an object whose first key is the tag.
 */
#include "orvane_core/base/record.h"

namespace orvane_core::base::json {

Error read_error(const ReadContext& cx, Position at, std::string message) {
  if (cx.from_text) message = at_position(message, at);
  return Error(ErrorKind::InvalidData, std::move(message));
}

// Scalars are wrapped in backticks, so Int -5 gives integer `-5`. Strings are quoted by
// debug::append_quoted and return early, and containers are named only by kind.
std::string describe(const Value& value) {
  std::string out;
  switch (value.type()) {
    case Type::Null: return "null";
    case Type::Bool: return value.as_bool() ? "boolean `true`" : "boolean `false`";
    case Type::UInt:
      out = "integer `";
      write_u64(out, value.as_u64());
      break;
    case Type::Int:
      out = "integer `";
      write_i64(out, value.as_i64());
      break;
    case Type::Float:
      out = "floating point `";
      write_f64(out, value.as_f64());
      break;
    case Type::String:
      out = "string ";
      debug::append_quoted(out, value.as_string());
      return out;
    case Type::Array: return "sequence";
    case Type::Object: return "map";
  }
  out += '`';
  return out;
}

Position start_of(const ReadContext& cx, const Value& value) {
  // A default Position is returned when the value did not come from text, no Places table is
  // given, or the value has no place.
  if (!cx.from_text || !cx.places || value.place() == NO_PLACE) return {};
  return cx.places->at(value.place());
}

Position end_of(const ReadContext& cx, const Value& value) {
  if (!cx.from_text || !cx.places || value.place() == NO_PLACE) return {};
  return cx.places->at(cx.places->end_of_value(value.place()));
}

Position key_end_of(const ReadContext& cx, const Member& member) {
  if (!cx.from_text || !cx.places || member.key_end == NO_PLACE) return {};
  return cx.places->at(member.key_end);
}

Position type_error_position(const ReadContext& cx, const Value& value) {
  // Containers are refused on sight of their bracket; scalars once read.
  if (value.type() == Type::Array || value.type() == Type::Object) return start_of(cx, value);
  return end_of(cx, value);
}

Error invalid_type(const ReadContext& cx, const Value& value, std::string_view expected) {
  return invalid_type_text(cx, type_error_position(cx, value), describe(value), expected);
}

Error invalid_type_text(const ReadContext& cx, Position at, std::string_view found, std::string_view expected) {
  return read_error(cx, at, fmt::format("invalid type: {}, expected {}", found, expected));
}

Error invalid_value(const ReadContext& cx, const Value& value, std::string_view expected) {
  return read_error(cx, end_of(cx, value), fmt::format("invalid value: {}, expected {}", describe(value), expected));
}

Error invalid_length(const ReadContext& cx, Position at, std::size_t length, std::string_view expected) {
  return read_error(cx, at, fmt::format("invalid length {}, expected {}", length, expected));
}

Error surplus_elements(const ReadContext& cx, const Array& items, std::size_t taken) {
  // items[taken] must exist, so taken must be below items.size(). From text, the error points just
  // past the first byte of the first element not taken.
  if (cx.from_text) return read_error(cx, after_first_byte(start_of(cx, items[taken])), "trailing characters");
  return invalid_length(cx, {}, items.size(), "fewer elements in array");
}

Error unknown_variant(const ReadContext& cx, Position at, std::string_view tag, const std::string_view* tags,
                      std::size_t count) {
  std::string message = fmt::format("unknown variant `{}`, ", tag);
  // For example, tags a, b and c give: expected one of `a`, `b`, `c`.
  if (count == 0) {
    message += "there are no variants";
  } else if (count == 1) {
    message += fmt::format("expected `{}`", tags[0]);
  } else if (count == 2) {
    message += fmt::format("expected `{}` or `{}`", tags[0], tags[1]);
  } else {
    message += "expected one of ";
    for (std::size_t i = 0; i < count; ++i) {
      if (i) message += ", ";
      message += fmt::format("`{}`", tags[i]);
    }
  }
  return read_error(cx, at, std::move(message));
}

std::string struct_with_elements(std::string_view expected_struct, std::size_t count) {
  // A count of 1 gives element; any other count, 0 included, gives elements.
  return fmt::format("{} with {} element{}", expected_struct, count, count == 1 ? "" : "s");
}

namespace detail {

// m must be an element of members, since the scan walks pointers from just after it to the end;
// calling this for each member takes quadratic time.
bool superseded(const Object& members, const Member& m) {
  for (const Member* later = &m + 1; later != members.data() + members.size(); ++later)
    if (later->key == m.key) return true;
  return false;
}

Status read_enum_tag(const Value& v, const ReadContext& cx, EnumTag& out) {
  if (v.type() == Type::String) {
    out.tag = v.as_string();
    out.tag_end = end_of(cx, v);
    out.content = nullptr;
    return {};
  }
  if (v.type() == Type::Object) {
    const Object& members = v.as_object();
    // Keys are judged as distinct names here: {"a":1,"a":2} has the single key a with content 2,
    // while {"a":1,"b":2} is refused.
    if (!cx.from_text) {
      // One entry per key: the last occurrence of a repeated key counts.
      const Member* only = nullptr;
      for (const Member& m : members) {
        if (superseded(members, m)) continue;
        if (only) return fail(read_error(cx, {}, "invalid value: map, expected map with a single key"));
        only = &m;
      }
      if (!only) return fail(read_error(cx, {}, "invalid value: map, expected map with a single key"));
      out.tag = only->key;
      out.content = &only->value;
      return {};
    }
    if (members.empty()) return fail(read_error(cx, end_of(cx, v), "expected value"));
    // From text only the first member counts as the tag. A second member is not refused here; its
    // position goes into extra_member_at for refuse_extra_member.
    out.tag = members[0].key;
    out.tag_end = key_end_of(cx, members[0]);
    out.content = &members[0].value;
    if (members.size() > 1) out.extra_member_at = end_of(cx, members[0].value);
    return {};
  }
  // Any other type fails: from text with expected value just past the value's first byte,
  // otherwise as an invalid type.
  if (cx.from_text) return fail(read_error(cx, after_first_byte(start_of(cx, v)), "expected value"));
  return fail(invalid_type(cx, v, "string or map"));
}

Status expect_unit_content(const Value* content, const ReadContext& cx) {
  // A null content pointer, as a bare string tag leaves, and a JSON null both count as unit.
  if (!content || content->is_null()) return {};
  return fail(invalid_type(cx, *content, "unit"));
}

Status refuse_extra_member(const EnumTag& tag, const ReadContext& cx) {
  if (tag.extra_member_at) return fail(read_error(cx, *tag.extra_member_at, "expected value"));
  return {};
}

}  // namespace detail

namespace detail {

// A container where a scalar or a container of the other kind belongs is
// still read to its end, unkept, before it is refused at its bracket: the
// nesting limit and the syntax hold for the whole document first.
bool next_tree(Reader& r, Value& out, bool scalar_only) {
  r.skip_ws();
  if (scalar_only && !r.at_end() && (r.peek() == '[' || r.peek() == '{')) {
    out = r.peek() == '[' ? Value::array() : Value::object();
    // The placeholder takes the bracket's offset as its place, so the later refusal points at the
    // bracket.
    out.set_place(r.offset());
    return r.skip_value();
  }
  return r.parse_value(out);
}

bool take_status(Reader& r, Status status) {
  // Turns a failed Status into the reader's failure and returns the result of that call; success
  // returns true.
  if (status) return true;
  return r.fail(std::move(status).error());
}

bool refuse(Reader& r, std::string_view expected) {
  r.skip_ws();
  if (r.at_end()) return r.fail_peek("EOF while parsing a value");
  if (r.peek() == '[' || r.peek() == '{') {
    const Position start = r.position();
    const char* found = r.peek() == '[' ? "sequence" : "map";
    // The container is skipped first, so its syntax errors are reported ahead of the type error.
    if (!r.skip_value()) return false;
    return r.fail(invalid_type_text(ReadContext{}, start, found, expected));
  }
  Value v;
  if (!r.parse_value(v)) return false;
  // A Places table over the whole text lets invalid_type put the error at the scalar's end.
  const Places places(r.text());
  return r.fail(invalid_type(ReadContext{true, &places}, v, expected));
}

bool expect_array_end(Reader& r, bool first) {
  bool more = false;
  if (!r.array_next(more, first)) return false;
  if (more) return r.fail_peek("trailing characters");
  return true;
}

bool refuse_duplicate(Reader& r, std::string_view name) {
  r.skip_ws();
  if (r.at_end()) return r.fail_peek("EOF while parsing a value");
  // The position is taken after white space, at the start of the repeated field's value.
  return r.fail_at(r.position(), fmt::format("duplicate field `{}`", name));
}

bool refuse_missing(Reader& r, std::string_view name) {
  return r.fail_at(r.position(), fmt::format("missing field `{}`", name));
}

bool read_enum_tag(Reader& r, TextTag& out) {
  r.skip_ws();
  if (r.at_end()) return r.fail_peek("EOF while parsing a value");
  if (r.peek() == '"') {
    if (!r.read_key(out.tag)) return false;
    out.tag_end = r.position();
    out.has_content = false;
    return true;
  }
  if (r.peek() != '{') return r.fail_peek("expected value");
  // After enter, the reader stands inside the object at the tag's content. close_enum_object must
  // follow to take the closing brace and leave.
  if (!r.enter()) return false;
  bool more = false;
  if (!r.object_next(more, true, out.tag, out.tag_end)) return false;
  // An empty object has no tag.
  if (!more) return r.fail_here("expected value");
  out.has_content = true;
  return true;
}

bool read_unit_content(Reader& r) {
  r.skip_ws();
  if (!r.at_end() && r.peek() == 'n') return r.read_null();
  return refuse(r, "unit");
}

// Only one member may follow the tag's: a second one is refused where the
// first one's content ended.
bool close_enum_object(Reader& r) {
  // Taken before white space is skipped, so an error for a second member points right after the
  // first member's content.
  const Position content_end = r.position();
  r.skip_ws();
  if (r.at_end()) return r.fail_peek("EOF while parsing an object");
  if (r.peek() == '}') {
    r.take();
    r.leave();
    return true;
  }
  if (r.peek() == ',') return r.fail_at(content_end, "expected value");
  return r.fail_peek("expected `,` or `}`");
}

bool refuse_unknown_variant(Reader& r, const TextTag& t, const std::string_view* tags, std::size_t count) {
  return r.fail(unknown_variant(ReadContext{}, t.tag_end, t.tag, tags, count));
}

}  // namespace detail

Status Codec<std::filesystem::path>::read(const Value& v, std::filesystem::path& out, const ReadContext& cx) {
  if (v.type() != Type::String) return fail(invalid_type(cx, v, "path string"));
  out = std::filesystem::path(v.as_string());
  return {};
}

bool Codec<std::filesystem::path>::read(Reader& r, std::filesystem::path& out) {
  r.skip_ws();
  if (r.at_end() || r.peek() != '"') return detail::refuse(r, "path string");
  std::string_view text;
  // The text is charged text_cost of its length, and a false result from charge ends the read.
  if (!r.read_key(text) || !r.charge(Reader::text_cost(text.size()))) return false;
  out = std::filesystem::path(text);
  return true;
}

void Codec<std::filesystem::path>::write(Writer& w, const std::filesystem::path& p) {
  // A path that is not valid UTF-8 is written as null, and the given message is recorded through
  // fail.
  w.text(p.native(), "path contains invalid UTF-8 characters");
}

void Codec<std::filesystem::path>::debug(std::string& out, const std::filesystem::path& p) {
  debug::append_quoted(out, p.native());
}

}  // namespace orvane_core::base::json
