#pragma once
// The one writer of standard output. A reader that went away ends the
// program quietly with status 0; any other failure ends it with a message
// and status 1. Neither returns to the caller.

#include <string_view>

namespace orvane::stdio {

// Writes all the bytes and flushes.
void out(std::string_view bytes);
// The text and one line feed: in one write, unless the text is so long that
// copying it to add the line feed would cost more than a second write.
void line(std::string_view text);

}  // namespace orvane::stdio
