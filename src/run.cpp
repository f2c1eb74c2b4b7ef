// The run sequence.
#include "run.h"

#include <unistd.h>

#include <csignal>
#include <limits>
#include <memory>
#include <new>

#include "channel.h"
#include "cmdline.h"
#include "control_file.h"
#include "fatal.h"
#include "message.h"
#include "report.h"
#include "svd_file.h"

namespace eigspan {

namespace {

constexpr std::string_view kVersion = "14.02       ";

void write_usage(Output& screen) {
  screen.line("");
  screen.line(" EIGSPAN is run using the command:");
  screen.line("");
  screen.line("     EIGSPAN zelkfile outfile");
  screen.line("");
  screen.line(" where");
  screen.line("");
  screen.line("     zelkfile is the name of a ZELK control file, and");
  screen.line("     outfile  contains a table of parameter identifiability information.");
}

// Obtains `count` floats without touching them; null when they cannot be
// obtained.
std::unique_ptr<float[]> obtain_floats(std::size_t count) {
  return std::unique_ptr<float[]>(new (std::nothrow) float[count]);
}

}  // namespace

int run(std::span<const char* const> arguments, Output& screen) {
  screen.line("");
  screen.line(" EIGSPAN version " + std::string(kVersion.substr(0, trimmed_length(kVersion))) +
              ". Brenvale.");

  FileNames names;
  if (!take_file_names(arguments, names)) {
    write_usage(screen);
    return 0;
  }

  // The run's data; the arrays are released at either exit as they go out
  // of scope.
  MessageBuffer message;
  Channel channel;
  ParameterTable table;
  std::int32_t n = 0;
  std::unique_ptr<float[]> matrix;
  std::unique_ptr<float[]> singular;
  SvdResult svd;

  // A reported failure ends with status 1, so that a script can tell it
  // from success.
  auto error_exit = [&] {
    writmess(screen, message.view());
    return 1;
  };

  if (ctlread(names.control, channel, screen, table, n, message) != 0) return error_exit();

  // n is at most 2^31 - 1, so the n * n floats (under 2^64 bytes) are countable in a 64-bit size;
  // where a narrower size cannot count them, they cannot be obtained either.
  const auto order = static_cast<std::size_t>(n);
  const bool countable =
      order == 0 || order <= std::numeric_limits<std::size_t>::max() / sizeof(float) / order;
  matrix = countable ? obtain_floats(order * order) : nullptr;
  singular = obtain_floats(order);
  if (!matrix || !singular) {
    compose(message, kAllocationMessage);
    return error_exit();
  }

  if (svdread(names.svd, channel, screen, {singular.get(), order}, {matrix.get(), order * order}, svd,
              message) != 0)
    return error_exit();

  write_report(names.report, table, {matrix.get(), order * order}, n, svd.iteration, svd.dimension, screen);
  return 0;
}

int run_main(int argc, const char* const* argv) {
  // A reader that closes standard output early makes the next write fail
  // (and so end the run with the diagnostic) instead of killing the process
  // without a word.
  std::signal(SIGPIPE, SIG_IGN);
  try {
    FdOutput screen(STDOUT_FILENO, "standard output");
    const int status = run({argv + 1, argc > 0 ? static_cast<std::size_t>(argc - 1) : 0}, screen);
    screen.flush();
    return status;
  } catch (const std::bad_alloc&) {
    fatal("out of memory");
  }
}

}  // namespace eigspan
