// update-server: the reference update server and its administration commands.
#include "server/ServerCommandLine.h"

#include <iostream>

int main(int argc, char** argv) {
    return kivra::server::RunServerCommandLine(argc, argv, std::cin, std::cout, std::cerr);
}
