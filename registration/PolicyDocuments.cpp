/*
 * Picks the policy document for a language and hands it out either joined into one string or piece
 * by piece through an EM_STREAMIN callback. The callback's cookie is the stream's own address, so
 * the stream must outlive the streaming.
 */
#include "registration/PolicyDocuments.h"

#include <cstring>

#include "catalog/MessageCatalog.h"

namespace kivra {

const char* const* PolicyPieces(uint16_t languageId) {
    return languageId == 1041 ? kPolicyJapanese : kPolicyEnglish;
}

std::string PolicyDocumentText(const char* const* pieces) {
    std::string text;
    for (; *pieces; ++pieces) {
        text += *pieces;
    }
    return text;
}

PolicyStream PolicyStream::ForCurrentUser() {
    return PolicyStream(PolicyPieces(UserInterfaceLanguage()));
}

int32_t PolicyStream::Read(char* buffer, int32_t size) {
    int32_t handedOver = 0;
    // A negative size counts as no space, so nothing is copied.
    size_t spaceLeft = size > 0 ? size_t(size) : 0;
    while (pieces_[cursor_]) {
        const size_t length = std::strlen(pieces_[cursor_]);
        // Stops at the first piece that does not fit; cursor_ stays on it, so the next call starts
        // with that piece.
        if (length > spaceLeft) {
            break;
        }
        std::memcpy(buffer + handedOver, pieces_[cursor_], length);
        handedOver += int32_t(length);
        spaceLeft -= length;
        ++cursor_;
    }
    return handedOver;
}

uint32_t PolicyStream::Callback(uintptr_t cookie, uint8_t* buffer, int32_t size, int32_t* count) {
    *count = reinterpret_cast<PolicyStream*>(cookie)->Read(reinterpret_cast<char*>(buffer), size);
    return 0;
}

}  // namespace kivra
