// The control-file reader: the parameters of the run and how each is
// treated.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "channel.h"
#include "output.h"
#include "text.h"

namespace eigspan {

// Transformation codes of the parameter table.
inline constexpr std::int32_t kLog = 1;
inline constexpr std::int32_t kNone = 0;
inline constexpr std::int32_t kTied = -1;
inline constexpr std::int32_t kFixed = -1000000;

// The parameters in control-file order: each one's name (12 characters,
// lower case) and transformation code. A code of 0 or more marks an
// adjustable parameter.
struct ParameterTable {
  std::int32_t count = 0;  // entries obtained (0 for a count of 0 or less)
  std::unique_ptr<char[]> names;
  std::unique_ptr<std::int32_t[]> codes;

  std::string_view name(std::size_t i) const { return {names.get() + i * Word::kWidth, Word::kWidth}; }
  // Obtains the two columns for `entries` parameters without touching their
  // memory. Returns false when they cannot be obtained.
  bool obtain(std::int32_t entries);
};

// Reads the control file named `control_name` through `channel`: checks the
// tag on line 1, takes the parameter count from line 4 on, finds the
// parameter data section and reads one name and transformation per
// parameter. Writes its two progress lines to `screen`. Returns 0 with
// `table` filled and `adjustable` (at least 1) set, and the file closed; or
// returns 1 with the message in `message`.
int ctlread(const FileName& control_name, Channel& channel, Output& screen, ParameterTable& table,
            std::int32_t& adjustable, MessageBuffer& message);

// The reading of ctlread after the open, on a control file already open on
// `channel` at its first line; `file` is its display name, as the messages
// show it.
int ctlscan(std::string_view file, Channel& channel, Output& screen, ParameterTable& table,
            std::int32_t& adjustable, MessageBuffer& message);

}  // namespace eigspan
