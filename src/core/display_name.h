// The display name that every screen text shows for a file.
#pragma once

#include <string>
#include <string_view>

#include "core/text.h"

namespace eigspan {

// The display name of `file_name` (addquote), as every screen text shows a
// file once its trailing blanks are left off.
FileName display_name(const FileName& file_name);

// The display name of a name of any length, in full: the name less its
// trailing blanks, between double quotes when it holds a blank.
std::string display_name(std::string_view file_name);

}  // namespace eigspan
