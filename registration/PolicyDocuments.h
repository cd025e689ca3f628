// The two privacy-policy documents the agreement dialog shows, and the stream that hands one to
// a rich-text box the way EM_STREAMIN asks for it.
//
// Each document is RTF (7-bit ASCII, "{\rtf1\ansi\ansicpg1252\deff0\deflang1033\deflangfe1041
// \uc2 ...") held as a list of pieces of at most 341 bytes, closed by nullptr; the document is
// the pieces joined in order.
#pragma once

#include <cstdint>
#include <string>

namespace kivra {

extern const char* const kPolicyEnglish[];
extern const char* const kPolicyJapanese[];

// The document for a user-interface language: Japanese for 1041, English for every other.
const char* const* PolicyPieces(uint16_t languageId);

// The pieces joined: the whole RTF document.
std::string PolicyDocumentText(const char* const* pieces);

// One showing's read of a document. A new stream starts at the first piece, so every showing
// streams the whole document again.
class PolicyStream {
  public:
    explicit PolicyStream(const char* const* pieces) : pieces_(pieces) {}

    // For the showing that starts now, in the user's interface language, asked afresh (the
    // catalogue's start-up language is not used).
    static PolicyStream ForCurrentUser();

    // Copies whole pieces into `buffer` while the next one fits in the space left; a piece
    // never straddles two calls and empty pieces are passed over. Returns the bytes handed
    // over; 0 once the document has been handed over whole.
    int32_t Read(char* buffer, int32_t size);

    // EDITSTREAM's callback: `cookie` is the address of a PolicyStream. Sets `*count` to the
    // bytes handed over and returns 0 (no error).
    static uint32_t Callback(uintptr_t cookie, uint8_t* buffer, int32_t size, int32_t* count);
    uintptr_t Cookie() { return reinterpret_cast<uintptr_t>(this); }

    const char* const* pieces() const { return pieces_; }

  private:
    const char* const* pieces_;
    size_t cursor_ = 0;  // index of the next piece to hand over
};

}  // namespace kivra
