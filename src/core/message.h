// The message writer, the message buffer's one composer and the display
// name that every screen text shows for a file.
#pragma once

#include <string>
#include <string_view>

#include "output.h"
#include "text.h"

namespace eigspan {

// The message of a failure to obtain memory for the arrays that the input
// sizes; it names no file.
inline constexpr std::string_view kAllocationMessage =
    " Cannot allocate sufficient memory to continue execution.";

// Writes an empty line and then `text` in lines of at most 78 characters,
// broken after the last blank that fits (or inside a word that has none),
// every line after the first indented two columns deeper than the text's
// own leading blanks (counted over at most its first 20 positions). The
// text's trailing blanks are never written; a text of blanks only gives the
// empty line alone.
void writmess(Output& out, std::string_view text);

// A message that names a file: its words before and after the file's
// display name.
struct FileMessage {
  std::string_view before;
  std::string_view after;
};

// Composes `message` with `file` (the display name, trimmed) into `buffer`
// and gives the failure flag 1, for a reader's `return fail(...)`.
int fail(MessageBuffer& buffer, const FileMessage& message, std::string_view file);

// Puts `before`, `file` and `after` together into `buffer` (cut silently to
// its width, blank-padded), the one message of a failing phase.
void compose(MessageBuffer& buffer, std::string_view before, std::string_view file = {},
             std::string_view after = {});

// The display name of `file_name` (addquote), as every screen text shows a
// file once its trailing blanks are left off.
FileName display_name(const FileName& file_name);

// The display name of a name of any length, in full: the name less its
// trailing blanks, between double quotes when it holds a blank.
std::string display_name(std::string_view file_name);

}  // namespace eigspan
