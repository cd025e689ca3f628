#include "app/CustomCommandLineInfo.h"

namespace kivra {

void CCustomCommandLineInfo::ParseParam(std::u16string_view param, bool, bool) {
    if (param == u"b") {
        bFlag = true;
    } else if (param == u"e") {
        eFlag = true;
    }
}

void ParseCommandLine(CCommandLineInfo& info, const std::vector<std::u16string>& arguments) {
    for (size_t i = 0; i < arguments.size(); ++i) {
        std::u16string_view text = arguments[i];
        const bool flag = !text.empty() && (text.front() == u'/' || text.front() == u'-');
        if (flag) {
            text.remove_prefix(1);
        }
        info.ParseParam(text, flag, i + 1 == arguments.size());
    }
}

}  // namespace kivra
