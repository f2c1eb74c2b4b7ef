// A file that a program writes whole or not at all: eigspan's report, or
// eigspan-export's output file. One policy for both programs and both
// systems decides how the file is written; the system's part is a few
// primitives (output_file_system.h) of the same names and meaning on each.
//
// The contract:
// - Whatever the run does, a name that held a regular file before the run
//   holds either that file unchanged or the whole new content: a failure at
//   any step, or a run killed before the end, leaves the old file as it was
//   (a file written in place keeps its old bytes until the writing starts,
//   and every check that can fail is made before that).
// - The file keeps what it is: its other names (hard links), its owner,
//   group, mode, extended attributes and access list, and no attribute or
//   access entry that it did not have.
// - The name is followed as the system follows names, one component at a
//   time from the directory already reached, never by name again; a link
//   that another user planted in a sticky directory that anyone may write is
//   not followed, wherever it stands in the name.
// - The run never waits without a word, nor for ever, for another program
//   that holds the file's lock.
// - The file is never one of the run's own inputs.
// - No temporary file is left behind, or the run says why it could not be
//   removed.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "platform/input_file.h"
#include "platform/output.h"

namespace eigspan {

// ---- The policy ----------------------------------------------------------

// How the file is written:
// - kStream: the name is not a regular file (a device, a FIFO, a name for a
//   descriptor): opened as it is and written;
// - kInPlace: the file itself, locked, its room made sure of first, ended
//   after the last byte written;
// - kReplace: a temporary file beside it, which takes the name at the end.
enum class WriteWay { kStream, kInPlace, kReplace };

// What inspecting the name found.
struct FoundName {
  enum class Kind { kMissing, kRegular, kOther };
  Kind kind = Kind::kMissing;
  bool several_links = false;          // a regular file with more than one name
  bool writable = true;                // the user may write the file itself
  bool append_only_directory = false;  // its directory lets files be added, never removed or renamed
};

// How making the temporary file went.
enum class TemporaryOutcome {
  kMade,
  kIdentityNotKept,   // it could not be given the old file's identity (and is gone)
  kDirectoryRefused,  // the directory takes no new file from this user
  kFailed,            // any other failure (no room, no descriptor): the run's
};

// How the rename over the name went.
enum class RenameOutcome {
  kRenamed,
  kRefusedHere,  // refused for this name alone: a mount point, a sticky directory
  kFailed,
};

// The way for what was found, before anything is made:
//   not a regular file                         stream
//   a directory that is append-only            in place (created when missing)
//   more than one link                         in place
//   a file that the user may not write         in place (it then says why)
//   anything else                              replace
WriteWay way_for(const FoundName& found);

// After the temporary file was tried: made, replace; its identity could
// not be kept, or the directory refused it, in place; otherwise the run
// fails.
bool in_place_after(TemporaryOutcome outcome);

// At the end, after the rename was tried, or the new file could not be
// given the old one's identity: whether the temporary file's bytes are to be
// copied into the very file found under the name at the start.
bool copy_after(RenameOutcome outcome);

// ---- The file ------------------------------------------------------------

// The step that failed, as a diagnostic says it: "cannot open", "cannot
// lock", ... .
enum class OutputStep { kOpen, kLock, kWrite, kClose, kReplace, kRemove };

// One of the run's inputs, which the output file may never be: its identity
// and what the diagnostic calls it ("SVD file", "control file").
struct RunInput {
  platform::FileIdentity identity;
  std::string_view what;
};

struct OutputFileOptions {
  // How long the run waits for another program that holds the file's lock
  // before it gives up.
  std::chrono::milliseconds lock_wait{30000};
  // The line written on standard error when the run starts to wait
  // (nothing when empty).
  std::string_view waiting_line;
};

namespace output_system {
struct SystemFile;
struct SystemFileRelease {
  void operator()(SystemFile* file) const;
};
}  // namespace output_system

// An output file while it is written.
struct OpenOutput {
  int fd = -1;
  WriteWay way = WriteWay::kStream;
  FoundName found;
  OutputFileOptions options;
  int removal_error = 0;  // of a temporary file that a failed commit could not remove
  std::unique_ptr<output_system::SystemFile, output_system::SystemFileRelease> system;
};

// Opens the file `name` (UTF-8) for `size` bytes under the policy above.
// Returns 0, or the error number with `step` (and, for an input, `input`
// pointing at the one named; the error is then EEXIST); nothing has changed
// after a failure.
int open_output(const char* name, std::uint64_t size, std::span<const RunInput> inputs,
                const OutputFileOptions& options, OpenOutput& output, OutputStep& step,
                const RunInput*& input);

// Completes the file, every byte written. Returns 0, or the error number
// with `step`; after a failure the temporary file is gone (or, when it
// could not be removed, `removal_error` says why) and the old file
// unchanged (unless it was written in place).
int commit_output(OpenOutput& output, OutputStep& step);

// Gives the file up: closes it and removes the temporary file. Returns 0,
// or the error of the removal.
int abandon_output(OpenOutput& output);

// The output file for a program's run: any failure ends the run through
// `fatal` ("<program>: cannot <step> <what> <name>: <reason>", or "...: it
// is the run's SVD file"), with the temporary file removed first; should the
// run end otherwise before `commit`, the destructor removes it.
class OutputFile final : public FdOutput {
 public:
  // Opens `name` (any length; trailing blanks are not part of it) for a
  // file of `size` bytes for the program named `program`; `what` names the
  // file in the diagnostics. The texts must outlive the file.
  OutputFile(std::string_view program, std::string_view name, std::uint64_t size, std::string_view what,
             std::span<const RunInput> inputs = {},
             std::chrono::milliseconds lock_wait = std::chrono::seconds(30));
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile() override;

  // Writes the rest of the file and gives it its name.
  void commit();

 private:
  [[noreturn]] void write_failed(int error) override;
  [[noreturn]] void abandon_and_fatal(OutputStep step, int error);

  std::string_view program_;
  std::string_view name_;
  std::string_view what_;
  std::string waiting_;
  OpenOutput output_;
  std::unique_ptr<char[]> room_;  // the buffer of the file's lines, where it could be obtained
};

}  // namespace eigspan
