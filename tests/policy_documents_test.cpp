/*
 * Checks the two built-in rich-text policy documents and PolicyStream, which hands a document to a
 * rich-text box piece by piece through a callback. StreamAll plays the box: it calls
 * PolicyStream::Callback with the stream's cookie until a call reports 0 bytes. It also checks
 * each call's bytes against the next whole pieces from stream.pieces(). Other tests cover the
 * choice of language from the environment, empty and oversized pieces, and that each new stream
 * starts at the first piece.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "catalog/MessageCatalog.h"
#include "registration/PolicyDocuments.h"

using namespace kivra;

namespace {

// Piece arrays end with a null pointer, which the count leaves out.
size_t PieceCount(const char* const* pieces) {
    size_t n = 0;
    while (pieces[n]) {
        ++n;
    }
    return n;
}

// Streams a document whole, as a rich-text box would, and checks that every call hands over
// whole pieces only. Returns what arrived.
std::string StreamAll(PolicyStream& stream, int32_t bufferSize) {
    std::string arrived;
    std::vector<uint8_t> buffer(bufferSize);
    const char* const* pieces = stream.pieces();
    size_t nextPiece = 0;
    // The cap of 100000 calls turns a stream that never reports 0 into a test failure instead of a
    // hang.
    for (int calls = 0; calls < 100000; ++calls) {
        int32_t count = -1;
        EXPECT_EQ(PolicyStream::Callback(stream.Cookie(), buffer.data(), bufferSize, &count), 0u);
        if (count == 0) {
            return arrived;
        }
        EXPECT_LE(count, bufferSize);
        // The bytes of one call are exactly the next few pieces.
        std::string expected;
        // Pieces are joined until they cover count bytes; if a call had split a piece, the joined
        // text would differ from the buffer.
        while (pieces[nextPiece] && expected.size() < size_t(count)) {
            expected += pieces[nextPiece++];
        }
        EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer.data()), count), expected);
        arrived.append(reinterpret_cast<char*>(buffer.data()), count);
    }
    ADD_FAILURE() << "the stream never ended";
    return arrived;
}

}  // namespace

// 341 bytes is the largest piece allowed; the streaming tests use buffers of 341 and up, so every
// piece fits.
TEST(PolicyDocuments, BothAreSevenBitRtfInPiecesOfAtMost341Bytes) {
    for (const char* const* pieces : {kPolicyEnglish, kPolicyJapanese}) {
        const std::string document = PolicyDocumentText(pieces);
        SCOPED_TRACE(document.substr(0, 60));
        EXPECT_GT(PieceCount(pieces), 10u);
        for (size_t i = 0; pieces[i]; ++i) {
            EXPECT_LE(std::string(pieces[i]).size(), 341u) << "piece " << i;
        }
        // Every byte must be below 0x80, so any non-ASCII text has to appear as RTF escapes.
        for (unsigned char c : document) {
            ASSERT_LT(c, 0x80);
        }
        EXPECT_TRUE(document.starts_with("{\\rtf1"));
        for (const char* word :
             {"\\ansi", "\\ansicpg1252", "\\deff0", "\\deflang1033", "\\deflangfe1041", "\\uc2"}) {
            EXPECT_NE(document.find(word), std::string::npos) << word;
        }
    }
    EXPECT_NE(PolicyDocumentText(kPolicyJapanese).find("\\fcharset128"), std::string::npos);
}

TEST(PolicyDocuments, LanguageIsAskedAfreshAtEveryShowing) {
    // Only 1041 selects Japanese; every other id, 0 included, falls back to English.
    EXPECT_EQ(PolicyPieces(1041), kPolicyJapanese);
    for (uint16_t other : {1033, 2057, 2052, 0}) {
        EXPECT_EQ(PolicyPieces(other), kPolicyEnglish) << other;
    }

    // The catalogue's start-up language does not decide; the user's language now does.
    MessageCatalog::SelectLanguage(1033);
    // LC_MESSAGES is unset so LC_ALL alone decides; each time the catalogue is set to the other
    // language to show it is not consulted.
    unsetenv("LC_MESSAGES");
    setenv("LC_ALL", "ja_JP.UTF-8", 1);
    EXPECT_EQ(PolicyStream::ForCurrentUser().pieces(), kPolicyJapanese);
    MessageCatalog::SelectLanguage(1041);
    setenv("LC_ALL", "en_GB.UTF-8", 1);
    EXPECT_EQ(PolicyStream::ForCurrentUser().pieces(), kPolicyEnglish);
}

TEST(PolicyStream, HandsOverTheWholeDocumentInWholePieces) {
    for (const char* const* pieces : {kPolicyEnglish, kPolicyJapanese}) {
        const std::string document = PolicyDocumentText(pieces);
        // 341 is exactly the longest piece, 342 is one more, and 1 << 20 holds the whole document
        // in one call.
        for (int32_t bufferSize : {341, 342, 700, 4096, 1 << 20}) {
            PolicyStream stream(pieces);
            EXPECT_EQ(StreamAll(stream, bufferSize), document) << "buffer " << bufferSize;
        }
    }
}

TEST(PolicyStream, EmptyPiecesAndAPieceTooLongForTheBuffer) {
    const char* const pieces[] = {"{\\rtf1 ", "", "abc", "", "defgh", "}", nullptr};
    PolicyStream stream(pieces);
    // With 8 bytes, the first call takes "{\rtf1 " (7 bytes), the second "abc" and "defgh"
    // (exactly 8), and the third "}"; the empty pieces in between neither end the stream nor add
    // bytes.
    EXPECT_EQ(StreamAll(stream, 8), "{\\rtf1 abcdefgh}");
    // Once at the end, every further call hands over nothing.
    char buffer[8];
    EXPECT_EQ(stream.Read(buffer, 8), 0);

    // A piece longer than the whole buffer ends the stream there.
    const char* const tooLong[] = {"ab", "0123456789", "cd", nullptr};
    PolicyStream early(tooLong);
    // "ab" fits, but "0123456789" has 10 bytes and can never fit in 8, so the stream stops after 2
    // bytes and "cd" is never handed over.
    EXPECT_EQ(early.Read(buffer, 8), 2);
    EXPECT_EQ(early.Read(buffer, 8), 0);
}

TEST(PolicyStream, ASecondShowingStartsFromTheFirstPiece) {
    PolicyStream first(kPolicyJapanese);
    char buffer[4096];
    ASSERT_GT(first.Read(buffer, sizeof buffer), 0);
    // A new PolicyStream over the same pieces keeps its own position, apart from the first
    // stream's.
    PolicyStream second(kPolicyJapanese);
    const int32_t count = second.Read(buffer, sizeof buffer);
    EXPECT_TRUE(std::string(buffer, count).starts_with("{\\rtf1"));
}
