#include "net/ProxyDiscovery.h"

namespace kivra {

// Placeholder until the platform sources are wired in: no proxy, so libcurl's defaults apply.
bool DiscoverProxy(std::u16string&) {
    return false;
}

}  // namespace kivra
