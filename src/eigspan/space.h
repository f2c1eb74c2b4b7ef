// Protection of blanks inside quoted stretches of the command line, and
// their restoration in the file names.
#pragma once

#include <span>

namespace eigspan {

// The byte that stands for a blank inside a quoted stretch while the command
// line is split into words: a NUL, which no process argument can hold, so
// that every byte of a name comes through as it was given.
inline constexpr char kProtectedBlank = '\0';

// Over the trimmed length of `text`: every quote character (double quote or
// apostrophe, interchangeably) opens or closes a quoted stretch and becomes
// a blank; every blank inside a stretch becomes kProtectedBlank. A stretch
// still open at the end protects its blanks up to there.
void spacesub(std::span<char> text);

// Replaces every occurrence of `c` within the trimmed length of `text` by a
// blank.
void remchar(std::span<char> text, char c);

}  // namespace eigspan
