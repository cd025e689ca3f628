// The reference server keeps what it acknowledges: an upload is answered OK only once its file
// and its row are both kept, a failure of either is an error status (the tool then keeps its
// file), a crash between the two is undone at the next start, a writer holding the database
// stalls only the requests that must write, and the state does not grow without limit.
#include "server/AdminCommands.h"
#include "server/StateStore.h"
#include "server/UpdateServer.h"
#include "server_fixture.h"
#include "support/TempCard.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <future>

namespace kivra {
namespace {

namespace fs = std::filesystem;
using server::AdminCommands;
using server::StateStore;
using server::UserState;
using test::ServerProcess;
using test::ToolClient;

std::string Bytes(size_t size, char seed) {
    std::string out(size, seed);
    for (size_t i = 0; i < size; ++i) {
        out[i] = static_cast<char>(seed + i * 7);
    }
    return out;
}

class ServerIntegrity : public ::testing::Test {
  protected:
    void MakeData(const fs::path& data) {
        data_ = data;
        AdminCommands admin(data_);
        std::string error;
        ASSERT_TRUE(admin.Init(&error)) << error;
        ASSERT_TRUE(admin.AddUser("100", "pw", UserState::Registered, &error)) << error;
        for (int i = 0; i < 6; ++i) {
            test::WriteAll(data_ / "repository" / ("f" + std::to_string(i) + ".bin"),
                           Bytes(20000, static_cast<char>('a' + i)));
        }
    }

    std::vector<server::UploadRecord> Rows() {
        std::string error;
        auto state = StateStore::Open(data_ / "state.sqlite", &error);
        EXPECT_TRUE(state) << error;
        return state ? state->ListUploads() : std::vector<server::UploadRecord>{};
    }

    // Every row names a file that is there with its size, and every file has its row.
    void ExpectRowsAndFilesAgree() {
        std::vector<std::string> named;
        for (const auto& row : Rows()) {
            named.push_back(row.storedPath);
            EXPECT_EQ(row.size,
                      static_cast<int64_t>(fs::file_size(data_ / "uploads" / row.storedPath)))
                << row.storedPath;
        }
        std::sort(named.begin(), named.end());
        EXPECT_EQ(named, test::UploadFiles(data_ / "uploads"));
        EXPECT_TRUE(fs::is_empty(data_ / "uploads" / ".staging"));
    }

    test::TempCard card_;
    fs::path data_;
};

// A file system that fills up: the upload that does not fit is refused, leaves nothing, and the
// same upload is kept once there is room again.
TEST_F(ServerIntegrity, FullDiskRefusesTheUploadAndKeepsNothingOfIt) {
    const fs::path mountPoint = card_.root() / "small";
    fs::create_directories(mountPoint);
    if (mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=3m") != 0) {
        GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";
    }
    struct Unmount {
        fs::path at;
        ~Unmount() { umount2(at.c_str(), MNT_DETACH); }
    } unmount{mountPoint};
    MakeData(mountPoint / "data");
    ServerProcess server(data_);
    ASSERT_GT(server.port(), 0) << server.log();
    ToolClient tool(server.port());
    ASSERT_EQ('L', tool.Login("100", "pw")->body.at(0));

    // Fill what is left, leaving a little room so the state itself still works.
    const fs::path filler = mountPoint / "filler";
    {
        std::ofstream out(filler, std::ios::binary);
        const std::string block(64 * 1024, 'x');
        while (fs::space(mountPoint).available > 256 * 1024 &&
               out.write(block.data(), block.size())) {
            out.flush();
        }
    }
    const std::string log = Bytes(600 * 1024, 'L');
    const auto refused = tool.Upload("big.log", log);
    ASSERT_TRUE(refused);
    EXPECT_GE(refused->status, 500);
    EXPECT_NE("OK", refused->body);
    EXPECT_TRUE(Rows().empty());
    ExpectRowsAndFilesAgree();
    EXPECT_NE(std::string::npos, server.log().find("No space left on device")) << server.log();

    fs::remove(filler);
    const auto kept = tool.Upload("big.log", log);
    ASSERT_TRUE(kept);
    EXPECT_EQ("OK", kept->body);
    ASSERT_EQ(1u, Rows().size());
    EXPECT_EQ(log, test::ReadAll(data_ / "uploads" / Rows()[0].storedPath));
    ExpectRowsAndFilesAgree();
}

// Another process holds the database's write lock past the server's busy time-out: every
// request that must write says so with an error, none answers as if it had kept something,
// and downloads, which need no write before their bytes go out, go on meanwhile.
TEST_F(ServerIntegrity, HeldWriteLockGivesErrorsNotAcknowledgementsAndStallsNoDownload) {
    MakeData(card_.root() / "data");
    ServerProcess server(data_, {"--database-timeout-ms", "300"});
    ASSERT_GT(server.port(), 0) << server.log();
    ToolClient tool(server.port());
    const auto list = tool.Login("100", "pw");
    ASSERT_TRUE(list);
    ASSERT_EQ('L', list->body.at(0));

    sqlite3* holder = nullptr;
    ASSERT_EQ(SQLITE_OK, sqlite3_open((data_ / "state.sqlite").c_str(), &holder));
    ASSERT_EQ(SQLITE_OK, sqlite3_exec(holder, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr));

    const auto upload = tool.Upload("a.log", "a log line\r\n");
    ASSERT_TRUE(upload);
    EXPECT_EQ(500, upload->status);
    EXPECT_NE("OK", upload->body);
    const auto closing = tool.Post("/script/get.php", "f=-1");
    EXPECT_EQ(500, closing->status);
    const auto folder = tool.Post("/script/logsetdir.php", "dir=sub");
    EXPECT_EQ(500, folder->status);
    ToolClient other(server.port());
    const auto check = other.Login("100", "pw");
    EXPECT_EQ(500, check->status);
    EXPECT_EQ('E', check->body.at(0));

    // Six downloads at once, all while the lock is still held.
    std::vector<std::future<int>> fetched;
    for (int i = 0; i < 6; ++i) {
        fetched.push_back(std::async(std::launch::async, [&tool, i, port = server.port()] {
            ToolClient fetch(port);
            fetch.SetCookie(tool.cookie());
            const auto reply = fetch.Post("/script/get.php", "f=" + std::to_string(i));
            return reply && reply->body.size() == 20002 && reply->body.rfind("BF", 0) == 0 ? 1 : 0;
        }));
    }
    int whole = 0;
    for (auto& f : fetched) {
        whole += f.get();
    }
    EXPECT_EQ(6, whole);

    sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(holder);
    EXPECT_TRUE(Rows().empty());
    ExpectRowsAndFilesAgree();
    const auto again = tool.Upload("a.log", "a log line\r\n");
    EXPECT_EQ("OK", again->body);
    ASSERT_EQ(1u, Rows().size());
    ExpectRowsAndFilesAgree();
    EXPECT_EQ("OK", tool.Post("/script/get.php", "f=-1")->body);
}

// What a crash leaves at each step of an upload is finished or undone at the next start, so no
// file stays without its row and no staged file stays at all.
TEST_F(ServerIntegrity, CrashLeftoversAreUndoneAtStart) {
    MakeData(card_.root() / "data");
    ServerProcess(data_).Stop();  // makes the staging folder
    const fs::path uploads = data_ / "uploads";
    const fs::path staging = uploads / ".staging";
    const fs::path folder = uploads / "100" / "7";
    fs::create_directories(folder);
    {
        std::string error;
        auto state = StateStore::Open(data_ / "state.sqlite", &error);
        ASSERT_TRUE(state) << error;
        // Linked into place, crashed before its row.
        ASSERT_TRUE(state->BeginIncomingUpload("100/7", "staged-linked"));
        test::WriteAll(staging / "staged-linked", "half-acknowledged");
        fs::create_hard_link(staging / "staged-linked", folder / "linked.log");
        // Staged, crashed while writing.
        ASSERT_TRUE(state->BeginIncomingUpload("100/7", "staged-partial"));
        test::WriteAll(staging / "staged-partial", "partial");
        // Kept with its row, crashed before the staged name went.
        test::WriteAll(staging / "staged-kept", "kept log");
        fs::create_hard_link(staging / "staged-kept", folder / "kept.log");
        server::UploadRecord row;
        row.serial = "100";
        row.sessionId = 7;
        row.name = "kept.log";
        row.storedPath = "100/7/kept.log";
        row.size = 8;
        ASSERT_TRUE(state->RecordUpload(row));
    }
    ServerProcess server(data_);
    ASSERT_GT(server.port(), 0) << server.log();
    EXPECT_NE(std::string::npos, server.log().find("undid 2 upload(s)")) << server.log();
    EXPECT_FALSE(fs::exists(folder / "linked.log"));
    EXPECT_EQ("kept log", test::ReadAll(folder / "kept.log"));
    ExpectRowsAndFilesAgree();
    std::string error;
    EXPECT_TRUE(StateStore::Open(data_ / "state.sqlite", &error)->ListIncomingUploads().empty());
}

// Expired sessions go with their path lists, history older than the retention goes; what is
// current stays.
TEST_F(ServerIntegrity, ExpiredSessionsAndOldHistoryArePruned) {
    MakeData(card_.root() / "data");
    {
        ServerProcess first(data_);
        ToolClient tool(first.port());
        ASSERT_EQ('L', tool.Login("100", "pw")->body.at(0));
        EXPECT_EQ("OK", tool.Post("/script/get.php", "f=-1")->body);
    }
    sqlite3* db = nullptr;
    ASSERT_EQ(SQLITE_OK, sqlite3_open((data_ / "state.sqlite").c_str(), &db));
    const long now = static_cast<long>(std::time(nullptr));
    const std::string old = std::to_string(now - 40L * 24 * 3600);
    const std::string yesterday = std::to_string(now - 25L * 3600);
    const std::string sql =
        "INSERT INTO sessions (token_digest, serial, created, files) VALUES ('a', '100', " +
        yesterday + ", x'00'), ('b', '100', " + old +
        ", x'00');"
        "INSERT INTO history (serial, session_id, time, files_served) VALUES ('100', 2, " +
        old + ", 3);";
    ASSERT_EQ(SQLITE_OK, sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr));
    auto count = [db](const char* query) {
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(db, query, -1, &stmt, nullptr);
        sqlite3_step(stmt);
        const int n = sqlite3_column_int(stmt, 0);
        sqlite3_finalize(stmt);
        return n;
    };
    ASSERT_EQ(3, count("SELECT COUNT(*) FROM sessions"));
    ASSERT_EQ(2, count("SELECT COUNT(*) FROM history"));

    ServerProcess server(data_, {"--history-days", "30"});
    ASSERT_GT(server.port(), 0) << server.log();
    EXPECT_EQ(1, count("SELECT COUNT(*) FROM sessions"));
    EXPECT_EQ(1, count("SELECT COUNT(*) FROM history"));
    EXPECT_NE(std::string::npos,
              server.log().find("removed 2 expired session(s), 1 history row(s)"))
        << server.log();
    sqlite3_close(db);
}

}  // namespace
}  // namespace kivra
