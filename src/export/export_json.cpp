// The JSON form of eigspan-export, written by nlohmann's JSON library.
#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>

#include "export_data.h"

namespace eigspan {

namespace {

// A single-precision value as the double that its shortest decimal text
// reads as, so that the file holds that same short text ("0.70710677", not
// the double's "0.7071067690849304"); a value that is not finite, which JSON
// cannot hold, is null.
nlohmann::ordered_json single(float value) {
  if (!std::isfinite(value)) return nullptr;
  char text[64];
  const auto r = std::to_chars(text, text + sizeof text, value);
  double d = 0.0;
  std::from_chars(text, r.ptr, d);
  return d;
}

nlohmann::ordered_json real(double value) {
  if (!std::isfinite(value)) return nullptr;
  return value;
}

}  // namespace

std::string json_text(const ExportRun& run) {
  nlohmann::ordered_json doc;
  doc["control_file"] = run.control_file;
  doc["svd_file"] = run.svd_file;
  doc["iteration"] = run.iteration;
  doc["dimension"] = run.dimension;
  doc["parameter_count"] = run.rows.size();
  doc["invalid_utf8_replaced"] = run.replaced;
  nlohmann::ordered_json values = nlohmann::ordered_json::array();
  for (const float v : run.singular) values.push_back(single(v));
  doc["singular_values"] = std::move(values);
  nlohmann::ordered_json parameters = nlohmann::ordered_json::array();
  for (const ExportRow& row : run.rows) {
    nlohmann::ordered_json p;
    p["parameter"] = row.name;
    p["transform"] = row.log ? "log" : "none";
    p["highest"] = single(row.contribution.highest);
    p["highest_eigenvector"] = row.contribution.highest_eigenvector;
    p["lowest"] = single(row.contribution.lowest);
    p["lowest_eigenvector"] = row.contribution.lowest_eigenvector;
    p["identifiability"] = real(row.identifiability);
    parameters.push_back(std::move(p));
  }
  doc["parameters"] = std::move(parameters);
  // Every text is valid UTF-8 already; replace is the library's safe choice
  // should one not be.
  std::string out = doc.dump(1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  out.push_back('\n');
  return out;
}

}  // namespace eigspan
