/*
 * Makes the server's base URL and the script URLs built on it.
 */
#include "net/ServerUrl.h"

#include <cstdlib>

#include "platform/Text.h"

#ifndef KIVRA_DEFAULT_SERVER_URL
#define KIVRA_DEFAULT_SERVER_URL "http://127.0.0.1:8470/"
#endif

namespace kivra {

std::u16string ServerBaseUrl() {
    const char* fromEnv = std::getenv("UPDATE_SERVER_URL");
    std::string url = (fromEnv && *fromEnv) ? fromEnv : KIVRA_DEFAULT_SERVER_URL;
    if (url.empty() || url.back() != '/') {
        url.push_back('/');
    }
    return Utf8ToUtf16(url);
}

std::u16string ServerScriptUrl(std::u16string_view scriptPath) {
    return ServerBaseUrl() + std::u16string(scriptPath);
}

}  // namespace kivra
