// Arbitrary bytes through the JSON reader, the writer and the record layer:
// every input must end in a value or an error, and whatever reads must write
// back to text that reads as the same value. An input in the pattern form of
// expand.h stands for the long text it expands to.

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "expand.h"
#include "orvane_core/base/record.h"

namespace json = orvane_core::base::json;

namespace {

enum class Kind { Plain, Fancy };
constexpr auto json_enum(Kind) {
  return json::unit_enum<Kind>("Kind", std::array{json::EnumEntry<Kind>{Kind::Plain, "plain", "Plain"},
                                                  json::EnumEntry<Kind>{Kind::Fancy, "fancy", "Fancy"}});
}

struct Item {
  std::uint8_t small = 0;
  std::int32_t signed_value = 0;
  std::optional<std::string> label;
  std::vector<float> ratios;
  Kind kind = Kind::Plain;
  static constexpr auto json_record() {
    return json::record<Item>("Item", json::field("small", &Item::small),
                              json::field("signed_value", &Item::signed_value), json::field("label", &Item::label),
                              json::field("ratios", &Item::ratios).or_default(),
                              json::field("kind", &Item::kind).or_default());
  }
};

struct Leaf {
  std::uint64_t pane = 0;
  static constexpr auto json_record() { return json::record<Leaf>("Leaf", json::field("pane", &Leaf::pane)); }
};
struct Gone {};
struct Message {
  static constexpr bool json_newtype = true;
  std::string value;
};
struct Event {
  std::variant<Leaf, Item, Gone, Message> event;
  static constexpr auto json_variants() {
    return json::variants<Event>("Event", &Event::event, json::alt<Leaf>("Leaf"), json::alt<Item>("Item"),
                                 json::alt<Gone>("gone"), json::alt<Message>("message"));
  }
};

template <class T>
void round_trip(std::string_view text, const json::Value& value) {
  auto from_text = json::from_text<T>(text);
  auto from_value = json::from_value<T>(value);
  // The generic value keeps one entry per key, so it may read what the text,
  // with a key given twice, refuses; never the other way round.
  if (from_text.has_value() && !from_value.has_value()) std::abort();
  if (!from_text) return;
  auto written = json::to_text(*from_text);
  if (!written) std::abort();
  // A float beyond 32 bits reads as infinity and is written as null, which
  // does not read back; anything that does read back writes the same text.
  auto again = json::from_text<T>(*written);
  if (again && *json::to_text(*again) != *written) std::abort();
  if (!again && written->find("null") == std::string::npos) std::abort();
  (void)json::debug_text(*from_text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto expanded = orvane_fuzz::expand({data, size});
  std::string_view text = expanded ? std::string_view(*expanded)
                                   : std::string_view(reinterpret_cast<const char*>(data), size);
  auto value = json::parse(text);
  if (!value) {
    if (value.error().message().empty()) std::abort();
    return 0;
  }
  std::string written = json::to_string(*value);
  auto reread = json::parse(written);
  if (!reread || !(*reread == *value) || json::to_string(*reread) != written) std::abort();
  round_trip<Item>(text, *value);
  round_trip<Event>(text, *value);
  round_trip<std::vector<Event>>(text, *value);
  return 0;
}
