// The UPDATE program on Linux: the application object does the rest.
#include <string>
#include <vector>

#include "app/ProgramMain.h"

int main(int argc, char** argv) {
    return kivra::RunProgram(std::vector<std::string>(argv + 1, argv + argc));
}
