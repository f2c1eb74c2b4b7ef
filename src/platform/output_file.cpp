// The output file's policy, over the system's primitives.
#include "platform/output_file.h"

#include <algorithm>
#include <new>
#include <thread>

#include "platform/fatal.h"
#include "platform/input_file.h"
#include "platform/output_file_system.h"
#include "platform/process.h"
#include "platform/system_error.h"

namespace eigspan {

WriteWay way_for(const FoundName& found) {
  using Kind = FoundName::Kind;
  if (found.kind == Kind::kOther) return WriteWay::kStream;
  if (found.append_only_directory) return WriteWay::kInPlace;
  if (found.kind == Kind::kRegular && (found.several_links || !found.writable)) return WriteWay::kInPlace;
  return WriteWay::kReplace;
}

bool in_place_after(TemporaryOutcome outcome) {
  return outcome == TemporaryOutcome::kIdentityNotKept || outcome == TemporaryOutcome::kDirectoryRefused;
}

bool copy_after(RenameOutcome outcome) { return outcome == RenameOutcome::kRefusedHere; }

namespace {

// Takes the lock of `fd`, waiting at most `options.lock_wait` for another
// program that holds one, and saying so once when it starts to wait.
int wait_for_lock(int fd, const OutputFileOptions& options) {
  int error = output_system::try_lock(fd);
  if (error != EAGAIN) return error;
  if (!options.waiting_line.empty()) {
    const std::string_view end = platform::line_end();
    std::string line;
    try {
      line.append(options.waiting_line).append(end);
    } catch (const std::bad_alloc&) {
      line.clear();
    }
    static_cast<void>(platform::write_all(platform::standard_error(), line.data(), line.size()));
  }
  const auto deadline = std::chrono::steady_clock::now() + options.lock_wait;
  for (;;) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return error;
    std::this_thread::sleep_for(
        std::min<std::chrono::steady_clock::duration>(std::chrono::milliseconds(20), deadline - now));
    error = output_system::try_lock(fd);
    if (error != EAGAIN) return error;
  }
}

// Opens the file found in place: locked, with room for `size` bytes.
int open_in_place(OpenOutput& output, std::uint64_t size, const OutputFileOptions& options, OutputStep& step,
                  int& fd) {
  step = OutputStep::kOpen;
  int error = output_system::open_existing(*output.system, fd);
  if (error != 0) return error;
  step = OutputStep::kLock;
  error = wait_for_lock(fd, options);
  if (error == 0) {
    step = OutputStep::kWrite;
    error = output_system::reserve(fd, size);
  }
  if (error != 0) {
    static_cast<void>(output_system::close_file(fd));
    fd = -1;
  }
  return error;
}

// Writes the finished temporary file's bytes into the file found under the
// name at the start, in place, and only into it: a name that had no file
// then, or a file that has taken the name since, keeps what it is, and the
// run fails with `refused`.
int copy_into_found(OpenOutput& output, int refused, OutputStep& step) {
  step = OutputStep::kReplace;
  if (output.found.kind != FoundName::Kind::kRegular) return refused;
  int in = -1;
  int error = output_system::open_temporary(*output.system, in);
  if (error != 0) return error;
  std::uint64_t position = 0;
  std::uint64_t size = 0;
  if (!platform::regular_extent(in, position, size)) error = EIO;
  int out = -1;
  if (error == 0) {
    error = open_in_place(output, size, output.options, step, out);
    if (error == output_system::kNameChanged) {
      error = refused;
      step = OutputStep::kReplace;
    }
  }
  if (error == 0) {
    step = OutputStep::kWrite;
    char buffer[4096];
    for (;;) {
      const std::ptrdiff_t n = platform::read_some(in, buffer, sizeof buffer);
      if (n <= 0) {
        if (n < 0) error = EIO;
        break;
      }
      if ((error = platform::write_all(out, buffer, static_cast<std::size_t>(n))) != 0) break;
    }
    if (error == 0) error = output_system::truncate_here(out);
  }
  static_cast<void>(output_system::close_file(in));
  if (out >= 0) {
    const int closed = output_system::close_file(out);
    if (error == 0 && closed != 0) {
      error = closed;
      step = OutputStep::kClose;
    }
  }
  return error;
}

}  // namespace

int open_output(const char* name, std::uint64_t size, std::span<const RunInput> inputs,
                const OutputFileOptions& options, OpenOutput& output, OutputStep& step,
                const RunInput*& input) {
  static_cast<void>(abandon_output(output));
  step = OutputStep::kOpen;
  input = nullptr;
  output.options = options;
  output.removal_error = 0;
  output.system.reset(output_system::new_system_file());
  if (!output.system) return ENOMEM;
  // A name that changes between the look at it and the open is looked at
  // again, a few times.
  for (int attempt = 0; attempt < 4; ++attempt) {
    step = OutputStep::kOpen;
    platform::FileIdentity identity;
    int error = output_system::inspect(name, *output.system, output.found, identity);
    if (error != 0) return error;
    if (output.found.kind == FoundName::Kind::kRegular)
      for (const RunInput& run_input : inputs)
        if (run_input.identity.known && run_input.identity == identity) {
          input = &run_input;
          return EEXIST;
        }
    int fd = -1;
    WriteWay way = way_for(output.found);
    if (way == WriteWay::kStream) {
      error = output_system::open_stream(*output.system, fd);
    } else if (way == WriteWay::kReplace) {
      TemporaryOutcome outcome = TemporaryOutcome::kFailed;
      error = output_system::create_temporary(*output.system, fd, outcome);
      if (outcome != TemporaryOutcome::kMade) {
        if (!in_place_after(outcome)) return error;
        way = WriteWay::kInPlace;
      }
    }
    if (way == WriteWay::kInPlace) error = open_in_place(output, size, options, step, fd);
    if (error == output_system::kNameChanged) continue;
    if (error != 0) return error;
    output.fd = fd;
    output.way = way;
    return 0;
  }
  return EAGAIN;
}

int commit_output(OpenOutput& output, OutputStep& step) {
  const int fd = output.fd;
  const WriteWay way = output.way;
  output.fd = -1;
  output.way = WriteWay::kStream;
  step = OutputStep::kWrite;
  int error = 0;
  bool kept = true;
  if (way == WriteWay::kInPlace) error = output_system::truncate_here(fd);
  if (way == WriteWay::kReplace) error = output_system::give_identity(*output.system, fd, kept);
  // Not synced to the disk: that would cost a small run a fifth of its
  // time, for a file that a run remakes in a moment; the rename alone keeps
  // every failed or killed run from leaving less than a whole file.
  if (const int closed = output_system::close_file(fd); closed != 0 && error == 0) {
    error = closed;
    step = OutputStep::kClose;
  }
  if (way != WriteWay::kReplace) return error;
  RenameOutcome outcome = RenameOutcome::kFailed;
  if (error == 0 && kept) {
    step = OutputStep::kReplace;
    error = output_system::rename_over(*output.system, outcome);
    if (outcome == RenameOutcome::kRenamed) return 0;
  }
  // A new file that cannot carry the old one's identity, or a name that
  // only takes new bytes: the old file is written in place.
  if (error == 0 && !kept) {
    error = copy_into_found(output, EPERM, step);
  } else if (error != 0 && copy_after(outcome)) {
    error = copy_into_found(output, error, step);
  }
  if (const int removed = output_system::remove_temporary(*output.system); removed != 0) {
    if (error != 0) {
      output.removal_error = removed;
    } else {
      error = removed;
      step = OutputStep::kRemove;
    }
  }
  return error;
}

int abandon_output(OpenOutput& output) {
  if (output.fd >= 0) static_cast<void>(output_system::close_file(output.fd));
  output.fd = -1;
  const WriteWay way = output.way;
  output.way = WriteWay::kStream;
  return way == WriteWay::kReplace && output.system ? output_system::remove_temporary(*output.system) : 0;
}

namespace {

constexpr std::size_t kRoom = std::size_t{64} << 10;  // the file's buffer

std::string_view failed_step(OutputStep step) {
  switch (step) {
    case OutputStep::kOpen:
      return "cannot open ";
    case OutputStep::kLock:
      return "cannot lock ";
    case OutputStep::kWrite:
      return "cannot write ";
    case OutputStep::kClose:
      return "cannot close ";
    case OutputStep::kRemove:
      return "cannot remove the temporary file of ";
    case OutputStep::kReplace:
      break;
  }
  return "cannot replace ";
}

}  // namespace

OutputFile::OutputFile(std::string_view program, std::string_view name, std::uint64_t size,
                       std::string_view what, std::span<const RunInput> inputs,
                       std::chrono::milliseconds lock_wait)
    : FdOutput(-1, true), program_(program), name_(name), what_(what) {
  // 64 KiB a write rather than the output's own 4 KiB: a report of 10,000
  // rows takes 15 writes, not 232. Without the memory, the own buffer does.
  room_.reset(new (std::nothrow) char[kRoom]);
  if (room_) use_buffer({room_.get(), kRoom});
  // The name less its trailing blanks (npos + 1 is 0: a name of blanks is empty).
  const std::string path(name.substr(0, name.find_last_not_of(' ') + 1));
  waiting_.append(program).append(": ").append(what).append(" ").append(name);
  waiting_.append(" is locked by another program: waiting for it");
  OutputFileOptions options;
  options.lock_wait = lock_wait;
  options.waiting_line = waiting_;
  OutputStep step = OutputStep::kOpen;
  const RunInput* input = nullptr;
  if (const int error = open_output(path.c_str(), size, inputs, options, output_, step, input); error != 0) {
    if (input != nullptr)
      fatal(program_, {"cannot replace ", what_, " ", name_, ": it is the run's ", input->what});
    fatal(program_, {failed_step(step), what_, " ", name_}, error);
  }
  set_fd(output_.fd);
}

OutputFile::~OutputFile() { static_cast<void>(abandon_output(output_)); }

void OutputFile::commit() {
  flush();
  OutputStep step = OutputStep::kClose;
  if (const int error = commit_output(output_, step); error != 0) {
    if (output_.removal_error != 0)
      tell(program_, {failed_step(OutputStep::kRemove), what_, " ", name_}, output_.removal_error);
    fatal(program_, {failed_step(step), what_, " ", name_}, error);
  }
}

void OutputFile::write_failed(int error) { abandon_and_fatal(OutputStep::kWrite, error); }

void OutputFile::abandon_and_fatal(OutputStep step, int error) {
  if (const int removed = abandon_output(output_); removed != 0)
    tell(program_, {failed_step(OutputStep::kRemove), what_, " ", name_}, removed);
  fatal(program_, {failed_step(step), what_, " ", name_}, error);
}

}  // namespace eigspan
