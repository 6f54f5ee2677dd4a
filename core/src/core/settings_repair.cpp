#include <algorithm>
#include <cmath>

#include "orvane_core/base/unicode.h"
#include "orvane_core/core/settings.h"

namespace orvane_core::core::config {
namespace {

// Sizes and ratios must be finite and above zero to mean anything; NaN,
// infinities (also what a number too large for a float becomes), zero of
// either sign and negatives all fall back.
void repair_size(float& value, float fallback, float low, float high) {
  if (!(std::isfinite(value) && value > 0)) value = fallback;
  value = std::clamp(value, low, high);
}

// Blank text means "not set".
void drop_blank(std::optional<std::string>& text) {
  if (text && base::unicode::trim(*text).empty()) text.reset();
}

}  // namespace

void Config::sanitize() {
  // The fallbacks are the absent-key values of the key table.
  static const Config table;
  repair_size(font_size, table.font_size, 4.0f, 256.0f);
  repair_size(line_height, table.line_height, 0.5f, 4.0f);
  repair_size(ui_font_size, table.ui_font_size, 12.0f, 24.0f);
  drop_blank(ui_font_family);
  scrollback_limit = std::clamp<std::size_t>(scrollback_limit, 100, 100000);
  repair_size(mouse_scroll_multiplier, table.mouse_scroll_multiplier, 0.1f, 10.0f);
  notify_threshold_secs = std::clamp<std::uint64_t>(notify_threshold_secs, 1, 3600);
  if (window_opacity) {
    if (std::isfinite(*window_opacity)) {
      window_opacity = std::clamp(*window_opacity, 0.2f, 1.0f);
    } else {
      window_opacity.reset();
    }
  }
  repair_size(sidebar_width, table.sidebar_width, 100.0f, 2000.0f);
  repair_size(sidebar_scm_height, table.sidebar_scm_height, 120.0f, 2000.0f);
  repair_size(right_panel_width, table.right_panel_width, 100.0f, 2000.0f);
  repair_size(document_ratio, table.document_ratio, 0.05f, 0.8f);
  drop_blank(link_file_command);
  if (!link_file_open) link_file_open = link_file_command ? LinkFileOpen::Command : LinkFileOpen::Internal;
  if (http_proxy) {
    const std::string_view trimmed = base::unicode::trim(*http_proxy);
    if (trimmed.empty()) {
      http_proxy.reset();
    } else {
      http_proxy = std::string(trimmed);
    }
  }
  if (gui_language != "en" && gui_language != "zh-CN" && gui_language != "ja-JP") gui_language = table.gui_language;
}

}  // namespace orvane_core::core::config
