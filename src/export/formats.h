// The four formats of eigspan-export, each a writer of the whole file, and
// the table that picks one by the output name's ending.
#pragma once

#include <string>
#include <string_view>

#include "export/rows.h"

namespace eigspan {

std::string csv_text(const ExportRun& run);
std::string json_text(const ExportRun& run);
std::string svg_text(const ExportRun& run);
std::string html_text(const ExportRun& run);

// A format: the ending of the names that ask for it (lower case, its dot
// included) and the writer of its file.
struct Format {
  std::string_view ending;
  std::string (*writer)(const ExportRun& run);
};

// The format whose ending `name` has, in any case; nullptr for none.
const Format* format_for(std::string_view name);

}  // namespace eigspan
