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

#include <type_traits>
#include <utility>
#include <variant>

namespace orvane_core::base {
// Whether A is one of the variant's alternatives.
template <class A, class Variant>
inline constexpr bool is_alternative_v = false;
template <class A, class... Ts>
inline constexpr bool is_alternative_v<A, std::variant<Ts...>> = (std::is_same_v<A, Ts> || ...);
}  // namespace orvane_core::base

#define ORVANE_ONE_OF(Type, member)                                                                             \
  Type();                                                                                                       \
  template <class Alternative>                                                                                  \
    requires ::orvane_core::base::is_alternative_v<std::remove_cvref_t<Alternative>, decltype(member)>          \
  Type(Alternative&& alternative)                                                                               \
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
