// Gathering the process arguments into the command line.
#pragma once

#include <span>

namespace eigspan {

// Fills `command_line` from `arguments` (the program's own name not among
// them): at most the first 10 arguments, each fetched into a 120-character
// field and written without its trailing blanks and followed by one blank.
// With `quote_blanks` (where the system's command line held quotes that the
// arguments no longer show, platform::blank_arguments_quoted), an argument
// whose text so taken holds a blank and no quote character (double quote or
// apostrophe) is written between double quotes. What would fall beyond the
// end of the field is lost silently, and no later argument is looked at.
// The rest of the field is blanks.
void pgetcl(std::span<char> command_line, std::span<const char* const> arguments, bool quote_blanks = false);

}  // namespace eigspan
