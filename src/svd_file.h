// The SVD-file reader: the last iteration that the file records in full.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "channel.h"
#include "output.h"
#include "text.h"

namespace eigspan {

// How the scan reads the file: with one thread, or with several over a
// regular file large enough for it to pay. Every way gives the same result.
struct ScanOptions {
  unsigned threads = 1;                                  // 1: the sequential scan
  std::size_t stretch = std::size_t{1} << 17;  // bytes summarised at a time, four to a thread
  std::uint64_t parallel_from = std::uint64_t{1} << 23;  // smaller files take the sequential scan
};

// The options for this machine: a thread for each of its cores.
ScanOptions machine_scan_options();

struct SvdResult {
  std::int32_t iteration = 0;  // of the last complete block
  std::int32_t dimension = 0;  // its solution-space dimension, as read
};

// Reads the SVD file named `svd_name` through `channel`, block after block,
// into `singular` (n values) and `matrix` (n by n, row k at k * n), for the
// n = `singular.size()` adjustable parameters. Every block's Marquardt lambda
// must be zero. Writes its two progress lines to `screen`. Returns 0 with
// `result`, `singular` and `matrix` from the last complete block and the file
// closed; or returns 1 with the message in `message`. `options` says how
// the file is read, which changes nothing of the result.
int svdread(const FileName& svd_name, Channel& channel, Output& screen, std::span<float> singular,
            std::span<float> matrix, SvdResult& result, MessageBuffer& message,
            const ScanOptions& options = {});

// The scan of svdread, on an SVD file already open on `channel` at its first
// line; `file` is its display name, as the messages show it.
int svdscan(std::string_view file, Channel& channel, Output& screen, std::span<float> singular,
            std::span<float> matrix, SvdResult& result, MessageBuffer& message,
            const ScanOptions& options = {});

}  // namespace eigspan
