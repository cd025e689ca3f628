// The files the utility keeps on the card for itself. A list entry that names one is refused
// like a path that leaves the card: the walk never writes them, so a failed run cannot leave
// them rewritten by the server's bytes.
#pragma once

#include <string_view>

namespace kivra {

// `fsPath`: a resolved card path ('/' between folders). True for pass.ini, ver.dat, the
// program's own file (UPDATE or UPDATE.exe, and the base name of `programPath`) and its new_ and
// old_ names in the card's root, compared without regard to case as the card's file system
// does; and for a temporary file of the utility's in any folder.
bool IsUtilityFile(std::string_view fsPath, std::string_view programPath);

}  // namespace kivra
