#pragma once
// A message type that holds one of many alternatives in a std::variant member.
//
// Copying, moving or destroying such a variant compiles a branch for every
// alternative, and the compiler repeats that work in every unit that passes
// the message along. A catalogue declares its special members with
// ORVANE_ONE_OF(Type, member) inside the struct and defines them once, in its
// own unit, with ORVANE_ONE_OF_DEFINITIONS(Type):
//
//   struct Request {
//     std::variant<Ping, Stat, ...> req;
//     ORVANE_ONE_OF(Request, req);
//   };
//
// The struct is built from any one of its alternatives, `Request{Ping{}}` (and
// from nothing else), and default-constructed it holds the first.
//
// A catalogue names each alternative once, as an entry `X(Type, ...)` of a list
// macro, and the rest is derived from that list: the aliases inside the struct,
// the variant, the JSON declaration and any table by alternative. The type's
// name is the alternative's name in messages and debug text.
//
//   #define ORVANE_REQUESTS(X) X(Ping, "ping") X(Stat, "stat")
//   struct Request {
//   #define ORVANE_ALIAS(Type, ...) using Type = request::Type;
//     ORVANE_REQUESTS(ORVANE_ALIAS)
//   #undef ORVANE_ALIAS
//     ORVANE_ONE_OF_VARIANT(ORVANE_REQUESTS) req;
//     static constexpr auto json_variants() {
//       return base::json::variants<Request>("Request", &Request::req ORVANE_REQUESTS(ORVANE_JSON_ALT));
//     }
//   };

#include <cstddef>
#include <type_traits>
#include <utility>
#include <variant>

namespace orvane_core::base {
// Whether A is one of the variant's alternatives.
template <class A, class Variant>
inline constexpr bool is_alternative_v = false;
template <class A, class... Ts>
inline constexpr bool is_alternative_v<A, std::variant<Ts...>> = (std::is_same_v<A, Ts> || ...);

// A's position among the variant's alternatives; their number when it is none.
template <class A, class Variant>
inline constexpr std::size_t alternative_index_v = 0;
template <class A, class... Ts>
inline constexpr std::size_t alternative_index_v<A, std::variant<Ts...>> = [] {
  constexpr bool same[] = {std::is_same_v<A, Ts>...};
  std::size_t i = 0;
  while (i < sizeof...(Ts) && !same[i]) ++i;
  return i;
}();

// The variant of a list whose every entry brings its own leading comma.
template <class Lead, class... Alternatives>
using VariantOfList = std::variant<Alternatives...>;
}  // namespace orvane_core::base

#define ORVANE_ONE_OF_ENTRY_TYPE(Type, ...) , Type
#define ORVANE_ONE_OF_VARIANT(list) ::orvane_core::base::VariantOfList<void list(ORVANE_ONE_OF_ENTRY_TYPE)>
// An entry with its tag on the wire, `X(Type, "tag", ...)`, as `alt<Type>("tag", "Type")`.
#define ORVANE_JSON_ALT(Type, tag, ...) , ::orvane_core::base::json::alt<Type>(tag, #Type)
// An entry whose name is also its tag, `X(Type, ...)`, as `alt<Type>("Type")`.
#define ORVANE_JSON_NAMED_ALT(Type, ...) , ::orvane_core::base::json::alt<Type>(#Type)

#define ORVANE_ONE_OF(Type, member)                                                                             \
  Type();                                                                                                       \
  template <class Alternative>                                                                                  \
  requires ::orvane_core::base::is_alternative_v < std::remove_cvref_t<Alternative>,                            \
  decltype(member) > Type(Alternative&& alternative)                                                            \
      : member(std::in_place_type<std::remove_cvref_t<Alternative>>, std::forward<Alternative>(alternative)) {} \
  Type(const Type&);                                                                                            \
  Type(Type&&) noexcept;                                                                                        \
  Type& operator=(const Type&);                                                                                 \
  Type& operator=(Type&&) noexcept;                                                                             \
  ~Type()

#define ORVANE_ONE_OF_DEFINITIONS(Type)             \
  Type::Type() = default;                           \
  Type::Type(const Type&) = default;                \
  Type::Type(Type&&) noexcept = default;            \
  Type& Type::operator=(const Type&) = default;     \
  Type& Type::operator=(Type&&) noexcept = default; \
  Type::~Type() = default
