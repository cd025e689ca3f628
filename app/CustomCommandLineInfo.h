// The command line: "b" (start the update at once, batch mode, close afterwards) and "e" (the
// new client completing its self-replacement, then updating), bare or after one "/" or "-",
// case-sensitive. Every other argument, a file name included, is ignored.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kivra {

class CCommandLineInfo {
  public:
    virtual ~CCommandLineInfo() = default;
    // Once per argument: its text without one leading "/" or "-", whether such a prefix was
    // removed, and whether it is the last argument.
    virtual void ParseParam(std::u16string_view param, bool flag, bool last) = 0;
};

class CCustomCommandLineInfo : public CCommandLineInfo {
  public:
    void ParseParam(std::u16string_view param, bool flag, bool last) override;

    bool eFlag = false;
    bool bFlag = false;
};

// The framework's walk over the arguments (argv without the program name).
void ParseCommandLine(CCommandLineInfo& info, const std::vector<std::u16string>& arguments);

}  // namespace kivra
