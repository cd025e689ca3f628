// `UPDATE` on a desktop: the main dialog in a real window (GTK), run by the application object.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kivra {

// Runs the window with the command line's arguments (without the program name) and returns
// the exit status; nothing, with the reason in `why`, when no window can be opened (the caller
// then runs the terminal front end).
std::optional<int> RunWindow(const std::vector<std::string>& arguments, std::string& why);

}  // namespace kivra
