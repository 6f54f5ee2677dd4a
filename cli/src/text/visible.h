#pragma once

#include <string>
#include <string_view>

namespace orvane::text {

// The text with every character a terminal would act on instead of show made
// visible: C0 controls but tab, DEL and the C1 controls (U+0080 to U+009F)
// become "\e", "\r", "\n" or "\x" and two hex digits, and so does each byte
// of a sequence that is not UTF-8 (an 8-bit terminal takes 0x9b for CSI).
// Everything else, backslashes included, stays as it is.
std::string visible(std::string_view text);

}  // namespace orvane::text
