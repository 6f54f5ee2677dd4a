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
  repair_size(font_size, 15.0f, 4.0f, 256.0f);
  repair_size(line_height, 1.4f, 0.5f, 4.0f);
  repair_size(ui_font_size, 16.0f, 12.0f, 24.0f);
  drop_blank(ui_font_family);
  scrollback_limit = std::clamp<std::size_t>(scrollback_limit, 100, 100000);
  repair_size(mouse_scroll_multiplier, 1.0f, 0.1f, 10.0f);
  notify_threshold_secs = std::clamp<std::uint64_t>(notify_threshold_secs, 1, 3600);
  if (window_opacity) {
    if (std::isfinite(*window_opacity)) {
      window_opacity = std::clamp(*window_opacity, 0.2f, 1.0f);
    } else {
      window_opacity.reset();
    }
  }
  repair_size(sidebar_width, 220.0f, 100.0f, 2000.0f);
  repair_size(sidebar_scm_height, 340.0f, 120.0f, 2000.0f);
  repair_size(right_panel_width, 260.0f, 100.0f, 2000.0f);
  repair_size(document_ratio, 0.5f, 0.05f, 0.8f);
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
  if (gui_language != "en" && gui_language != "zh-CN" && gui_language != "ja-JP") gui_language = default_gui_language();
}

}  // namespace orvane_core::core::config
