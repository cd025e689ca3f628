// The RTF reader and the terminal's rendering of what it read.
#include <cstdint>
#include <string_view>

#include "registration/RtfReader.h"

using namespace kivra;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const RtfDocument document =
        ReadRtf(std::string_view(reinterpret_cast<const char*>(data), size));
    (void)RtfPlainLines(document);
    (void)RtfPlainLines(document, size % 80 + 1);
    return 0;
}
