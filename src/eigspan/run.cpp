// The run sequence.
#include "run.h"

#include <exception>
#include <new>

#include "arrays.h"
#include "channel.h"
#include "cmdline.h"
#include "control_file.h"
#include "fatal.h"
#include "message.h"
#include "process.h"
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
  MessageBuffer message;
  Channel channel;
  ParameterTable table;
  std::int32_t n = 0;
  SvdResult svd;

  // A reported failure ends with status 1, so that a script can tell it
  // from success.
  auto error_exit = [&] {
    writmess(screen, message.view());
    return 1;
  };

  // A file that changed while it was read: no report of what may be two
  // versions of it.
  auto changed_exit = [&](std::string_view what, const FileName& name) {
    const FileName display = display_name(name);
    fatal(kEigspanProgram,
          {what, " ", display.trimmed(), " changed while it was read: run again when it is complete"});
  };
  // The report is never written over one of them.
  RunInput inputs[2] = {{{}, "control file"}, {{}, "SVD file"}};

  int status = ctlread(names.control, channel, screen, table, n, message);
  if (status == kFileChanged) changed_exit("control file", names.control);
  if (status != 0) return error_exit();
  inputs[0].identity = channel.opened_state().identity;

  const auto order = static_cast<std::size_t>(n);
  const EigenArrays arrays = obtain_eigen_arrays(order);
  if (!arrays.obtained()) {
    compose(message, kAllocationMessage);
    return error_exit();
  }

  status = svdread(names.svd, channel, screen, {arrays.singular.get(), order},
                   {arrays.matrix.get(), order * order}, svd, message, options);
  if (status == kFileChanged) changed_exit("SVD file", names.svd);
  if (status != 0) return error_exit();
  inputs[1].identity = channel.opened_state().identity;

  write_report(names.report, table, {arrays.matrix.get(), order * order}, n, svd.iteration, svd.dimension,
               options.threads, screen, inputs);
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
