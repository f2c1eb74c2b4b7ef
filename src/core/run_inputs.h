// What a run reads before anything is written: the parameter table from the
// control file, the eigenvector matrix and the singular values obtained for
// the adjustable count, and the last complete iteration of the SVD file read
// into them. One entry that every face of the core calls.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/arrays.h"
#include "core/channel.h"
#include "core/control_file.h"
#include "core/svd_file.h"
#include "core/text.h"
#include "platform/input_file.h"
#include "platform/output.h"

namespace eigspan {

// The two input files of a run named by a name of any length: the control
// file is the name with a trailing ".zlk" (in any case) taken off and ".zlk"
// put on, the SVD file the same with ".svd"; each with the display name that
// the messages show (in double quotes when it holds a blank).
struct RunInputNames {
  std::string control;
  std::string svd;
  std::string control_shown;
  std::string svd_shown;
};
RunInputNames run_input_names(std::string_view name);

// The input names of a run whose command line has formed them already as
// fields (`control`, `svd`): each name less its trailing blanks, with the
// display name formed as a field too (cut at the field's width).
RunInputNames run_input_names(const FileName& control, const FileName& svd);

// The run's data, owned by the caller: valid once read_run_inputs succeeds.
// The matrix holds `adjustable` by `adjustable` values (row k, the k-th
// adjustable parameter, at k * adjustable), the singular values
// `adjustable` values.
struct RunInputs {
  ParameterTable table;
  std::int32_t adjustable = 0;
  EigenArrays arrays;
  SvdResult svd;
  // What each file was when it was opened, so that an output file is never
  // written over one of them.
  platform::FileIdentity control_identity{};
  platform::FileIdentity svd_identity{};
};

// The phase in which read_run_inputs failed: kAllocation when the
// parameter table or the arrays could not be obtained.
enum class RunInputPhase { kRead, kControlFile, kAllocation, kSvdFile };

// Reads the control file and the SVD file of `names` through `channel`
// (ctlread, the allocation of the arrays, svdread), the readers' progress
// lines going to `screen` (a QuietOutput shows none). Returns 0 with
// `inputs` filled and `failed` kRead; or returns 1 with the one message in
// `message` and `failed` the phase that composed it; or returns
// kFileChanged (channel.h) with `failed` kControlFile or kSvdFile when that
// file changed while it was read (no message: the caller tells it). What
// was obtained stays in `inputs`, to be released with it. With `records`,
// the matrix is read into them instead (svdread): what needs only the
// contributions reads no more of it. With `hold`, the threads of a
// parallel reading end there (ReaderHold), while the caller goes on.
int read_run_inputs(const RunInputNames& names, Channel& channel, Output& screen, const ScanOptions& options,
                    RunInputs& inputs, MessageBuffer& message, RunInputPhase& failed,
                    MatrixRecords* records = nullptr, ReaderHold* hold = nullptr);

}  // namespace eigspan
