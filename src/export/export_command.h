// The command eigspan-export: its arguments, the readers, and the output file
// in the format that its name asks for.
#pragma once

#include <span>
#include <string_view>

#include "core/svd_file.h"
#include "platform/output.h"

namespace eigspan {

// Runs eigspan-export on `arguments` (its own name not among them): the
// help and the version on `screen`, the usage on `errors`; the readers'
// message on `screen` after a failure. Returns the exit status: 0 after
// success, the help or the version, 1 after a reported failure, 2 after a
// usage error. Failures that it does not report itself end the process
// through `fatal`.
int export_run(std::span<const char* const> arguments, Output& screen, Output& errors,
               const ScanOptions& options);

// The process entry, with standard output and standard error.
int export_main(int argc, char** argv);

}  // namespace eigspan
