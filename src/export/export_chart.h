// The chart that the SVG file is and the HTML page holds.
#pragma once

#include <string>

#include "export_data.h"

namespace eigspan {

// Appends the chart of `run` as an <svg> element (without an XML
// declaration) to `out`.
void append_chart(std::string& out, const ExportRun& run);

// The chart's height in pixels (its width is 960).
double chart_height();

}  // namespace eigspan
