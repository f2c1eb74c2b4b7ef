// The inputs of a run, read in the run's fixed order.
#include "core/run_inputs.h"

#include "core/compose.h"
#include "core/display_name.h"

namespace eigspan {

namespace {

// Forms the names of a run's two input files, then reads both through one channel into the
// caller's inputs. The control file goes first, because its adjustable count sizes the arrays that
// the SVD reader fills. The failure phase is set ahead of each read, so an early return already
// carries it.
bool ends_with_zlk(std::string_view name) {
  // On a shorter name the subtraction below would wrap around and substr would throw.
  if (name.size() < 4) return false;
  const std::string_view tail = name.substr(name.size() - 4);
  constexpr std::string_view kZlk = ".zlk";
  for (std::size_t i = 0; i < 4; ++i) {
    char c = tail[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kZlk[i]) return false;
  }
  return true;
}

}  // namespace

RunInputNames run_input_names(std::string_view name) {
  std::string_view base = name;
  // "case.ZLK" and "case" both give "case.zlk" and "case.svd"; only one ending comes off, so
  // "a.zlk.zlk" gives "a.zlk.svd".
  if (ends_with_zlk(base)) base.remove_suffix(4);
  RunInputNames names;
  names.control.assign(base).append(".zlk");
  names.svd.assign(base).append(".svd");
  names.control_shown = display_name(std::string_view{names.control});
  names.svd_shown = display_name(std::string_view{names.svd});
  return names;
}

RunInputNames run_input_names(const FileName& control, const FileName& svd) {
  RunInputNames names;
  names.control.assign(control.trimmed());
  names.svd.assign(svd.trimmed());
  names.control_shown.assign(display_name(control).trimmed());
  names.svd_shown.assign(display_name(svd).trimmed());
  return names;
}

int read_run_inputs(const RunInputNames& names, Channel& channel, Output& screen, const ScanOptions& options,
                    RunInputs& inputs, MessageBuffer& message, RunInputPhase& failed, MatrixRecords* records,
                    ReaderHold* hold) {
  failed = RunInputPhase::kControlFile;
  const int control_status =
      ctlread(names.control, names.control_shown, channel, screen, inputs.table, inputs.adjustable, message);
  // Tested ahead of the other failures, since this status comes without a message to compare.
  if (control_status == kFileChanged) return kFileChanged;
  if (control_status != 0) {
    // The one message that names no file: the parameter table could not be
    // obtained.
    if (message.trimmed() == kAllocationMessage) failed = RunInputPhase::kAllocation;
    return 1;
  }
  inputs.control_identity = channel.opened_state().identity;
  // Widened before it is squared below: 50000 parameters make 2500000000 values, too many for 32
  // signed bits.
  const auto order = static_cast<std::size_t>(inputs.adjustable);
  inputs.arrays = obtain_eigen_arrays(order);
  if (!inputs.arrays.obtained()) {
    failed = RunInputPhase::kAllocation;
    compose(message, kAllocationMessage);
    return 1;
  }
  failed = RunInputPhase::kSvdFile;
  const int svd_status =
      svdread(names.svd, names.svd_shown, channel, screen, {inputs.arrays.singular.get(), order},
              {inputs.arrays.matrix.get(), order * order}, inputs.svd, message, options, records, hold);
  // Passed on unchanged, so that kFileChanged stays distinct from a failure with a message.
  if (svd_status != 0) return svd_status;
  inputs.svd_identity = channel.opened_state().identity;
  failed = RunInputPhase::kRead;
  return 0;
}

}  // namespace eigspan
