#pragma once
// How the alternatives of a pane-message catalogue map to frames. A catalogue
// lists one payload form per alternative, in the order of its variant; the
// generic code below encodes and decodes from that list alone.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "orvane_core/base/error.h"
#include "orvane_core/base/record.h"
#include "orvane_core/daemon/frame.h"

namespace orvane_core::daemon::protocol::wire {

using Bytes = std::vector<std::uint8_t>;

// One message ready for its frame. JSON and number payloads are built into
// `text`; a raw payload is borrowed from the message, which must outlive this.
struct Encoded {
  std::uint8_t kind = 0;
  std::string text;
  std::span<const std::uint8_t> raw;
  bool is_raw = false;

  std::span<const std::uint8_t> payload() const {
    if (is_raw) return raw;
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
  }
  Frame to_frame() const {
    auto bytes = payload();
    return Frame{kind, Bytes(bytes.begin(), bytes.end())};
  }
};

// Reads exactly one JSON value of type T from a whole payload, with the
// reader's messages and places.
template <class T>
base::Status read_payload(const Bytes& payload, T& out) {
  auto value = from_json<T>(payload);
  if (!value) return base::fail(std::move(value).error());
  out = std::move(*value);
  return {};
}

inline base::Result<Encoded> finish(std::uint8_t kind, base::json::Writer& w) {
  if (w.error) return base::fail(base::ErrorKind::InvalidData, std::move(*w.error));
  Encoded e;
  e.kind = kind;
  e.text = std::move(w.out);
  return e;
}

// ---------------------------------------------------------------------------
// Payload forms. Each knows its alternative `Alt`, its frame kind, and how to
// move the alternative's content into a payload and back.

// The kind alone is the message; a payload that comes with it is ignored.
template <class A>
struct Empty {
  using Alt = A;
  std::uint8_t kind;
  constexpr bool accepts(std::uint8_t k) const { return k == kind; }
  base::Result<Encoded> encode(const A&) const {
    Encoded e;
    e.kind = kind;
    return e;
  }
  base::Status decode(std::uint8_t, Bytes&, A&) const { return {}; }
};

// The payload is the member's bytes, unchanged and uncopied.
template <class A>
struct Raw {
  using Alt = A;
  std::uint8_t kind;
  Bytes A::*member;
  constexpr bool accepts(std::uint8_t k) const { return k == kind; }
  base::Result<Encoded> encode(const A& a) const {
    Encoded e;
    e.kind = kind;
    e.raw = a.*member;
    e.is_raw = true;
    return e;
  }
  base::Status decode(std::uint8_t, Bytes& payload, A& a) const {
    a.*member = std::move(payload);
    return {};
  }
};

// The payload is one unsigned 64-bit number as bare JSON.
template <class A>
struct Number {
  using Alt = A;
  std::uint8_t kind;
  std::uint64_t A::*member;
  constexpr bool accepts(std::uint8_t k) const { return k == kind; }
  base::Result<Encoded> encode(const A& a) const {
    Encoded e;
    e.kind = kind;
    base::json::write_u64(e.text, a.*member);
    return e;
  }
  base::Status decode(std::uint8_t, Bytes& payload, A& a) const {
    auto n = from_json<std::uint64_t>(payload);
    if (!n) return base::fail(std::move(n).error());
    a.*member = *n;
    return {};
  }
};

// The payload is the JSON of one member.
template <class A, class M>
struct Json {
  using Alt = A;
  std::uint8_t kind;
  M A::*member;
  constexpr bool accepts(std::uint8_t k) const { return k == kind; }
  base::Result<Encoded> encode(const A& a) const {
    base::json::Writer w;
    base::json::Codec<M>::write(w, a.*member);
    return finish(kind, w);
  }
  base::Status decode(std::uint8_t, Bytes& payload, A& a) const { return read_payload(payload, a.*member); }
};

// The payload is the alternative itself as a JSON record.
template <class A>
struct Whole {
  using Alt = A;
  std::uint8_t kind;
  constexpr bool accepts(std::uint8_t k) const { return k == kind; }
  base::Result<Encoded> encode(const A& a) const {
    base::json::Writer w;
    base::json::Codec<A>::write(w, a);
    return finish(kind, w);
  }
  base::Status decode(std::uint8_t, Bytes& payload, A& a) const { return read_payload(payload, a); }
};

// The payload is a JSON array of the listed members, exactly that many.
template <class A, class... Ms>
struct Tuple {
  using Alt = A;
  std::uint8_t kind;
  std::tuple<Ms A::*...> members;
  constexpr bool accepts(std::uint8_t k) const { return k == kind; }
  base::Result<Encoded> encode(const A& a) const {
    base::json::Writer w;
    w.out += '[';
    std::apply(
        [&](auto... m) {
          std::size_t i = 0;
          ((w.out += (i++ ? "," : ""), base::json::Codec<std::remove_cvref_t<decltype(a.*m)>>::write(w, a.*m)), ...);
        },
        members);
    w.out += ']';
    return finish(kind, w);
  }
  base::Status decode(std::uint8_t, Bytes& payload, A& a) const {
    std::tuple<Ms...> values;
    ORVANE_TRY(read_payload(payload, values));
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      ((a.*std::get<I>(members) = std::move(std::get<I>(values))), ...);
    }
    (std::index_sequence_for<Ms...>{});
    return {};
  }
};

template <class A>
constexpr Empty<A> empty(std::uint8_t kind) {
  return {kind};
}
template <class A>
constexpr Raw<A> raw(std::uint8_t kind, Bytes A::*member) {
  return {kind, member};
}
template <class A>
constexpr Number<A> number(std::uint8_t kind, std::uint64_t A::*member) {
  return {kind, member};
}
template <class A, class M>
constexpr Json<A, M> json(std::uint8_t kind, M A::*member) {
  return {kind, member};
}
template <class A>
constexpr Whole<A> whole(std::uint8_t kind) {
  return {kind};
}
template <class A, class... Ms>
constexpr Tuple<A, Ms...> tuple(std::uint8_t kind, Ms A::*... members) {
  return {kind, std::tuple<Ms A::*...>(members...)};
}

// ---------------------------------------------------------------------------
// A catalogue: the forms of a variant's alternatives, in the variant's order.

template <class V, class... Forms>
struct Catalogue {
  std::tuple<Forms...> forms;

  static_assert(sizeof...(Forms) == std::variant_size_v<V>, "one form per alternative");
  static_assert(
      []<std::size_t... I>(std::index_sequence<I...>) {
        return (std::is_same_v<typename Forms::Alt, std::variant_alternative_t<I, V>> && ...);
      }(std::index_sequence_for<Forms...>{}),
      "the forms must follow the order of the variant");

  // Whether every frame kind belongs to one alternative at most; a second one
  // would never be decoded.
  constexpr bool kinds_are_distinct() const {
    for (int k = 0; k < 256; ++k) {
      int owners =
          std::apply([k](const auto&... f) { return (int{f.accepts(static_cast<std::uint8_t>(k))} + ...); }, forms);
      if (owners > 1) return false;
    }
    return true;
  }

  base::Result<Encoded> encode(const V& msg) const {
    std::optional<base::Result<Encoded>> out;
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      (void)((msg.index() == I ? (out.emplace(std::get<I>(forms).encode(*std::get_if<I>(&msg))), true) : false) || ...);
    }
    (std::index_sequence_for<Forms...>{});
    if (!out) return base::fail(base::ErrorKind::InvalidInput, "valueless message");
    return std::move(*out);
  }

  // Fails with `unknown` when no alternative travels in frames of this kind.
  base::Result<V> decode(std::uint8_t kind, Bytes& payload, std::string_view unknown) const {
    std::optional<base::Result<V>> out;
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      (void)((std::get<I>(forms).accepts(kind) ? (out.emplace(decode_one<I>(kind, payload)), true) : false) || ...);
    }
    (std::index_sequence_for<Forms...>{});
    if (!out) return base::fail(base::ErrorKind::InvalidData, fmt::format("{} {}", unknown, kind));
    return std::move(*out);
  }

  template <std::size_t I>
  base::Result<V> decode_one(std::uint8_t kind, Bytes& payload) const {
    std::variant_alternative_t<I, V> alt{};
    ORVANE_TRY(std::get<I>(forms).decode(kind, payload, alt));
    return V(std::in_place_index<I>, std::move(alt));
  }
};

template <class V, class... Forms>
constexpr Catalogue<V, Forms...> catalogue(Forms... forms) {
  return {std::tuple<Forms...>(forms...)};
}

}  // namespace orvane_core::daemon::protocol::wire
