#pragma once

#include <string>
#include <string_view>

namespace orvane::text {

// The text with every character a terminal would act on instead of show made
// visible: C0 controls, DEL and the C1 controls (U+0080 to U+009F) become
// "\e", "\r", "\n", "\t" or "\x" and two hex digits, and so does each byte
// of a sequence that is not UTF-8 (an 8-bit terminal takes 0x9b for CSI). A
// tab is one of them: it moves the cursor to a column of the terminal's
// choosing, so text after it would not stand where it is measured to.
// Everything else, backslashes included, stays as it is.
std::string visible(std::string_view text);

}  // namespace orvane::text
