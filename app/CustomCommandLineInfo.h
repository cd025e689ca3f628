// The command line, read in one place for every front end.
//
// The documented arguments: "b" (start the update at once, batch mode, close afterwards) and "e"
// (the new client completing its self-replacement, then updating), bare or after one "/" or "-",
// case-sensitive. The program's own options begin with "--"; an option it does not know, a file
// name or any other argument is ignored.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kivra {

class CCommandLineInfo {
  public:
    virtual ~CCommandLineInfo() = default;
    // Once per argument (UTF-8), as given. By default: ParseParam with one leading "/" or "-"
    // removed.
    virtual void ParseArgument(std::string_view argument, bool last);
    // Its text without one leading "/" or "-", whether such a prefix was removed, and whether it
    // is the last argument.
    virtual void ParseParam(std::string_view param, bool flag, bool last) = 0;
};

class CCustomCommandLineInfo : public CCommandLineInfo {
  public:
    void ParseArgument(std::string_view argument, bool last) override;
    void ParseParam(std::string_view param, bool flag, bool last) override;

    bool eFlag = false;
    bool bFlag = false;

    bool console = false;             // --console: the terminal, even with a display
    std::optional<std::string> card;  // --card DIR, --card=DIR: the card's root folder
    bool manual = false;              // --manual[=PATH]: the user manual instead of the update
    std::optional<std::string> manualPath;
    bool changeUserInfo = false;  // --change-user-info
    bool noNews = false;          // --no-news: untick "Receive update news"
    bool help = false;            // --help
    bool version = false;         // --version
    // A known option with an unusable value (the first one found); the program then stops with
    // a usage error.
    std::string error;

  private:
    bool cardExpected_ = false;  // the argument after "--card" is its folder, as given
};

// The framework's walk over the arguments (argv without the program name).
void ParseCommandLine(CCommandLineInfo& info, const std::vector<std::string>& arguments);

// The text of --help.
extern const char kCommandLineUsage[];

}  // namespace kivra
