/*
 * Turns address text typed on the command line into pane numbers, tab references and workspace
 * references, and reads the calling shell's variables into a Context. Panes and tabs take an
 * optional leading % or @ and fail with InvalidInput quoting the text. Workspaces never fail here:
 * any text WorkspaceId::from_str rejects becomes a name. pane_from_env parses the pane taken from
 * orvane_PANE.
 */
#include "address/address.h"

#include <cstdlib>

#include "orvane_core/base/unicode.h"
#include "text/decimal.h"

namespace orvane::address {
namespace {

using orvane_core::base::Error;
using orvane_core::base::ErrorKind;
using orvane_core::base::fail;

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Accepts 8-4-4-4-12 groups of hex digits in either case: hyphens at positions 8, 13, 18 and 23
// and nowhere else.
bool is_hyphenated_id(std::string_view text) {
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    bool hyphen_place = i == 8 || i == 13 || i == 18 || i == 23;
    if (hyphen_place ? text[i] != '-' : !is_hex(text[i])) return false;
  }
  return true;
}

// The result is a copy, so a Context stays valid if the environment changes later.
std::optional<std::string> env_text(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !*value) return std::nullopt;
  std::string_view bytes(value);
  if (!orvane_core::base::unicode::is_valid_utf8(bytes)) return std::nullopt;
  return std::string(bytes);
}

}  // namespace

Context Context::from_env() {
  Context context;
  context.env_pane = env_text("orvane_PANE");
  context.env_ws = env_text("orvane_WS");
  context.env_config_dir = env_text("orvane_CONFIG_DIR");
  return context;
}

Result<std::uint64_t> parse_pane(std::string_view text) {
  std::string_view rest = text;
  if (rest.starts_with('%')) rest.remove_prefix(1);
  if (auto n = text::parse_decimal_u64(rest)) return *n;
  return fail(ErrorKind::InvalidInput, "'" + std::string(text) + "' is not a pane address — panes look like %42");
}

// A number is tried before the id form, so "@7" gives Index 7, while a 36-character hyphenated id
// gives Id with the @ dropped.
Result<TabRef> parse_tab(std::string_view text) {
  std::string_view rest = text;
  if (rest.starts_with('@')) rest.remove_prefix(1);
  if (auto n = text::parse_decimal_u64(rest)) return TabRef{TabRef::Index{*n}};
  if (is_hyphenated_id(rest)) return TabRef{TabRef::Id{std::string(rest)}};
  return fail(ErrorKind::InvalidInput,
              "'" + std::string(text) + "' is not a tab address — @7 as numbered by `orvane ls`, or a full tab id");
}

WorkspaceRef parse_workspace(std::string_view text) {
  if (auto id = WorkspaceId::from_str(text)) return WorkspaceRef{*id};
  return WorkspaceRef{WorkspaceRef::Name{std::string(text)}};
}

// An unset variable gives the NotFound error of not_in_shell. A set but unparsable one gives
// InvalidInput naming the variable and its value.
Result<std::uint64_t> pane_from_env(const Context& context) {
  if (!context.env_pane) return fail(not_in_shell());
  auto pane = parse_pane(*context.env_pane);
  if (pane) return pane;
  return fail(ErrorKind::InvalidInput,
              "orvane_PANE='" + *context.env_pane + "' is not a pane id; unset it or pass %pane explicitly");
}

Error not_in_shell() {
  return Error(ErrorKind::NotFound, "not inside a orvane shell — pass an explicit %pane/@tab/workspace");
}

}  // namespace orvane::address
