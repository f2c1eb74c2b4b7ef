// Fuzz target: the SVD-file reader on any file contents.
//
// Input: the SVD file's contents. The adjustable count n is
// 1 + (last byte mod 8), so that a file ending in a line feed is read for
// n = 3. The contents are read three times:
//   A. by svdread, from a scratch file that it opens by name (default block);
//   B. by svdscan, from memory through a block of 1 to 13 bytes (by the
//      input's size);
//   C. the same as B on a device that fails at an offset taken from a hash
//      of the input;
//   D. as A, with the matrix kept as records.
//
// Invariants:
// - A and B give the same failure flag, message, screen text (A's with the
//   reading line before it), iteration number, dimension and, after a
//   success, bit for bit the same singular values and matrix (after a
//   failure their contents are undefined).
// - A failure leaves exactly one of the reader's messages and the reading
//   line alone on the screen; a success shows the reading and read-ok lines.
// - C gives B's result, or one of the messages of a failed read (read error,
//   singular values, matrix) where B needed the bytes past the failure.
// - D gives A's flag, message, screen text, iteration number, dimension and
//   singular values and, for every dimension from -1 to n + 1, the
//   contributions that scan_row gives on A's matrix.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "svd_support.h"

using eigspan_fuzz::describe;
using eigspan_fuzz::read_svd;
using eigspan_fuzz::SvdRun;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  static const eigspan_fuzz::ScratchFile file("case.svd");
  file.write(bytes);
  const std::string& path = file.path();
  const std::size_t n = size == 0 ? 1 : 1 + data[size - 1] % 8;

  const SvdRun a = read_svd(path, bytes, true, n, eigspan::Channel::kDefaultChunk);
  SvdRun b = read_svd(path, bytes, false, n, 1 + size % 13);
  const std::string reading = "\n - reading file " + path + "...\n";
  const SvdRun d =
      read_svd(path, bytes, true, n, eigspan::Channel::kDefaultChunk, static_cast<std::size_t>(-1), {}, true);
  if (!eigspan_fuzz::same_contributions(a, d))
    eigspan_fuzz::fail("the reading with records kept differs", describe(a) + "\n" + describe(d));
  b.screen.insert(0, reading);
  if (!(a == b))
    eigspan_fuzz::fail("the file and the bytes in memory read differently", describe(a) + "\n" + describe(b));

  if (a.flag == 0) {
    eigspan_fuzz::check(a.screen == reading + " - file " + path + " read ok.\n" && a.message.empty(),
                        "the screen of a success", a.screen);
  } else {
    eigspan_fuzz::check(a.flag == 1, "a failure flag other than 1");
    eigspan_fuzz::check(a.screen == reading, "the screen of a failure", a.screen);
    const std::string known[] = {
        " Error encountered when reading SVD file " + path + ".",
        " Premature end encountered to SVD file " + path + ".",
        " File " + path + " does not appear to be a valid ZELK SVD file.",
        " Cannot read optimisation iteration number from file " + path + ".",
        " Cannot read Marquardt lambda from file " + path + ".",
        " File " + path +
            " cites a non-zero Marquardt lambda. The Marquardt lambda must be set to zero for parameter "
            "identifiability analysis to occur.",
        " Error reading singular values from file " + path + ".",
        " Cannot find eigenvector matrix in file " + path + ": was EIGWRITE set to 1 in ZELK control file?",
        " Error reading eigenvector matrix from file " + path + ".",
    };
    bool found = false;
    for (const std::string& k : known) found = found || a.message == k;
    eigspan_fuzz::check(found, "not one of the reader's messages", a.message);
  }

  SvdRun c = read_svd(path, bytes, false, n, 1 + size % 13, eigspan_fuzz::hash(bytes) % (size + 1));
  c.screen.insert(0, reading);
  if (!(c == b)) {
    const bool failed_read = c.message == " Error encountered when reading SVD file " + path + "." ||
                             c.message == " Error reading singular values from file " + path + "." ||
                             c.message == " Error reading eigenvector matrix from file " + path + ".";
    eigspan_fuzz::check(c.flag == 1 && failed_read && c.screen == reading,
                        "a failing device gave other than the message of a failed read", describe(c));
  }
  return 0;
}
