// The control-file reader: the parameters of the run and how each is
// treated.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "core/channel.h"
#include "core/text.h"
#include "platform/output.h"

namespace eigspan {

// Transformation codes of the parameter table.
inline constexpr std::int32_t kLog = 1;
inline constexpr std::int32_t kNone = 0;
inline constexpr std::int32_t kTied = -1;
inline constexpr std::int32_t kFixed = -1000000;

// The parameters in control-file order: each one's name (12 characters,
// lower case) and transformation code, 16 bytes a parameter. A code of 0 or
// more marks an adjustable parameter.
class ParameterTable {
 public:
  // Obtains room for `entries` parameters (none for 0 or less) without
  // touching its memory; the entries are undefined until set. Returns false
  // when it cannot be obtained, and the table is then empty.
  bool obtain(std::int32_t entries);
  // The number of entries obtained.
  std::int32_t size() const { return size_; }
  void set(std::size_t i, const Word& name, std::int32_t code);
  std::string_view name(std::size_t i) const { return {names_.get() + i * Word::kWidth, Word::kWidth}; }
  std::int32_t code(std::size_t i) const { return codes_[i]; }

 private:
  std::int32_t size_ = 0;
  std::unique_ptr<char[]> names_;
  std::unique_ptr<std::int32_t[]> codes_;
};

// Reads the control file named `control_name` through `channel`: checks the
// tag on line 1 (a UTF-8 byte-order mark before it is not part of the
// line), takes the parameter count from line 4 on, finds the
// parameter data section and reads one name and transformation per
// parameter. Writes its two progress lines to `screen`. Returns 0 with
// `table` filled and `adjustable` (at least 1) set, and the file closed; or
// returns 1 with the message in `message`; or kFileChanged (channel.h),
// with no message, when the file changed while it was read.
int ctlread(const FileName& control_name, Channel& channel, Output& screen, ParameterTable& table,
            std::int32_t& adjustable, MessageBuffer& message);

// ctlread for a control file of any name, `control_name`, that the messages
// show as `file`.
int ctlread(std::string_view control_name, std::string_view file, Channel& channel, Output& screen,
            ParameterTable& table, std::int32_t& adjustable, MessageBuffer& message);

// The reading of ctlread after the open, on a control file already open on
// `channel` at its first line; `file` is its display name, as the messages
// show it.
int ctlscan(std::string_view file, Channel& channel, Output& screen, ParameterTable& table,
            std::int32_t& adjustable, MessageBuffer& message);

}  // namespace eigspan
