// The update server's base URL: UPDATE_SERVER_URL from the environment when set, else the
// default fixed at build time. Always ends in "/", so script paths are appended directly.
#pragma once

#include <string>
#include <string_view>

namespace kivra {

std::u16string ServerBaseUrl();
std::u16string ServerScriptUrl(std::u16string_view scriptPath);  // e.g. u"script/update.php"

}  // namespace kivra
