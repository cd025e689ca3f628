// The UPDATE program on Linux. Until the window front end is built, every run uses the terminal.
#include <cstdlib>
#include <string>
#include <vector>

#include "app/ProgramMain.h"

int main(int argc, char** argv) {
    const bool haveDisplay =
        std::getenv("DISPLAY") != nullptr || std::getenv("WAYLAND_DISPLAY") != nullptr;
    return kivra::RunProgram(std::vector<std::string>(argv + 1, argv + argc), haveDisplay);
}
