/*
 * Parses the arguments one at a time. ParseCommandLine feeds each one to the custom parser, which
 * handles the "--" options itself and takes the argument after "--card" whole as its folder.
 * Everything else goes to the base parser, which strips one leading "/" or "-" before ParseParam
 * looks for "b" and "e". Only the first problem found is kept in `error`.
 */
#include "app/CustomCommandLineInfo.h"

namespace kivra {

const char kCommandLineUsage[] =
    "Usage: UPDATE [--console] [--card DIR] [--manual[=PATH] | --change-user-info] [--no-news]\n"
    "              [b] [e]\n"
    "Brings the tool's SD card up to date from the update server.\n"
    "\n"
    "  --console           run in the terminal (also when no display is available)\n"
    "  --card DIR          the card's root folder (default: the current directory)\n"
    "  --manual[=PATH]     download the user manual instead of updating; without PATH the\n"
    "                      file name is read from standard input\n"
    "  --change-user-info  register the tool's owner, or change the registered details\n"
    "  --no-news           do not ask for update news\n"
    "  --help              show this help\n"
    "  --version           show the version\n"
    "  b                   batch mode: run the update unattended\n"
    "  e                   complete a pending self-replacement first\n"
    "\n"
    "Exit status: 0 when the task succeeded, 1 otherwise, 2 for a usage error.\n"
    "The server is UPDATE_SERVER_URL when set.\n";

void CCommandLineInfo::ParseArgument(std::string_view argument, bool last) {
    // An empty argument is not a flag and reaches ParseParam empty, where it matches nothing.
    const bool flag = !argument.empty() && (argument.front() == '/' || argument.front() == '-');
    if (flag) {
        argument.remove_prefix(1);
    }
    ParseParam(argument, flag, last);
}

void CCustomCommandLineInfo::ParseArgument(std::string_view argument, bool last) {
    // Keeps only the first message: a later problem never overwrites it, so the earliest one is
    // reported.
    auto fail = [this](const char* text) {
        if (error.empty()) {
            error = text;
        }
    };
    // Example: "--card -x" sets card to "-x", and "-x" is not handed to the base parser.
    if (cardExpected_) {
        // Whatever follows is the folder, a leading "/" or "-" included.
        cardExpected_ = false;
        if (argument.empty()) {
            fail("--card needs a folder");
        } else {
            card = std::string(argument);
        }
        return;
    }
    if (!argument.starts_with("--")) {
        CCommandLineInfo::ParseArgument(argument, last);
        return;
    }
    if (argument == "--console") {
        console = true;
    } else if (argument == "--card") {
        // "--card" as the final argument has nothing to take, so the error is recorded here;
        // cardExpected_ is still set, but no argument follows to clear it.
        if (last) {
            fail("--card needs a folder");
        }
        cardExpected_ = true;
    } else if (argument.starts_with("--card=")) {
        // 7 is the length of "--card=". "--card=" alone stores an empty string and records the
        // error.
        card = std::string(argument.substr(7));
        if (card->empty()) {
            fail("--card needs a folder");
        }
    } else if (argument == "--manual") {
        manual = true;
    } else if (argument.starts_with("--manual=")) {
        manual = true;
        // 9 is the length of "--manual=". The manual flag stays set even when the name is empty.
        manualPath = std::string(argument.substr(9));
        if (manualPath->empty()) {
            fail("--manual= needs a file name");
        }
    } else if (argument == "--change-user-info") {
        changeUserInfo = true;
    } else if (argument == "--no-news") {
        noNews = true;
    } else if (argument == "--help") {
        help = true;
    } else if (argument == "--version") {
        version = true;
    }
    // Any other "--" option is ignored, as every unknown argument is.
}

// Neither the flag nor the position is used, so "b", "/b" and "-b" all set bFlag. "--b" never
// reaches this method, because the "--" branch ignores it.
void CCustomCommandLineInfo::ParseParam(std::string_view param, bool, bool) {
    if (param == "b") {
        bFlag = true;
    } else if (param == "e") {
        eFlag = true;
    }
}

void ParseCommandLine(CCommandLineInfo& info, const std::vector<std::string>& arguments) {
    for (size_t i = 0; i < arguments.size(); ++i) {
        // `last` is true only for the final argument; with three arguments, only at i = 2.
        info.ParseArgument(arguments[i], i + 1 == arguments.size());
    }
}

}  // namespace kivra
