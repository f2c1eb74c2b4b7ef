// The run sequence of eigspan-export.
#include "export_run.h"

#include <exception>
#include <new>
#include <string>

#include "channel.h"
#include "export_data.h"
#include "fatal.h"
#include "message.h"
#include "output_file.h"
#include "process.h"
#include "run_inputs.h"

namespace eigspan {

namespace {

// Carries one export from the command line to the finished file. export_main prepares the process
// and passes the streams and arguments to export_run, which checks the arguments, reads both
// inputs, gathers the rows, builds the whole text in memory and only then opens the output file.
// The result is 0 for success, help or version, 1 when the inputs cannot be read and 2 for wrong
// usage; fatal ends the run without returning.
constexpr std::string_view kProgram = "eigspan-export";
// Printed whole by --version. The program's name is spelled out again here and in the usage
// messages, so a change to kProgram does not reach them.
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

// Only the text is folded to lower case, and only A to Z, so the ending must be given in lower
// case: "RUN.CSV" matches ".csv".
bool ends_with(std::string_view text, std::string_view ending) {
  // Without this test the subtraction below would wrap around for a short name and substr would
  // throw.
  if (text.size() < ending.size()) return false;
  const std::string_view tail = text.substr(text.size() - ending.size());
  for (std::size_t i = 0; i < ending.size(); ++i) {
    char c = tail[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != ending[i]) return false;
  }
  return true;
}

int usage_error(Output& errors, std::initializer_list<std::string_view> what) {
  errors.line(what);
  write_usage(errors);
  return 2;
}

}  // namespace

ExportFormat export_format(std::string_view name) {
  if (ends_with(name, ".csv")) return ExportFormat::kCsv;
  if (ends_with(name, ".json")) return ExportFormat::kJson;
  if (ends_with(name, ".svg")) return ExportFormat::kSvg;
  if (ends_with(name, ".html")) return ExportFormat::kHtml;
  return ExportFormat::kUnknown;
}

int export_run(std::span<const char* const> arguments, Output& screen, Output& errors,
               const ScanOptions& options) {
  // Options come before "--"; every other argument is a name as it stands.
  // -h and /? alone ask for the help too, as a Windows user asks for it.
  if (arguments.size() == 1) {
    // Tested before the loop, which would take -h for a name and end with the usage line.
    const std::string_view only(arguments[0]);
    if (only == "-h" || only == "/?") {
      write_help(screen);
      return 0;
    }
  }
  std::string_view names[2];
  std::size_t count = 0;
  bool options_end = false;
  for (const char* argument : arguments) {
    const std::string_view a(argument);
    if (!options_end && a == "--") {
      options_end = true;
      continue;
    }
    // A single dash does not make an option. After "--" even an option's text is a name: "--
    // --help out.csv" gives the names --help and out.csv.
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
    // Tested before the store, which keeps count within the two elements of names.
    if (count == 2) return usage_error(errors, {"eigspan-export: more than two names given"});
    names[count++] = a;
  }
  if (count != 2) {
    write_usage(errors);
    return 2;
  }
  // Settled before anything is read, so a wrong ending fails at once.
  const ExportFormat format = export_format(names[1]);
  if (format == ExportFormat::kUnknown)
    return usage_error(
        errors, {"eigspan-export: the output name must end in .csv, .json, .svg or .html: ", names[1]});

  // The names as the readers take them, of any length, shown in full in
  // the messages; the readers' progress lines are not shown.
  const RunInputNames files = run_input_names(names[0]);
  MessageBuffer message;
  Channel channel;
  RunInputs inputs;
  RunInputPhase failed = RunInputPhase::kRead;
  QuietOutput quiet;
  const int status = read_run_inputs(files, channel, quiet, options, inputs, message, failed);
  // Must come before the general test below, which would report the change as an ordinary read
  // error.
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
  // The matrix is square, with one side for the adjustable parameters: 300 of them make 90,000
  // values. The product is formed in size_t because order already has that type.
  run.matrix = {inputs.arrays.matrix.get(), order * order};
  gather_rows(run, inputs.table, files.control, files.svd, options.threads);

  std::string text;
  switch (format) {
    case ExportFormat::kCsv:
      text = csv_text(run);
      break;
    case ExportFormat::kJson:
      text = json_text(run);
      break;
    case ExportFormat::kSvg:
      text = svg_text(run);
      break;
    case ExportFormat::kHtml:
      text = html_text(run);
      break;
    // Turned away before the inputs were read; the case only completes the switch.
    case ExportFormat::kUnknown:
      break;
  }
  // The output file is never written over one of the inputs.
  const RunInput read[2] = {{inputs.control_identity, "control file"}, {inputs.svd_identity, "SVD file"}};
  // Opened only now that the text is complete, so a failure while reading or building happens
  // before the output is touched.
  OutputFile out(kProgram, names[1], text.size(), "output file", read);
  out.bytes(text);
  out.commit();
  return 0;
}

int export_main(int argc, char** argv) {
  platform::start_process();
  std::set_terminate(terminate_handler<kProgram, ExceptionText::kPlain>);
  try {
    // Handed to arguments() and kept in scope for as long as the span is in use.
    platform::ArgumentStorage storage;
    const std::span<const char* const> arguments = platform::arguments(argc, argv, storage);
    ScreenOutput screen(kProgram);
    ErrorOutput errors;
    return export_run(arguments, screen, errors, machine_scan_options());
  } catch (const std::bad_alloc&) {
    // Other exceptions are not caught here; one that nothing further up catches reaches the
    // terminate handler set above.
    fatal(kProgram, {"out of memory"});
  }
}

}  // namespace eigspan
