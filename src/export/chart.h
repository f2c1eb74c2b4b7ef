// The chart that the SVG file is and the HTML page holds.
#pragma once

#include <string>

#include "export/rows.h"

namespace eigspan {

// Appends the chart of `run` as an <svg> element (without an XML
// declaration) to `out`: 960 pixels wide, as high as its titles, names and
// legend need.
void append_chart(std::string& out, const ExportRun& run);

}  // namespace eigspan
