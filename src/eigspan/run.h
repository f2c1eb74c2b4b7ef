// One run of the program, from the banner to the success or error exit.
#pragma once

#include <span>

#include "core/svd_file.h"
#include "platform/output.h"

namespace eigspan {

// Runs the program on `arguments` (its own name not among them), writing
// every screen text to `screen` and reading the SVD file as `options` say.
// Returns the exit status: 0 after the success exit and after the usage text
// asked for (no arguments, or --help, -h or /? alone), 1 after the usage text
// for any other command line that does not hold two words, and after the
// error exit (a message reported). Failures that the program does not report itself end the
// process through `fatal`.
int run(std::span<const char* const> arguments, Output& screen, const ScanOptions& options);

// The process entry: runs on the process arguments with standard output as
// the screen and a thread for each core, and turns exhausted memory into the
// fatal diagnostic.
int run_main(int argc, char** argv);

}  // namespace eigspan
