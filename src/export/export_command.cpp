// The run sequence of eigspan-export.
#include "export/export_command.h"

#include <exception>
#include <new>
#include <string>

#include "core/channel.h"
#include "core/matrix_release.h"
#include "core/message.h"
#include "core/run_inputs.h"
#include "export/formats.h"
#include "export/rows.h"
#include "platform/fatal.h"
#include "platform/output_file.h"
#include "platform/process.h"

namespace eigspan {

namespace {

constexpr std::string_view kProgram = "eigspan-export";
constexpr std::string_view kVersion = "eigspan-export 14.02";

// Standard error: a failed write ends the run.
class ErrorOutput final : public FdOutput {
 public:
  ErrorOutput() : FdOutput(platform::standard_error(), false) {}

 private:
  [[noreturn]] void write_failed(int error) override {
    fatal(kProgram, {"cannot write standard error"}, error);
  }
};

void write_usage(Output& out) { out.line("usage: eigspan-export zelkfile outfile.{csv,json,svg,html}"); }

void write_help(Output& out) {
  out.line("usage: eigspan-export zelkfile outfile");
  out.line("");
  out.line("Reads the ZELK control file zelkfile (.zlk added unless it ends so) and the");
  out.line("SVD file of the same name with .svd, and writes for every adjustable parameter");
  out.line("its highest and lowest eigenvector contribution within the solution space and");
  out.line("its identifiability, with the run's singular values, to outfile, in the format");
  out.line("that its ending names (in any case):");
  out.line("");
  out.line("  .csv   a table, one row per parameter");
  out.line("  .json  the run's figures and the same table");
  out.line("  .svg   a chart of the singular values and the identifiability");
  out.line("  .html  a page with the chart, the figures and a table to sort and filter");
  out.line("");
  out.line("  --help     show this text (so do -h and /? alone)");
  out.line("  --version  show the version");
}

int usage_error(Output& errors, std::initializer_list<std::string_view> what) {
  errors.line(what);
  write_usage(errors);
  return 2;
}

// The names that a run is given: the control file's, as the readers take
// it, and the output file's.
struct ExportNames {
  std::string_view control;
  std::string_view output;
};

// The arguments read: returns -1 with `names` set where they give two names
// and no option that ends the run; otherwise writes the help or the version
// to `screen`, or the usage to `errors`, and returns the exit status.
int read_arguments(std::span<const char* const> arguments, Output& screen, Output& errors,
                   ExportNames& names) {
  // Options come before "--"; every other argument is a name as it stands.
  // -h and /? alone ask for the help too, as a Windows user asks for it.
  if (arguments.size() == 1) {
    const std::string_view only(arguments[0]);
    if (only == "-h" || only == "/?") {
      write_help(screen);
      return 0;
    }
  }
  std::string_view given[2];
  std::size_t count = 0;
  bool options_end = false;
  for (const char* argument : arguments) {
    const std::string_view a(argument);
    if (!options_end && a == "--") {
      options_end = true;
      continue;
    }
    if (!options_end && a.size() > 2 && a.substr(0, 2) == "--") {
      if (a == "--help") {
        write_help(screen);
        return 0;
      }
      if (a == "--version") {
        screen.line(kVersion);
        return 0;
      }
      return usage_error(errors, {"eigspan-export: unknown option ", a});
    }
    if (count == 2) return usage_error(errors, {"eigspan-export: more than two names given"});
    given[count++] = a;
  }
  if (count != 2) {
    write_usage(errors);
    return 2;
  }
  names = {given[0], given[1]};
  return -1;
}

// Reads the run's inputs and writes the output file of `names` in
// `format`. Returns 0, or 1 after the readers' message on `screen`; an
// input that changed while it was read, and an output file that cannot be
// written, end the process through `fatal`.
int write_export(const ExportNames& names, const Format& format, Output& screen, const ScanOptions& options) {
  // The names as the readers take them, of any length, shown in full in
  // the messages; the readers' progress lines are not shown.
  const RunInputNames files = run_input_names(names.control);
  MessageBuffer message;
  Channel channel;
  RunInputs inputs;
  RunInputPhase failed = RunInputPhase::kRead;
  QuietOutput quiet;
  const int status = read_run_inputs(files, channel, quiet, options, inputs, message, failed);
  if (status == kFileChanged) {
    // No file of what may be two versions of it.
    const bool control = failed == RunInputPhase::kControlFile;
    fatal(kProgram, {control ? "control file " : "SVD file ", control ? files.control_shown : files.svd_shown,
                     " changed while it was read: run again when it is complete"});
  }
  if (status != 0) {
    writmess(screen, message.view());
    return 1;
  }
  const auto order = static_cast<std::size_t>(inputs.adjustable);

  ExportRun run;
  run.iteration = inputs.svd.iteration;
  run.dimension = inputs.svd.dimension;
  run.singular = {inputs.arrays.singular.get(), order};
  run.matrix = {inputs.arrays.matrix.get(), order * order};
  gather_rows(run, inputs.table, files.control, files.svd, options.threads);
  // The rows hold all that the formats write: a large matrix is given back
  // on many threads before the output is written, not by one at the end.
  run.matrix = {};
  release_matrix({inputs.arrays.matrix.get(), order * order}, options.threads);

  const std::string text = format.writer(run);
  // The output file is never written over one of the inputs.
  const RunInput read[2] = {{inputs.control_identity, "control file"}, {inputs.svd_identity, "SVD file"}};
  OutputFile out(kProgram, names.output, text.size(), "output file", read);
  out.bytes(text);
  out.commit();
  return 0;
}

}  // namespace

int export_run(std::span<const char* const> arguments, Output& screen, Output& errors,
               const ScanOptions& options) {
  ExportNames names;
  if (const int status = read_arguments(arguments, screen, errors, names); status >= 0) return status;
  const Format* format = format_for(names.output);
  if (format == nullptr)
    return usage_error(
        errors, {"eigspan-export: the output name must end in .csv, .json, .svg or .html: ", names.output});
  return write_export(names, *format, screen, options);
}

int export_main(int argc, char** argv) {
  platform::start_process();
  std::set_terminate(terminate_handler<kProgram, ExceptionText::kPlain>);
  try {
    platform::ArgumentStorage storage;
    const std::span<const char* const> arguments = platform::arguments(argc, argv, storage);
    ScreenOutput screen(kProgram);
    ErrorOutput errors;
    return export_run(arguments, screen, errors, machine_scan_options());
  } catch (const std::bad_alloc&) {
    fatal(kProgram, {"out of memory"});
  }
}

}  // namespace eigspan
