// The system's proxy for the update server, asked once at the start of every server task.
#pragma once

#include <string>
#include <string_view>

namespace kivra {

class ProxySources;

// Fills `proxy` and returns true when the system names a proxy for the server base URL;
// otherwise returns false and leaves `proxy` as it was. Shows nothing, reports nothing.
bool DiscoverProxy(std::u16string& proxy);

// The same over given sources and server URL. The sources are asked in a fixed order and the
// first non-empty answer wins: the user's manual proxy; else, when the user asks for automatic
// detection or a configuration script, the proxy that gives for `serverUrl` (detection when
// both are set); then the default configuration; then the registry value.
bool DiscoverProxy(ProxySources& sources, std::u16string_view serverUrl, std::u16string& proxy);

}  // namespace kivra
