// The system's proxy for the update server, asked once at the start of every server task.
#pragma once

#include <string>

namespace kivra {

// Fills `proxy` and returns true when the system names a proxy for the server base URL;
// otherwise returns false and leaves `proxy` as it was. Shows nothing, reports nothing.
bool DiscoverProxy(std::u16string& proxy);

}  // namespace kivra
