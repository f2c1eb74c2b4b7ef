// The message writer: a failure's message on the screen, in wrapped lines.
#pragma once

#include <string_view>

// The message's composition and the display names, which the writer's
// users have taken from this header: kept here for them.
#include "platform/output.h"

namespace eigspan {

// Writes an empty line and then `text` in lines of at most 78 characters,
// broken after the last blank that fits (or inside a word that has none),
// every line after the first indented two characters deeper than the text's
// own leading blanks (counted over at most its first 20 positions). The
// text's trailing blanks are never written; a text of blanks only gives the
// empty line alone.
void writmess(Output& out, std::string_view text);

}  // namespace eigspan
