// The report file: its layout and the two number forms of its rows.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "core/contribution.h"
#include "core/control_file.h"
#include "core/text.h"
#include "platform/output.h"
#include "platform/output_file.h"

namespace eigspan {

// The 13-column form of a non-negative value: six significant digits in
// fixed point (9 columns and 4 blanks) where the rounded value lies from
// 0.100000 to 999999., exactly 0 as 0.00000, otherwise one digit, six
// decimals and a two-digit exponent, right-justified; Infinity for an
// infinite value (and NaN, which no scan gives, for not-a-number). Rounding
// is to the nearest, ties to even, on the exact value.
std::array<char, 13> contribution_text(float value);

// The same 13 columns for every value, the form chosen by the decimal
// exponent of the value rounded to six significant digits, worked out
// first. contribution_text gives the same bytes; it takes this way only for
// the values near a range boundary and those outside the fixed-point forms.
std::array<char, 13> contribution_text_general(float value);

// The 5-column form of an integer: right-justified, five asterisks when it
// needs more than 5 characters.
std::array<char, 5> eigenvector_text(std::int32_t number);

// The program that writes the report, as its diagnostics name it.
inline constexpr std::string_view kEigspanProgram = "eigspan";

// Writes the report file named `report_name`: the heading with `iteration`
// and `dimension`, then one row per adjustable parameter of `table`, whose
// k-th one has the k-th of `contributions` (one for each adjustable
// parameter). Writes its two progress lines to `screen`. A report
// file that cannot be opened, written or put in place, or that is one of the
// run's `inputs`, ends the run through `fatal`, with the file of that name
// left as it was.
void write_report(const FileName& report_name, const ParameterTable& table,
                  std::span<const Contribution> contributions, std::int32_t iteration, std::int32_t dimension,
                  Output& screen, std::span<const RunInput> inputs = {});

}  // namespace eigspan
