// The run sequence.
#include "eigspan/run.h"

#include <exception>
#include <new>
#include <vector>

#include "core/channel.h"
#include "core/matrix_records.h"
#include "core/message.h"
#include "core/run_inputs.h"
#include "eigspan/cmdline.h"
#include "eigspan/report.h"
#include "platform/fatal.h"
#include "platform/process.h"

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

}  // namespace

int run(std::span<const char* const> arguments, Output& screen, const ScanOptions& options) {
  screen.line("");
  screen.line({" EIGSPAN version ", kVersion.substr(0, trimmed_length(kVersion)), ". Brenvale."});

  // The usage text answers a call without arguments and a call for help;
  // after any other command line that does not hold two words, nothing that
  // was asked was done, and the status says so.
  FileNames names;
  const CommandWords words = take_file_names(arguments, names, platform::blank_arguments_quoted());
  if (words != CommandWords::kTwo) {
    write_usage(screen);
    return words == CommandWords::kHelp ? 0 : 1;
  }

  // The run's data; the arrays are released at either exit as they go out
  // of scope.
  const RunInputNames files = run_input_names(names.control, names.svd);
  MessageBuffer message;
  Channel channel;
  RunInputs inputs;
  RunInputPhase failed = RunInputPhase::kRead;
  // Only the contributions are wanted of the matrix: it is read into its
  // candidates for them, not into its own memory.
  MatrixRecords records;
  // The threads of the SVD file's reading end while the report is written,
  // and are waited for when the run returns.
  ReaderHold threads;
  const int status =
      read_run_inputs(files, channel, screen, options, inputs, message, failed, &records, &threads);
  // A file that changed while it was read: no report of what may be two
  // versions of it.
  if (status == kFileChanged) {
    const bool control = failed == RunInputPhase::kControlFile;
    fatal(kEigspanProgram,
          {control ? "control file " : "SVD file ", control ? files.control_shown : files.svd_shown,
           " changed while it was read: run again when it is complete"});
  }
  // A reported failure ends with status 1, so that a script can tell it
  // from success.
  if (status != 0) {
    writmess(screen, message.view());
    return 1;
  }

  // The report is never written over one of the inputs.
  const RunInput read[2] = {{inputs.control_identity, "control file"}, {inputs.svd_identity, "SVD file"}};
  std::vector<Contribution> contributions(static_cast<std::size_t>(inputs.adjustable));
  if (!records.contributions(inputs.svd.dimension, contributions)) fatal(kEigspanProgram, {"out of memory"});
  write_report(names.report, inputs.table, contributions, inputs.svd.iteration, inputs.svd.dimension, screen,
               read);
  return 0;
}

int run_main(int argc, char** argv) {
  platform::start_process();
  platform::hold_own_console();
  std::set_terminate(terminate_handler<kEigspanProgram, ExceptionText::kWithWhat>);
  try {
    platform::ArgumentStorage storage;
    const std::span<const char* const> arguments = platform::arguments(argc, argv, storage);
    ScreenOutput screen(kEigspanProgram);
    const int status = run(arguments, screen, machine_scan_options());
    screen.flush();
    return status;
  } catch (const std::bad_alloc&) {
    fatal(kEigspanProgram, {"out of memory"});
  }
}

}  // namespace eigspan
