// The Python module eigspan._eigspan: a run's inputs read by the core's
// readers with no screen output and the interpreter's lock released, handed
// to numpy as the readers' own buffers; the readers' messages as
// exceptions.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "core/channel.h"
#include "core/contribution.h"
#include "core/control_file.h"
#include "core/message.h"
#include "core/run_inputs.h"
#include "core/svd_file.h"
#include "core/text.h"
#include "platform/output.h"

namespace py = pybind11;

namespace eigspan {

namespace {

// One parameter's figures, as the structured array of Run.contributions()
// holds them.
struct ContributionRecord {
  // The brace list in gather_contributions fills the fields in this order and PYBIND11_NUMPY_DTYPE
  // names them again, so a change here has to be made in both. Four 4-byte fields put the double
  // at offset 16 and the record at 24 bytes, with no padding.
  float highest;
  std::int32_t highest_eigenvector;
  float lowest;
  std::int32_t lowest_eigenvector;
  double identifiability;
};

// The text of bytes that need not be UTF-8 (names from the files, messages
// that show them): undecodable bytes become lone surrogates, so that
// os.fsencode gives the bytes back.
py::str decoded(std::string_view bytes) {
  // Needs the interpreter's lock, as it makes a Python object. The byte 0xFF, for example, becomes
  // the lone surrogate U+DCFF instead of an error.
  PyObject* text =
      PyUnicode_DecodeUTF8(bytes.data(), static_cast<Py_ssize_t>(bytes.size()), "surrogateescape");
  if (text == nullptr) throw py::error_already_set();
  // The decoder returns a new reference, which the str takes over; borrowing it instead would leak
  // one reference per call.
  return py::reinterpret_steal<py::str>(text);
}

// Every row's scan and identifiability, in the one pass of scan_rows (a
// large matrix shared among up to `threads` threads, as the report's scan).
void gather_contributions(std::span<const float> matrix, std::size_t n, std::int32_t dimension,
                          unsigned threads, ContributionRecord* records) {
  // No Python object is touched in this function, because read() calls it with the interpreter's
  // lock released. `records` must have room for n entries; with n of 0 nothing is written.
  std::vector<Contribution> scanned(n);
  std::vector<double> sums(n);
  scan_rows(matrix, n, dimension, threads, scanned, {sums, {}, {}});
  for (std::size_t k = 0; k < n; ++k) {
    const Contribution& c = scanned[k];
    // Braces admit no narrowing, so a wider type for one of these values stops the build here
    // rather than silently losing digits.
    records[k] = {c.highest, c.highest_eigenvector, c.lowest, c.lowest_eigenvector, sums[k]};
  }
}

// A numpy array over `data`, which the capsule that becomes its base
// deletes with the last array that uses it.
template <class T>
py::array_t<T> owned_array(std::unique_ptr<T[]> data, std::vector<py::ssize_t> shape, bool writeable) {
  T* raw = data.get();
  // The capsule is made while `data` still owns the buffer, so a failure here frees it once,
  // through `data`. A null pointer is refused by the capsule; an array of length 0 from new[] is
  // not null and passes.
  py::capsule owner(raw, [](void* p) { delete[] static_cast<T*>(p); });
  // From here the capsule alone owns the buffer. Releasing earlier would leak it if the capsule
  // could not be made, and releasing later would have it deleted twice.
  data.release();
  // Giving `owner` as the base makes pybind11 wrap the buffer; without a base it would copy the
  // data. No strides are given, so they follow from the shape in C order.
  py::array_t<T> array(std::move(shape), raw, owner);
  // Clears the flag in the array's own header, through pybind11's internal namespace. A pybind11
  // upgrade should be checked against this line.
  if (!writeable) py::detail::array_proxy(array.ptr())->flags &= ~py::detail::npy_api::NPY_ARRAY_WRITEABLE_;
  return array;
}

// One run as Python sees it.
struct Run {
  std::int32_t iteration = 0;
  std::int32_t dimension = 0;
  // This and the members below are Python objects, so a Run may be made, copied or destroyed only
  // while the interpreter's lock is held.
  py::tuple parameters;
  py::tuple transforms;
  py::array_t<float> singular_values;
  py::array_t<float> eigenvectors;
  py::array_t<ContributionRecord> contributions;
  py::str control_file;
  py::str svd_file;
};

// Null until the module's initialisation sets it, which happens before read() can be called. The
// reference is kept for the life of the process.
PyObject* read_error = nullptr;

[[noreturn]] void raise_file_not_found(const std::string& name) {
  // Called with three arguments, the exception fills its errno, strerror and filename attributes,
  // as one raised by open() does.
  py::object error = py::module_::import("builtins")
                         .attr("FileNotFoundError")(ENOENT, py::str(std::strerror(ENOENT)), decoded(name));
  // Python takes its own references here, so `error` can go as the stack unwinds;
  // error_already_set then carries the pending exception up to pybind11.
  PyErr_SetObject(error.get_type().ptr(), error.ptr());
  throw py::error_already_set();
}

bool missing(const std::string& name) {
  std::error_code error;
  // The link itself is looked at, not its target, so a dangling symbolic link does not count as
  // missing and keeps the reader's own message. Passing `error` makes a failed lookup, such as a
  // denied directory, give another type instead of an exception.
  return std::filesystem::symlink_status(std::filesystem::path(name), error).type() ==
         std::filesystem::file_type::not_found;
}

Run read(const py::object& name, std::optional<std::int64_t> threads) {
  ScanOptions options = machine_scan_options();
  if (threads) {
    if (*threads < 1) throw py::value_error("threads must be at least 1");
    // Clamped before the cast: 5000 becomes 1024, while an unclamped 4294967296 would turn into 0
    // in a 32-bit unsigned.
    options.threads = *threads > 1024 ? 1024U : static_cast<unsigned>(*threads);
  }
  // Takes str, bytes and path objects and raises TypeError for anything else, before a file is
  // touched.
  const py::bytes encoded = py::module_::import("os").attr("fsencode")(name);
  // A copy in C++ memory, so that the part without the lock needs no Python object.
  const std::string given = encoded;
  // A C string ends at its first null byte, so a name with one inside could lead to a different,
  // shorter name; os.fsencode lets such names through.
  if (given.find('\0') != std::string::npos) throw py::value_error("embedded null byte");

  const RunInputNames names = run_input_names(given);
  RunInputs inputs;
  MessageBuffer message;
  RunInputPhase failed = RunInputPhase::kRead;
  int status = 0;
  std::unique_ptr<ContributionRecord[]> records;
  {
    // Declared first in the block, so it is destroyed last: the channel and the output are gone
    // before the lock is taken again. It is also retaken when an exception such as std::bad_alloc
    // leaves the block, before pybind11 translates it.
    py::gil_scoped_release unlocked;
    Channel channel;
    QuietOutput quiet;
    status = read_run_inputs(names, channel, quiet, options, inputs, message, failed);
    if (status == 0) {
      const auto n = static_cast<std::size_t>(inputs.adjustable);
      // The records start uninitialised, which is sound because gather_contributions writes all n
      // of them. They are declared outside the block to outlive it.
      records = std::make_unique_for_overwrite<ContributionRecord[]>(n);
      gather_contributions({inputs.arrays.matrix.get(), n * n}, n, inputs.svd.dimension, options.threads,
                           records.get());
    }
  }
  // Python errors can be raised only now that the lock is held again. The order of the tests
  // matters: memory first, then a missing file, then a changed one, and the reader's message for
  // the rest.
  if (status != 0) {
    if (failed == RunInputPhase::kAllocation) {
      PyErr_SetString(PyExc_MemoryError, "Cannot allocate sufficient memory to continue execution.");
      throw py::error_already_set();
    }
    const std::string& file = failed == RunInputPhase::kControlFile ? names.control : names.svd;
    // Asked only after a failure, so a successful run costs no extra lookup; a file removed in the
    // meantime is reported as not found too.
    if (missing(file)) raise_file_not_found(file);
    if (status == kFileChanged) {
      // eigspan's diagnostic, without its program name.
      const bool control = failed == RunInputPhase::kControlFile;
      std::string text(control ? "control file " : "SVD file ");
      text.append(control ? names.control_shown : names.svd_shown)
          .append(" changed while it was read: run again when it is complete");
      // Given a class and a str, Python builds ReadError(text) itself. The temporary str lives
      // until the call ends, by which time Python holds its own reference.
      PyErr_SetObject(read_error, decoded(text).ptr());
      throw py::error_already_set();
    }
    // The message exactly as eigspan composes it, its leading blank included:
    // the screen's lines before writmess wraps them.
    PyErr_SetObject(read_error, decoded(message.trimmed()).ptr());
    throw py::error_already_set();
  }

  const auto n = static_cast<std::size_t>(inputs.adjustable);
  const auto order = static_cast<py::ssize_t>(n);
  Run run;
  run.iteration = inputs.svd.iteration;
  run.dimension = inputs.svd.dimension;
  // The slots of a new tuple are empty, so the loop below has to find n entries with a code that
  // is not negative.
  py::tuple parameters(n);
  py::tuple transforms(n);
  const py::str log("log");
  const py::str none("none");
  std::size_t k = 0;
  for (std::int32_t i = 0; i < inputs.table.size() && k < n; ++i) {
    const auto entry = static_cast<std::size_t>(i);
    // A skipped entry leaves k alone, which keeps names in step with matrix rows: if entry 1 of
    // three has a negative code, entries 0 and 2 take slots 0 and 1.
    if (inputs.table.code(entry) < 0) continue;
    const std::string_view field = inputs.table.name(entry);
    parameters[k] = decoded(field.substr(0, trimmed_length(field)));
    transforms[k] = inputs.table.code(entry) == kLog ? log : none;
    ++k;
  }
  run.parameters = std::move(parameters);
  run.transforms = std::move(transforms);
  run.singular_values = owned_array(std::move(inputs.arrays.singular), {order}, true);
  // In C order element [k, j] lies at k * n + j, so with n of 3, [1, 2] is the sixth float.
  // Writing to it cannot alter the contributions, which were computed before.
  run.eigenvectors = owned_array(std::move(inputs.arrays.matrix), {order, order}, true);
  // Read-only because each call of contributions() returns this same array, and a change by one
  // user would show for all others.
  run.contributions = owned_array(std::move(records), {order}, false);
  run.control_file = decoded(names.control);
  run.svd_file = decoded(names.svd);
  return run;
}

py::object to_pandas(const Run& run) {
  py::module_ pandas;
  try {
    // Imported at the call, so the module itself loads without pandas.
    pandas = py::module_::import("pandas");
  } catch (py::error_already_set& error) {
    // Covers ModuleNotFoundError as a subclass; an error of another kind from inside pandas goes
    // on unchanged.
    if (!error.matches(PyExc_ImportError)) throw;
    PyErr_SetString(PyExc_ImportError, "Run.to_pandas() needs pandas, which is not installed");
    throw py::error_already_set();
  }
  py::dict columns;
  // The dict keeps insertion order, which becomes the order of the columns, so transform has to go
  // in first.
  columns["transform"] = py::list(run.transforms);
  for (const char* field :
       {"highest", "highest_eigenvector", "lowest", "lowest_eigenvector", "identifiability"})
    columns[field] = run.contributions[field];
  py::object index = pandas.attr("Index")(py::list(run.parameters), py::arg("name") = "parameter");
  // The columns are plain lists and arrays with no index of their own, so the names are matched to
  // rows by position.
  return pandas.attr("DataFrame")(columns, py::arg("index") = index);
}

}  // namespace

}  // namespace eigspan

PYBIND11_MODULE(_eigspan, m) {
  using eigspan::Run;
  m.doc() = "The compiled part of eigspan: see the eigspan package.";
  // Each docstring begins with the signature as Python shows it.
  py::options options;
  // Has to come before the definitions below, and holds only while `options` lives.
  options.disable_function_signatures();
  m.attr("__version__") = EIGSPAN_VERSION;

  // Registers the record's layout with numpy, which has to happen before the first array of
  // records is made, including the empty one in a new Run.
  PYBIND11_NUMPY_DTYPE(eigspan::ContributionRecord, highest, highest_eigenvector, lowest, lowest_eigenvector,
                       identifiability);

  // With ValueError as the base, code that catches ValueError also catches this.
  eigspan::read_error =
      PyErr_NewExceptionWithDoc("eigspan.ReadError",
                                "A control file or SVD file that eigspan refuses.\n\n"
                                "str(error) is the message that eigspan prints for it, on one line\n"
                                "(on one line, without the screen's wrapping), such as\n"
                                "' Premature end encountered to SVD file case1.svd.'.",
                                PyExc_ValueError, nullptr);
  if (eigspan::read_error == nullptr) throw py::error_already_set();
  // The module gets a reference of its own, so deleting the attribute from Python leaves
  // read_error valid.
  m.add_object("ReadError", py::handle(eigspan::read_error));

  // No constructor is bound, so Python code cannot make a Run. The read-only attributes stop
  // rebinding, not writes into the two writeable arrays.
  py::class_<Run>(m, "Run",
                  "One run's figures: the last complete iteration of its SVD file and the\n"
                  "adjustable parameters of its control file. Made by eigspan.read().")
      .def_readonly("iteration", &Run::iteration,
                    "The number of the optimisation iteration used: the last one that the SVD\n"
                    "file records in full (int).")
      .def_readonly("dimension", &Run::dimension,
                    "The solution-space dimension of that iteration, as the SVD file gives it\n"
                    "(int; not checked against the number of parameters).")
      .def_readonly("parameters", &Run::parameters,
                    "The names of the adjustable parameters in control-file order (tuple of\n"
                    "str): lower case, at most 12 characters; bytes that are not UTF-8 are\n"
                    "decoded with surrogateescape, so os.fsencode() gives them back.")
      .def_readonly("transforms", &Run::transforms,
                    "The transformation of each adjustable parameter, 'log' or 'none' (tuple\n"
                    "of str, in the order of parameters).")
      .def_readonly("singular_values", &Run::singular_values,
                    "The n singular values of the iteration, in file order: numpy.ndarray of\n"
                    "shape (n,), dtype float32 (the single precision that the reader stores).")
      .def_readonly("eigenvectors", &Run::eigenvectors,
                    "The n by n eigenvector matrix as the SVD file holds it: numpy.ndarray of\n"
                    "shape (n, n), dtype float32, C order. Axis 0 is the parameter (row k\n"
                    "belongs to parameters[k]), axis 1 the eigenvector: eigenvectors[k, j] is\n"
                    "the component of parameter k in eigenvector j + 1, so eigenvector j + 1\n"
                    "is the column eigenvectors[:, j]. The array is the reader's own buffer,\n"
                    "not a copy; changing it changes neither the file nor contributions().")
      .def_readonly("control_file", &Run::control_file, "The name of the control file read (str).")
      .def_readonly("svd_file", &Run::svd_file, "The name of the SVD file read (str).")
      .def(
          "contributions", [](const Run& run) { return run.contributions; },
          "contributions() -> numpy.ndarray\n\n"
          "The report's figures for each adjustable parameter, in the order of\n"
          "parameters: a read-only numpy structured array of shape (n,) with the\n"
          "fields\n\n"
          "  highest              float32  the highest magnitude of the parameter's\n"
          "                                components in eigenvectors 1 to dimension\n"
          "  highest_eigenvector  int32    the eigenvector that holds it (from 1)\n"
          "  lowest               float32  the lowest such magnitude\n"
          "  lowest_eigenvector   int32    the eigenvector that holds it (from 1)\n"
          "  identifiability      float64  the sum of the squares of those components\n\n"
          "Among equal magnitudes the lowest eigenvector number wins; a row with no\n"
          "component above 0 keeps highest 0.0 and eigenvector 0, one with no\n"
          "component below 1.0E25 keeps lowest 1.0E25 and eigenvector 0, as in the\n"
          "report. Computed once, from the matrix as read.")
      .def("to_pandas", &eigspan::to_pandas,
           "to_pandas() -> pandas.DataFrame\n\n"
           "contributions() as a pandas.DataFrame indexed by parameter name, with the\n"
           "column transform before the five figures. Needs pandas (ImportError\n"
           "without it).")
      .def("__repr__", [](const Run& run) {
        // The repr form quotes the name and escapes lone surrogates, so names that are not UTF-8
        // can still be printed.
        return py::str("<eigspan.Run {!r}: {} parameters, iteration {}, dimension {}>")
            .format(run.svd_file, py::len(run.parameters), run.iteration, run.dimension);
      });

  // A default of None arrives as an empty optional, which leaves the thread count from
  // machine_scan_options in place.
  m.def("read", &eigspan::read, py::arg("name"), py::kw_only(), py::arg("threads") = py::none(),
        "read(name, *, threads=None) -> Run\n\n"
        "Reads the control file and the SVD file of a run, as eigspan does.\n\n"
        "name (str, bytes or os.PathLike) names the control file: with '.zlk' (in\n"
        "any case) or without, as in 'case1' or 'case1.zlk'; the SVD file is the\n"
        "same name with '.svd'. The files are read with the interpreter's lock\n"
        "released, by up to `threads` threads (default: one for each CPU that the\n"
        "process may use; 1 reads on this thread alone). Nothing is printed.\n\n"
        "Raises FileNotFoundError when either file does not exist, ReadError (a\n"
        "ValueError) with eigspan's message for every file that eigspan refuses,\n"
        "and MemoryError when the matrix cannot be allocated.");
}
