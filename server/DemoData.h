// A small repository for trying the utility end to end: a few folders and files of varied sizes,
// a Reports tree with the report stylesheet and a copy of it in a subfolder, a manifest and a
// one-page user manual. Files that already exist are left as they are.
#pragma once

#include "server/DataLayout.h"

#include <string>

namespace kivra::server {

bool WriteDemoData(const DataLayout& layout, std::string* error);

// A valid one-page PDF showing `title`, built by hand (cross-reference offsets included).
std::string MakeSimplePdf(const std::string& title);

}  // namespace kivra::server
