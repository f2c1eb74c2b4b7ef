// The message writer: one message text as a block of short lines.
#pragma once

#include <string_view>

#include "output.h"
#include "text.h"

namespace eigspan {

// Writes an empty line and then `text` in lines of at most 78 characters,
// broken after the last blank that fits (or inside a word that has none),
// every line after the first indented two columns deeper than the text's
// own leading blanks (counted over at most its first 20 positions). The
// text's trailing blanks are never written; a text of blanks only gives the
// empty line alone.
void writmess(Output& out, std::string_view text);

}  // namespace eigspan

namespace eigspan {

// The message of a failure to obtain memory for the arrays that the input
// sizes; it names no file.
inline constexpr std::string_view kAllocationMessage =
    " Cannot allocate sufficient memory to continue execution.";

// Puts `before`, `file` and `after` together into `buffer` (cut silently to
// its width, blank-padded), the one message of a failing phase.
void compose(MessageBuffer& buffer, std::string_view before, std::string_view file = {},
             std::string_view after = {});

// The display name of `file_name` (addquote), without its trailing blanks,
// as every screen text shows a file.
FileName display_name(const FileName& file_name);

}  // namespace eigspan
