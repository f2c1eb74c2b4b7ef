// The SVD-file reader, written as the state table of its scan.
#include "svd_file.h"

#include <string>

#include "message.h"

namespace eigspan {

namespace {

// Reads an SVD file as a sequence of blocks, one per iteration, and leaves the data of the last
// complete one in the caller's arrays. Each state looks for a keyword line or reads numbers, then
// names the next state; the end of a block leads back to the search for another. Later blocks
// overwrite the arrays of earlier ones, so the end of the file is accepted only at points where no
// newer block has begun to fill them. The iteration number and dimension reach the result once
// their block is complete.
enum class State {
  kFirstLine,
  kOptimisationSearch,
  kMarquardtSearch,
  kSingularSearch,
  kSingularValues,
  kEigenvecSearch,
  kMatrixRows,
  kNumberOfSearch,
  kEndOfFile,
};

// The number text: at most 30 characters after the first `separator` of the
// line. Returns false when the line has no such separator.
bool number_text(const InputLine& line, char separator, NumberText& text) {
  // The first separator counts, so any later one stays in the number text. If it is the last
  // character of the line, at + 1 equals the length, which substr accepts, and the text is empty.
  const std::size_t at = line.view().find(separator);
  if (at == std::string_view::npos) return false;
  text.assign(line.view().substr(at + 1));
  return true;
}

// The match is case-sensitive and may fall anywhere in the line.
bool contains(const InputLine& line, std::string_view keyword) {
  return line.view().find(keyword) != std::string_view::npos;
}

}  // namespace

// Opens the file and hands the channel to svdscan, which starts at its first line and writes the
// closing progress line itself.
int svdread(const FileName& svd_name, Channel& channel, Output& screen, std::span<float> singular,
            std::span<float> matrix, SvdResult& result, MessageBuffer& message) {
  const std::string file(display_name(svd_name).trimmed());
  screen.line("");
  screen.line(" - reading file " + file + "...");
  if (channel.open(svd_name.view()) != 0) {
    compose(message, " Cannot open SVD file ", file, ".");
    return 1;
  }
  return svdscan(file, channel, screen, singular, matrix, result, message);
}

int svdscan(std::string_view file, Channel& channel, Output& screen, std::span<float> singular,
            std::span<float> matrix, SvdResult& result, MessageBuffer& message) {
  // Returns the failure status as well as composing the message, so that a state can leave the
  // scan with a single return statement.
  auto fail = [&](std::string_view before, std::string_view after) {
    compose(message, before, file, after);
    return 1;
  };
  auto read_error = [&] { return fail(" Error encountered when reading SVD file ", "."); };
  auto premature_end = [&] { return fail(" Premature end encountered to SVD file ", "."); };
  auto not_valid = [&] { return fail(" File ", " does not appear to be a valid ZELK SVD file."); };

  // The length of singular sets the size of the whole problem: matrix must have room for n * n
  // values.
  const std::size_t n = singular.size();
  InputLine line;
  NumberText text;
  std::int32_t iteration = 0;  // of the block in progress
  int complete_blocks = 0;
  std::size_t row = 0;

  // One keyword search step: reads lines until one holds `keyword`. Returns
  // ok when found, or the outcome that ended the search.
  auto search = [&](std::string_view keyword) {
    // On success the matching line stays in `line`, where the caller looks for its number. Each
    // search starts with the next unread line, so a keyword on a line already taken is not seen
    // again.
    for (;;) {
      const ReadOutcome r = channel.read_line(line);
      if (r != ReadOutcome::kOk || contains(line, keyword)) return r;
    }
  };

  State state = State::kFirstLine;
  for (;;) {
    switch (state) {
      case State::kFirstLine:
        switch (channel.read_line(line)) {
          case ReadOutcome::kError:
            return read_error();
          case ReadOutcome::kEndOfFile:
            return premature_end();
          case ReadOutcome::kOk:
            break;
        }
        if (!contains(line, "SVD")) return not_valid();
        state = State::kOptimisationSearch;
        break;

      case State::kOptimisationSearch:
        switch (search("OPTIMISATION")) {
          case ReadOutcome::kError:
            return read_error();
          // The normal end of a file: the previous block was finished, or there was none, which
          // kEndOfFile sorts out.
          case ReadOutcome::kEndOfFile:
            state = State::kEndOfFile;
            continue;
          case ReadOutcome::kOk:
            break;
        }
        if (!number_text(line, ':', text)) return not_valid();
        if (intread(text.view(), iteration) != 0)
          return fail(" Cannot read optimisation iteration number from file ", ".");
        state = State::kMarquardtSearch;
        break;

      case State::kMarquardtSearch: {
        switch (search("MARQUARDT")) {
          case ReadOutcome::kError:
            return read_error();
          // Once an iteration heading has been read, a missing lambda line makes the file invalid,
          // even if earlier blocks were complete.
          case ReadOutcome::kEndOfFile:
            return not_valid();
          case ReadOutcome::kOk:
            break;
        }
        if (!number_text(line, '=', text)) return not_valid();
        // Blanks out whatever follows the number from a double dash on: " 0.0 --> x" has it at
        // index 5 and becomes " 0.0". The single dash of an exponent, as in 1.0E-7, is left alone,
        // and so is a text that starts with the double dash.
        const std::size_t dash = text.view().find("--");
        if (dash != std::string_view::npos && dash >= 1)
          for (std::size_t i = dash; i < NumberText::kWidth; ++i) text[i] = ' ';
        float lambda = 0.0f;
        if (realread(text.view(), lambda) != 0) return fail(" Cannot read Marquardt lambda from file ", ".");
        // Zero (of either sign) and anything below 1.0E-7 count as zero;
        // 1.0E-7 or more, and not-a-number, do not.
        if (!(lambda == 0.0f || lambda < 1.0E-7f))
          return fail(" File ",
                      " cites a non-zero Marquardt lambda. The Marquardt lambda must be set to zero for "
                      "parameter identifiability analysis to occur.");
        state = State::kSingularSearch;
        break;
      }

      case State::kSingularSearch:
        switch (search("SINGULAR")) {
          case ReadOutcome::kError:
            return read_error();
          // The end is still acceptable here, because this block has not yet touched singular or
          // matrix; both hold the previous block's values.
          case ReadOutcome::kEndOfFile:
            state = State::kEndOfFile;
            continue;
          case ReadOutcome::kOk:
            break;
        }
        state = State::kSingularValues;
        break;

      case State::kSingularValues: {
        // The values go straight into the caller's array, replacing those of the previous block.
        // From here until the block is complete, reaching the end of the file is a failure.
        const int status = read_status(channel.read_reals(singular));
        if (status < 0) return premature_end();
        if (status != 0) return fail(" Error reading singular values from file ", ".");
        state = State::kEigenvecSearch;
        break;
      }

      case State::kEigenvecSearch:
        switch (search("EIGENVEC")) {
          case ReadOutcome::kError:
            return read_error();
          case ReadOutcome::kEndOfFile:
            return fail(" Cannot find eigenvector matrix in file ",
                        ": was EIGWRITE set to 1 in ZELK control file?");
          case ReadOutcome::kOk:
            break;
        }
        // Each block brings its own matrix. Without the reset, a second block would start at row
        // n, past the end of the array.
        row = 0;
        state = State::kMatrixRows;
        break;

      case State::kMatrixRows:
        // Reads one row per pass of the loop. For n = 3, the rows start at 0, 3 and 6, and the
        // state changes when row reaches 3. An early end of file and a read error give the same
        // message.
        if (channel.read_reals(matrix.subspan(row * n, n)) != ReadOutcome::kOk)
          return fail(" Error reading eigenvector matrix from file ", ".");
        if (++row == n) state = State::kNumberOfSearch;
        break;

      case State::kNumberOfSearch: {
        switch (search("Number of")) {
          case ReadOutcome::kError:
            return read_error();
          case ReadOutcome::kEndOfFile:
            return premature_end();
          case ReadOutcome::kOk:
            break;
        }
        std::int32_t dimension = 0;
        if (!number_text(line, '=', text) || intread(text.view(), dimension) != 0) return read_error();
        // The result is set only now because `iteration` may already belong to an unfinished
        // block. If blocks 1 and 2 are complete and block 3 stops after its lambda line,
        // `iteration` is 3 but the result still says 2.
        result.iteration = iteration;
        result.dimension = dimension;
        ++complete_blocks;
        state = State::kOptimisationSearch;
        break;
      }

      case State::kEndOfFile:
        // Reached with no complete block when, for example, the file has its SVD line and nothing
        // after it.
        if (complete_blocks == 0) return not_valid();
        channel.close();
        screen.line(" - file " + std::string(file) + " read ok.");
        return 0;
    }
  }
}

}  // namespace eigspan
