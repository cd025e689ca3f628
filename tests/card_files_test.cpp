#include "card/AtomicFileWriter.h"
#include "card/BackgroundDigest.h"
#include "card/CardFiles.h"
#include "card/Credentials.h"
#include "card/DigestAhead.h"
#include "card/TemporaryFileAhead.h"
#include "card/TemporaryFiles.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/stat.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/TempCard.h"

namespace kivra {
namespace {

namespace fs = std::filesystem;
using test::TempCard;

std::string Hex(const uint8_t digest[16]) {
    std::string text;
    char pair[3];
    for (int i = 0; i < 16; ++i) {
        std::snprintf(pair, sizeof pair, "%02x", digest[i]);
        text += pair;
    }
    return text;
}

std::set<std::string> Entries(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

TEST(ComputeFileDigestTest, KnownDigests) {
    TempCard card;
    card.Write("empty", "");
    card.Write("abc", "abc");
    uint8_t digest[16];
    ASSERT_TRUE(ComputeFileDigest("empty", digest));
    EXPECT_EQ(Hex(digest), "d41d8cd98f00b204e9800998ecf8427e");
    ASSERT_TRUE(ComputeFileDigest("abc", digest));
    EXPECT_EQ(Hex(digest), "900150983cd24fb0d6963f7d28e17f72");
}

TEST(ComputeFileDigestTest, FileOverSeveralBlocksMatchesOneShotDigest) {
    TempCard card;
    std::string contents(3 * 1024 * 1024 + 77, '\0');
    for (size_t i = 0; i < contents.size(); ++i) {
        contents[i] = static_cast<char>((i * 7 + i / 4093) & 0xFF);
    }
    card.Write("big.bin", contents);

    uint8_t expected[16];
    unsigned int length = 0;
    ASSERT_EQ(EVP_Digest(contents.data(), contents.size(), expected, &length, EVP_md5(), nullptr),
              1);
    uint8_t digest[16];
    ASSERT_TRUE(ComputeFileDigest("big.bin", digest));
    EXPECT_EQ(Hex(digest), Hex(expected));
}

TEST(ComputeFileDigestTest, MissingFileOrFolderFails) {
    TempCard card;
    fs::create_directory("folder");
    uint8_t digest[16];
    EXPECT_FALSE(ComputeFileDigest("missing.dat", digest));
    EXPECT_FALSE(ComputeFileDigest("folder", digest));
}

TEST(ResolveCardPathTest, PathTable) {
    TempCard card;
    struct Case {
        std::string listPath;
        bool accepted;
        std::string fsPath;
    };
    const Case cases[] = {
        {"a\\b.dat", true, "a/b.dat"},
        {"top.dat", true, "top.dat"},
        {"a/b\\c.dat", true, "a/b/c.dat"},
        {"a\\..x\\b", true, "a/..x/b"},
        {"\\x", false, ""},
        {"/x", false, ""},
        {"C:\\x", false, ""},
        {"c:x", false, ""},
        {"..\\x", false, ""},
        {"..", false, ""},
        {"a\\..\\b", false, ""},
        {"a\\..", false, ""},
        {"a\\\\b", true, "a/b"},
        {"a\\/\\\\b\\\\c.dat", true, "a/b/c.dat"},
        {"\\\\a\\b", false, ""},
        {"C:\\\\x", false, ""},
        {"a\\\\..\\\\..\\b", false, ""},
        {"a\\", false, ""},
        {"a\\\\", false, ""},
        {"", false, ""},
        {std::string("a\0b", 3), false, ""},
    };
    for (const Case& c : cases) {
        std::string fsPath = "unchanged";
        EXPECT_EQ(ResolveCardPath(c.listPath, fsPath), c.accepted) << c.listPath;
        EXPECT_EQ(fsPath, c.accepted ? c.fsPath : "unchanged") << c.listPath;
    }
}

TEST(ResolveCardPathTest, SymbolicLinks) {
    TempCard card;
    TempCard outside;  // another folder, outside the first card
    fs::current_path(card.root());
    fs::create_directory("inside");
    fs::create_directory_symlink(outside.root(), "out");
    fs::create_directory_symlink("inside", "alias");
    fs::create_directory_symlink(card.root() / "inside", "absoluteAlias");
    fs::create_symlink(outside.root() / "file.dat", "outFile.dat");
    fs::create_symlink("nowhere/file.dat", "dangling.dat");
    fs::create_directory_symlink("../..", "inside/up");
    fs::create_directory_symlink("..", "inside/root");

    struct Case {
        const char* listPath;
        bool accepted;
    };
    const Case cases[] = {
        {"out\\x.dat", false},
        {"out", false},
        {"outFile.dat", false},
        {"dangling.dat", false},
        {"inside\\up\\x.dat", false},
        {"inside\\root\\x.dat", true},
        {"alias\\x.dat", true},
        {"absoluteAlias\\x", true},
        {"alias\\new\\deeper\\x.dat", true},
        {"inside\\x.dat", true},
    };
    for (const Case& c : cases) {
        std::string fsPath;
        EXPECT_EQ(ResolveCardPath(c.listPath, fsPath), c.accepted) << c.listPath;
    }
}

TEST(MakeParentDirectoriesTest, CreatesEveryFolderButNotTheFile) {
    TempCard card;
    ASSERT_TRUE(MakeParentDirectories("a\\b/c\\file.dat"));
    EXPECT_TRUE(fs::is_directory("a/b/c"));
    EXPECT_FALSE(fs::exists("a/b/c/file.dat"));
    EXPECT_TRUE(MakeParentDirectories("a\\b\\other.dat"));  // existing folders are fine
    EXPECT_TRUE(MakeParentDirectories("plain.dat"));
}

TEST(MakeParentDirectoriesTest, FileInTheWayFails) {
    TempCard card;
    card.Write("a", "a file, not a folder");
    EXPECT_FALSE(MakeParentDirectories("a\\b\\c.dat"));
    EXPECT_EQ(card.Read("a"), "a file, not a folder");
}

TEST(AtomicFileWriterTest, CommitReplacesTargetAndLeavesNoTemporaryFile) {
    TempCard card;
    card.Write("dir/target.dat", "old contents");
    AtomicFileWriter writer;
    ASSERT_TRUE(writer.Open("dir/target.dat"));
    ASSERT_TRUE(writer.Write("new ", 4));
    ASSERT_TRUE(writer.Write("contents\0x", 10));
    EXPECT_EQ(card.Read("dir/target.dat"), "old contents");  // nothing visible before commit
    EXPECT_EQ(writer.bytesWritten(), 14u);
    ASSERT_TRUE(writer.Commit());
    EXPECT_FALSE(writer.isOpen());
    EXPECT_EQ(card.Read("dir/target.dat"), std::string("new contents\0x", 14));
    EXPECT_EQ(Entries("dir"), std::set<std::string>{"target.dat"});
    EXPECT_EQ(fs::status("dir/target.dat").permissions() & fs::perms::owner_read,
              fs::perms::owner_read);
    EXPECT_FALSE(writer.Commit());  // nothing left to commit
}

TEST(AtomicFileWriterTest, AbandonOrDestructionKeepsOldContents) {
    TempCard card;
    card.Write("target.dat", "old");
    {
        AtomicFileWriter writer;
        ASSERT_TRUE(writer.Open("target.dat"));
        ASSERT_TRUE(writer.Write("new", 3));
        writer.Abandon();
        EXPECT_FALSE(writer.isOpen());
        EXPECT_FALSE(writer.Write("x", 1));
    }
    {
        AtomicFileWriter writer;
        ASSERT_TRUE(writer.Open("target.dat"));
        ASSERT_TRUE(writer.Write("new", 3));
    }
    EXPECT_EQ(card.Read("target.dat"), "old");
    EXPECT_EQ(Entries("."), std::set<std::string>{"target.dat"});
}

// A download's writer: the temporary file waits in the card's root until its target, whose
// folder is made only then, is named; the digest is of exactly the bytes written.
TEST(AtomicFileWriterTest, TemporaryInTheCardRootWithDigestCommitsToATargetNamedLast) {
    TempCard card;
    AtomicFileWriter writer(AtomicFileWriter::Options{
        .temporaryInCardRoot = true, .syncOnlyReplacements = true, .digest = true});
    ASSERT_TRUE(writer.OpenInCardRoot());
    ASSERT_TRUE(writer.Write("a", 1));
    ASSERT_TRUE(writer.Write("bc", 2));
    const auto root = Entries(".");
    ASSERT_EQ(root.size(), 1u);
    EXPECT_TRUE(root.begin()->starts_with(".~")) << *root.begin();
    EXPECT_FALSE(writer.Commit()) << "no target named: nothing is put anywhere";
    EXPECT_TRUE(Entries(".").empty());

    ASSERT_TRUE(writer.OpenInCardRoot());
    ASSERT_TRUE(writer.Write("abc", 3));
    fs::create_directory("sub");
    ASSERT_TRUE(writer.Commit("sub/x.dat"));
    EXPECT_EQ(card.Read("sub/x.dat"), "abc");
    EXPECT_EQ(Entries("."), std::set<std::string>{"sub"});
    uint8_t digest[16];
    writer.Digest(digest);
    EXPECT_EQ(Hex(digest), "900150983cd24fb0d6963f7d28e17f72");

    AtomicFileWriter plain;
    EXPECT_FALSE(plain.OpenInCardRoot()) << "only a writer made for it";
}

TEST(AtomicFileWriterTest, OpenFailsWhenTheFolderIsMissing) {
    TempCard card;
    AtomicFileWriter writer;
    EXPECT_FALSE(writer.Open("missing/target.dat"));
    EXPECT_FALSE(writer.isOpen());
    EXPECT_FALSE(writer.Write("x", 1));
    EXPECT_FALSE(writer.Commit());
}

TEST(AtomicFileWriterTest, WriteFailureKeepsTheTargetAndCommitFails) {
    TempCard card;
    card.Write("target.dat", "old");
    // A file size limit makes write() fail with EFBIG even for root, like a full card.
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);

    AtomicFileWriter writer;
    bool opened = writer.Open("target.dat");
    const std::string block(8192, 'x');
    bool wrote = opened && writer.Write(block.data(), block.size());
    bool wroteAgain = opened && writer.Write("y", 1);
    bool committed = opened && writer.Commit();

    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);

    ASSERT_TRUE(opened);
    EXPECT_FALSE(wrote);
    EXPECT_FALSE(wroteAgain);
    EXPECT_FALSE(committed);
    EXPECT_EQ(card.Read("target.dat"), "old");
    EXPECT_EQ(Entries("."), std::set<std::string>{"target.dat"});
}

// A replaced file keeps its mode (an executable stays one, a private file stays private); a new
// file gets the ordinary mode, or the one asked for; pass.ini made by the utility is private.
TEST(AtomicFileWriterTest, ModesOfReplacedAndNewFiles) {
    TempCard card;
    const auto modeOf = [&](const char* name) {
        struct stat info;
        return stat((card.root() / name).c_str(), &info) == 0 ? info.st_mode & 07777 : 0u;
    };
    const mode_t mask = umask(022);
    struct Case {
        const char* name;
        mode_t before;  // 0: no file yet
        uint32_t newFileMode;
        mode_t after;
    };
    const Case cases[] = {
        {"tool.bin", 0755, 0, 0755}, {"private.dat", 0600, 0, 0600}, {"odd.dat", 0640, 0600, 0640},
        {"new.dat", 0, 0, 0644},     {"secret.dat", 0, 0600, 0600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.before) {
            card.Write(c.name, "old");
            ASSERT_EQ(chmod((card.root() / c.name).c_str(), c.before), 0);
        }
        ASSERT_TRUE(WriteFileAtomically(c.name, "new", c.newFileMode));
        EXPECT_EQ(modeOf(c.name), c.after);
        EXPECT_EQ(card.Read(c.name), "new");
    }

    ASSERT_TRUE(WriteCredentialsFile(u"123", u"pw"));
    EXPECT_EQ(modeOf("pass.ini"), 0600u);
    ASSERT_EQ(chmod((card.root() / "pass.ini").c_str(), 0640), 0);
    ASSERT_TRUE(WriteCredentialsFile(u"123", u"pw2"));
    EXPECT_EQ(modeOf("pass.ini"), 0640u);  // the owner's choice stays
    umask(mask);
}

TEST(WholeFileTest, RoundTripAndFailures) {
    TempCard card;
    const std::string binary("\0\1\2\xff text\r\n", 11);
    ASSERT_TRUE(WriteFileAtomically("file.bin", binary));
    std::string read = "previous";
    ASSERT_TRUE(ReadWholeFile("file.bin", read));
    EXPECT_EQ(read, binary);
    ASSERT_TRUE(WriteFileAtomically("file.bin", ""));
    ASSERT_TRUE(ReadWholeFile("file.bin", read));
    EXPECT_EQ(read, "");

    read = "kept";
    EXPECT_FALSE(ReadWholeFile("missing.bin", read));
    EXPECT_EQ(read, "kept");
    EXPECT_FALSE(WriteFileAtomically("missing/file.bin", "x"));
    EXPECT_FALSE(fs::exists("missing"));
}

// A download's temporary file made ahead is the one the writer fills and renames; one that
// nobody takes is removed, and while it waits it is registered like the writer's own.
TEST(TemporaryFileAheadTest, TheFileMadeAheadIsFilledOrRemoved) {
    TempCard card;
    fs::create_directory("dir");
    uint8_t expected[16];
    {
        TemporaryFileAhead ahead;
        AtomicFileWriter::Options options{
            .temporaryInCardRoot = true, .syncOnlyReplacements = true, .digest = true};
        options.ahead = &ahead;
        AtomicFileWriter writer(options);

        ahead.Start();
        ahead.Start();  // one at a time
        NewFile probe;
        std::string made;
        ASSERT_TRUE(ahead.Take(probe, made));
        EXPECT_TRUE(made.starts_with(kCardRootTemporaryPrefix) && IsTemporaryFileName(made))
            << made;
        EXPECT_EQ(Entries("."), (std::set<std::string>{"dir", made}));
        EXPECT_EQ(RemoveLeftoverTemporaries(), 0);  // ours, not a leftover
        RemoveTemporaryFile(probe, made);
        EXPECT_FALSE(ahead.Take(probe, made));  // nothing started since

        ahead.Start();
        std::set<std::string> before;
        while ((before = Entries(".")).size() < 2) {
            std::this_thread::yield();  // the helper is still making it
        }
        ASSERT_TRUE(writer.OpenInCardRoot());
        EXPECT_EQ(Entries("."), before);  // no second file: the writer took the one made ahead
        ASSERT_TRUE(writer.Write("contents", 8));
        ASSERT_TRUE(writer.Commit("dir/file.bin"));
        EXPECT_EQ(test::ReadAll("dir/file.bin"), "contents");
        EXPECT_EQ(Entries("."), std::set<std::string>{"dir"});
        uint8_t digest[16];
        writer.Digest(digest);
        ASSERT_TRUE(ComputeFileDigest("dir/file.bin", expected));
        EXPECT_EQ(Hex(digest), Hex(expected));

        ahead.Start();  // made, never taken
    }
    EXPECT_EQ(Entries("."), std::set<std::string>{"dir"});
}

// The digest read ahead is handed out once, and only for the file that was read.
TEST(DigestAheadTest, GivesTheDigestOfTheSameFileOnly) {
    TempCard card;
    std::string contents(2 * 1024 * 1024 + 5, 'a');
    card.Write("a.bin", contents);
    card.Write("b.bin", "bbb");
    uint8_t expected[16];
    ASSERT_TRUE(ComputeFileDigest("a.bin", expected));
    FileStamp now;
    uint8_t digest[16];

    DigestAhead ahead;
    ahead.Start("a.bin");
    ASSERT_TRUE(GetFileStamp("a.bin", now));
    EXPECT_FALSE(ahead.Take("b.bin", now, digest));  // not the file started
    ASSERT_TRUE(ahead.Take("a.bin", now, digest));
    EXPECT_EQ(Hex(digest), Hex(expected));
    EXPECT_FALSE(ahead.Take("a.bin", now, digest));  // taken already

    // The card's file changes after the helper opened it. A named pipe holds the helper at the
    // opened file until the test has changed the path.
    struct Case {
        std::string name;
        void (*change)(const TempCard&);
    };
    const Case cases[] = {
        {"replaced by rename",
         [](const TempCard& c) {
             c.Write("new.bin", "new");
             fs::rename(c.root() / "new.bin", c.root() / "a.bin");
         }},
        {"removed", [](const TempCard&) { fs::remove("a.bin"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove("a.bin");
        ASSERT_EQ(mkfifo("a.bin", 0600), 0);
        ahead.Start("a.bin");
        const int pipe = open("a.bin", O_WRONLY);  // returns once the helper has opened it
        ASSERT_GE(pipe, 0);
        c.change(card);
        ASSERT_EQ(write(pipe, "old", 3), 3);
        close(pipe);
        FileStamp changed;
        GetFileStamp("a.bin", changed);
        EXPECT_FALSE(ahead.Take("a.bin", changed, digest));
    }

    ahead.Start("missing.bin");
    EXPECT_FALSE(ahead.Take("missing.bin", now, digest));
}

// The digest of a stream fed in pieces of any size, small enough to stay on the caller's thread
// or long enough to pass through every block of the queue, is that of the whole.
TEST(BackgroundDigestTest, PiecesOfAnySizeGiveTheDigestOfTheWhole) {
    std::string stream(9 * 1024 * 1024 + 333, '\0');
    for (size_t i = 0; i < stream.size(); ++i) {
        stream[i] = static_cast<char>((i * 31 + i / 65521) & 0xFF);
    }
    struct Case {
        size_t length;
        size_t piece;
    };
    const Case cases[] = {
        {0, 1},                          // nothing at all
        {3, 1},                          // a few bytes, one at a time
        {1024 * 1024, 16 * 1024},        // exactly what is digested in place
        {1024 * 1024 + 1, 512 * 1024},   // one byte over: the thread starts
        {stream.size(), 1000},           // many pieces across block borders
        {stream.size(), 512 * 1024},     // the receive buffer's size
        {stream.size(), stream.size()},  // one piece larger than all blocks together
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.length) + " bytes in pieces of " + std::to_string(c.piece));
        BackgroundDigest digest;
        for (size_t offset = 0; offset < c.length; offset += c.piece) {
            digest.Update(stream.data() + offset, std::min(c.piece, c.length - offset));
        }
        uint8_t result[16];
        ASSERT_TRUE(digest.Finish(result));
        uint8_t expected[16];
        unsigned int length = 0;
        ASSERT_EQ(EVP_Digest(stream.data(), c.length, expected, &length, EVP_md5(), nullptr), 1);
        EXPECT_EQ(Hex(result), Hex(expected));
    }
}

// A download given up halfway ends its digest without waiting for what is queued.
TEST(BackgroundDigestTest, DroppedUnfinished) {
    const std::string piece(3 * 1024 * 1024, 'x');
    BackgroundDigest digest;
    digest.Update(piece.data(), piece.size());
    digest.Update(piece.data(), piece.size());
}

}  // namespace
}  // namespace kivra
