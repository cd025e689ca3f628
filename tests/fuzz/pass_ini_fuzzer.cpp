// pass.ini as the main dialog reads it from the card.
#include <cstdint>
#include <string_view>

#include "card/Credentials.h"
#include "fuzz/FuzzSupport.h"

using namespace kivra;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::EnterScratchCard();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::PutFile("pass.ini", std::string_view(reinterpret_cast<const char*>(data), size));
    const Credentials credentials = ReadCredentialsFile();
    // The limits the dialog's fields rely on.
    if (credentials.serial.size() > 9 || credentials.password.size() > 19) {
        __builtin_trap();
    }
    return 0;
}
