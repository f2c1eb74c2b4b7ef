// Fixed-width text fields and the small routines that work on them: trimmed
// length, lowcas, addquote, intread, realread and writint.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

namespace eigspan {

// Position of the last non-blank character of `text` (0 when it is all
// blanks). Only the blank (character 32) counts as a trailing blank.
std::size_t trimmed_length(std::string_view text);

// A text field of W characters, padded on the right with blanks. Text put
// into it that is longer than W is cut to W characters without notice.
template <std::size_t W>
class Field {
 public:
  static constexpr std::size_t kWidth = W;

  Field() { clear(); }
  explicit Field(std::string_view text) { assign(text); }

  // Sets every character to a blank.
  void clear() { std::memset(chars_, ' ', W); }

  // Replaces the contents by `text`, cut to W characters or blank-padded.
  void assign(std::string_view text) {
    const std::size_t n = std::min(text.size(), W);
    if (n != 0) std::memmove(chars_, text.data(), n);
    std::memset(chars_ + n, ' ', W - n);
  }

  // The whole field, W characters.
  std::string_view view() const { return {chars_, W}; }
  // The field without its trailing blanks.
  std::string_view trimmed() const { return view().substr(0, trimmed_length(view())); }
  std::span<char> span() { return {chars_, W}; }

  char& operator[](std::size_t i) { return chars_[i]; }
  char operator[](std::size_t i) const { return chars_[i]; }

  friend bool operator==(const Field& a, const Field& b) { return a.view() == b.view(); }

 private:
  char chars_[W];
};

// The widths that the program uses.
using Argument = Field<120>;
using CommandLine = Field<500>;
using FileName = Field<200>;
using InputLine = Field<500>;
using MessageBuffer = Field<500>;
using NumberText = Field<30>;
using Word = Field<12>;

// Changes the letters A to Z into a to z, up to the trimmed length; every
// other character, codes above 127 included, stays.
void lowcas(std::span<char> text);

// Writes the display name of `file_name` into `display`: a plain copy (cut or
// blank-padded to the width of `display`) when the trimmed name holds no
// blank; otherwise the name between double quotes. When the closing quote
// has no room left in `display`, it replaces the last character.
void addquote(std::string_view file_name, std::span<char> display);

// Reads the whole of `text` as a 32-bit integer: blanks anywhere are
// ignored, the rest must be an optional sign and decimal digits with a
// magnitude of at most 2^31 - 1. An all-blank text gives 0. Returns the
// failure flag: 0 with `number` set, or 1 with `number` left as it was.
int intread(std::string_view text, std::int32_t& number);

// Reads `text` up to its trimmed length as a single-precision real: blanks
// anywhere inside are ignored; the rest must be a real in the accepted form
// (see numbers.h), converted with correct rounding. An all-blank text fails.
// Returns the failure flag: 0 with `number` set, or 1 with `number` left as
// it was.
int realread(std::string_view text, float& number);

// Writes `number` in decimal at the left of `text`, blanks after it; a field
// too narrow for the number is filled with asterisks.
void writint(std::span<char> text, std::int32_t number);

}  // namespace eigspan
