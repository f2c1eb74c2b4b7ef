// The SVD-file reader: the last iteration that the file records in full.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "core/channel.h"
#include "core/matrix_records.h"
#include "core/scan_options.h"
#include "core/text.h"
#include "platform/output.h"

namespace eigspan {

class ParallelReader;

// Where the parallel reader of an SVD file outlives svdscan: its threads
// hand their memory back to the system and end while the caller goes on
// (with the report, say), and the hold waits for them when it ends.
// Without one, svdscan waits for them itself before it returns.
class ReaderHold {
 public:
  ReaderHold();
  ~ReaderHold();
  ReaderHold(const ReaderHold&) = delete;
  ReaderHold& operator=(const ReaderHold&) = delete;
  // Keeps `reader` (retired) until the hold ends, in place of the one kept.
  void keep(std::unique_ptr<ParallelReader> reader);

 private:
  std::unique_ptr<ParallelReader> reader_;
};

struct SvdResult {
  std::int32_t iteration = 0;  // of the last complete block
  std::int32_t dimension = 0;  // its solution-space dimension, as read
};

// Reads the SVD file named `svd_name` through `channel` (a UTF-8 byte-order
// mark at its very start is not part of line 1), block after block,
// into `singular` (n values) and `matrix` (n by n, row k at k * n), for the
// n = `singular.size()` adjustable parameters. Every block's Marquardt lambda
// must be zero. Writes its two progress lines to `screen`. Returns 0 with
// `result`, `singular` and `matrix` from the last complete block and the file
// closed; or returns 1 with the message in `message`; or kFileChanged
// (channel.h), with no message, when the file changed while it was read,
// whatever the scan found. `options` says how
// the file is read, which changes nothing of the result.
// With `records` (not null), the matrix is kept there instead, for the
// contribution scan alone (matrix_records.h): its values are then read
// into `records`, and `matrix` only lends its memory to what they leave
// to it. With `hold` (not null), a parallel reader's threads end there.
int svdread(const FileName& svd_name, Channel& channel, Output& screen, std::span<float> singular,
            std::span<float> matrix, SvdResult& result, MessageBuffer& message,
            const ScanOptions& options = {}, MatrixRecords* records = nullptr, ReaderHold* hold = nullptr);

// svdread for an SVD file of any name, `svd_name`, that the messages show as
// `file`.
int svdread(std::string_view svd_name, std::string_view file, Channel& channel, Output& screen,
            std::span<float> singular, std::span<float> matrix, SvdResult& result, MessageBuffer& message,
            const ScanOptions& options = {}, MatrixRecords* records = nullptr, ReaderHold* hold = nullptr);

// The scan of svdread, on an SVD file already open on `channel` at its first
// line; `file` is its display name, as the messages show it.
int svdscan(std::string_view file, Channel& channel, Output& screen, std::span<float> singular,
            std::span<float> matrix, SvdResult& result, MessageBuffer& message,
            const ScanOptions& options = {}, MatrixRecords* records = nullptr, ReaderHold* hold = nullptr);

}  // namespace eigspan
