// eigspan-bench-micro: the free-format read of matrix rows in memory, the
// parallel reader's summary of the same bytes stretch by stretch (one
// thread), the scan of their fixed fields alone (in a batch and one by
// one), and a plain std::from_chars loop over them, in bytes per second;
// and the 13-column form of the report's contributions, in values per
// second.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/channel.h"
#include "core/numbers.h"
#include "core/svd_stretch.h"
#include "eigspan/report.h"

namespace {

constexpr std::size_t kColumns = 1000;
constexpr std::size_t kRows = 200;

// kRows rows of kColumns values in the SVD file's form, each row on one
// line (or wrapped at 8 values a line).
std::string rows_text(bool wrapped) {
  std::string text;
  std::uint64_t state = 12345;
  // Each value takes exactly 15 characters: a blank, a sign or blank, a digit, a point, seven
  // digits and E-0x; the sixteenth byte holds the terminating NUL.
  char field[16];
  for (std::size_t r = 0; r < kRows; ++r) {
    for (std::size_t c = 0; c < kColumns; ++c) {
      state = state * 6364136223846793005u + 1442695040888963407u;
      // Starting at 10000000 keeps the leading digit non-zero: 12345678 with exponent 2 prints as
      // 1.2345678E-02.
      const auto mantissa = static_cast<unsigned>(10000000 + (state >> 33) % 90000000);
      const int exponent = 1 + static_cast<int>((state >> 20) % 5);
      std::snprintf(field, sizeof field, " %c%u.%07uE-%02d", (state >> 7) & 1 ? '-' : ' ',
                    mantissa / 10000000, mantissa % 10000000, exponent);
      text += field;
      // With 1000 columns, the last value also ends a group of 8, so without the second test the
      // line feed below would leave an empty line after each row.
      if (wrapped && c % 8 == 7 && c + 1 != kColumns) text += '\n';
    }
    text += '\n';
  }
  return text;
}

void BM_ChannelReadReals(benchmark::State& state) {
  const std::string text = rows_text(state.range(0) != 0);
  std::vector<float> row(kColumns);
  eigspan::Channel channel;
  for (auto _ : state) {
    // Opening the text again starts each iteration at the first row, so its cost is part of the
    // measured time.
    channel.open_memory(text);
    for (std::size_t r = 0; r < kRows; ++r)
      if (channel.read_reals(row) != eigspan::ReadOutcome::kOk) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(row.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_ChannelReadReals)->Arg(0)->Arg(1)->ArgName("wrapped");

// What one thread of the parallel reader does with a stretch, less the read
// from the file: the bytes copied in (a stretch, the byte before it and the
// margin after it) and summarised.
void BM_StretchSummarise(benchmark::State& state) {
  const std::string text = rows_text(state.range(0) != 0);
  constexpr std::size_t kStretch = std::size_t{1} << 17;
  constexpr std::size_t kMargin = std::size_t{1} << 14;
  eigspan::Stretch stretch;
  if (!stretch.obtain(1 + kStretch + kMargin)) {
    state.SkipWithError("no memory");
    return;
  }
  std::size_t summaries = 0;
  for (auto _ : state) {
    for (std::size_t nominal = 0; nominal < text.size(); nominal += kStretch) {
      const std::size_t from = nominal == 0 ? 0 : nominal - 1;
      const std::size_t size = std::min(stretch.capacity(), text.size() - from);
      std::memcpy(stretch.data(), text.data() + from, size);
      stretch.summarise(from, size, from + size == text.size(), nominal == 0, nominal + kStretch);
      summaries += stretch.summary_count();
    }
    benchmark::DoNotOptimize(summaries);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_StretchSummarise)->Arg(0)->Arg(1)->ArgName("wrapped");

// The fixed fields of the same rows, line by line: scan_fixed_fields
// (batch:1) against scan_fixed_field called once a field (batch:0).
void BM_FixedFields(benchmark::State& state) {
  const std::string text = rows_text(state.range(0) != 0);
  const bool batch = state.range(1) != 0;
  std::vector<char> bytes(text.begin(), text.end());
  bytes.resize(bytes.size() + 1 + eigspan::kScanPadding, '\0');
  std::vector<float> row(kColumns);
  std::size_t taken = 0;
  for (auto _ : state) {
    const char* p = bytes.data();
    std::size_t i = 0;
    while (*p != '\0') {
      if (i == kColumns) i = 0;
      const std::size_t max = kColumns - i;
      if (batch) {
        const eigspan::FixedFields run = eigspan::scan_fixed_fields(p, 7, row.data() + i, max);
        p = run.end;
        i += run.count;
        taken += run.count;
      } else {
        for (const char* q; i != kColumns && (q = eigspan::scan_fixed_field(p, 7, row[i])) != nullptr &&
                            (*q == ' ' || *q == '\n');
             ++i, ++taken)
          p = q;
      }
      if (*p == '\n') {
        ++p;
      } else if (i != kColumns) {
        state.SkipWithError("a field was refused");
        break;
      }
    }
    benchmark::DoNotOptimize(row.data());
  }
  benchmark::DoNotOptimize(taken);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kRows * kColumns));
}
BENCHMARK(BM_FixedFields)->ArgsProduct({{0, 1}, {0, 1}})->ArgNames({"wrapped", "batch"});

void BM_ScanPlainReal(benchmark::State& state) {
  const std::string text = rows_text(false);
  std::vector<float> row(kColumns);
  for (auto _ : state) {
    // The scanner is given no end pointer, so this loop relies on the NUL that c_str() puts after
    // the text.
    const char* p = text.c_str();
    std::size_t i = 0;
    while (*p != '\0') {
      while (*p == ' ' || *p == '\n') ++p;
      if (*p == '\0') break;
      // The index wraps at kColumns, so value 1001 overwrites row[0] and one row's buffer serves
      // all 200 rows.
      p = eigspan::scan_plain_real(p, row[i++ % kColumns]);
      // A null result must leave the loop before its condition reads through p.
      if (p == nullptr) {
        state.SkipWithError("fast path refused a value");
        break;
      }
    }
    benchmark::DoNotOptimize(row.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_ScanPlainReal);

void BM_FromChars(benchmark::State& state) {
  const std::string text = rows_text(false);
  std::vector<float> row(kColumns);
  for (auto _ : state) {
    const char* p = text.data();
    const char* const end = p + text.size();
    std::size_t i = 0;
    while (p != end) {
      while (p != end && (*p == ' ' || *p == '\n')) ++p;
      // The final line feed is skipped above, so p can reach the end with no token left.
      if (p == end) break;
      const char* token = p;
      while (p != end && *p != ' ' && *p != '\n') ++p;
      // std::from_chars skips no leading blanks, so the token's bounds are found first, and that
      // search is timed too.
      std::from_chars(token, p, row[i++ % kColumns]);
    }
    benchmark::DoNotOptimize(row.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_FromChars);

// The contributions of a report's rows: most in [0.1, 1), as nearly every
// highest contribution is, a tenth zeros and a tenth small ones from 1E-07
// to 1E-02, as lowest contributions are, in a seeded order.
std::vector<float> contributions() {
  constexpr std::array<float, 5> kSmall = {1.0E-7f, 1.0E-6f, 1.0E-5f, 1.0E-4f, 1.0E-3f};
  std::vector<float> values(20000);
  std::uint64_t state = 2027;
  for (float& v : values) {
    state = state * 6364136223846793005u + 1442695040888963407u;
    const auto kind = (state >> 33) % 10;
    const auto fraction = static_cast<float>((state >> 40) & 0xFFFFFFu) / 16777216.0f;
    if (kind == 0)
      v = 0.0f;
    else if (kind == 1)
      v = (1.0f + 9.0f * fraction) * kSmall[(state >> 20) % kSmall.size()];
    else
      v = 0.1f + 0.9f * fraction;
  }
  return values;
}

// contribution_text (general:0) against contribution_text_general, which
// works out every value's exponent first (general:1), on the same values.
void BM_ContributionText(benchmark::State& state) {
  const std::vector<float> values = contributions();
  const bool general = state.range(0) != 0;
  for (auto _ : state) {
    for (const float v : values) {
      const std::array<char, 13> field =
          general ? eigspan::contribution_text_general(v) : eigspan::contribution_text(v);
      benchmark::DoNotOptimize(field);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(values.size()));
}
BENCHMARK(BM_ContributionText)->Arg(0)->Arg(1)->ArgName("general");

}  // namespace

BENCHMARK_MAIN();
