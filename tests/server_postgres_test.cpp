// The state on PostgreSQL: the store's operations on a real database, and two server processes
// sharing it (and one data folder, as shared storage) serving one tool's update and uploads
// alternately. Runs when KIVRA_TEST_POSTGRES names a database (scripts/ci-postgres.sh starts a
// throw-away cluster); each test starts from empty tables.
#include "server/StateStore.h"
#include "server_fixture.h"
#include "support/ChildProcess.h"
#include "support/TempCard.h"

#include <gtest/gtest.h>

namespace kivra {
namespace {

namespace fs = std::filesystem;
using server::StateStore;
using server::UserState;
using test::ServerProcess;
using test::ToolClient;

// The same server executable, used here only for administration commands.
const std::string kProgram = std::string(KIVRA_BINARY_DIR) + "/server/update-server";

// Each test gets a data folder set up to use the PostgreSQL database named by the environment;
// without one, the whole test is skipped.
class ServerPostgres : public ::testing::Test {
  protected:
    void SetUp() override {
        // An empty result means no database was given.
        database_ = test::TestDatabase();
        if (database_.empty()) {
            GTEST_SKIP() << "KIVRA_TEST_POSTGRES is not set (scripts/ci-postgres.sh sets it)";
        }
        data_ = card_.root() / "data";
        // UseTestDatabase returns an error message that is empty on success.
        const std::string error = test::UseTestDatabase(data_);
        ASSERT_EQ(error, "");
    }

    // This uses EXPECT rather than ASSERT, so on failure a null pointer is returned and the caller
    // must check it.
    std::unique_ptr<StateStore> Store() {
        std::string error;
        auto store = StateStore::Connect(database_, data_, &error);
        EXPECT_TRUE(store) << error;
        return store;
    }

    test::ProcessResult Admin(const std::vector<std::string>& args, const std::string& input = "") {
        test::ProcessOptions options;
        options.input = input;
        return test::RunProcess(kProgram, args, options);
    }

    test::TempCard card_;
    std::string database_;
    fs::path data_;
};

TEST_F(ServerPostgres, StoreKeepsAccountsSessionsHistoryAndUploads) {
    auto store = Store();
    ASSERT_TRUE(store);
    std::string error;
    ASSERT_TRUE(store->AddUser("100", "pw", UserState::Registered, &error)) << error;
    // A duplicate serial is refused and leaves this exact message.
    EXPECT_FALSE(store->AddUser("100", "other", UserState::Registered, &error));
    EXPECT_EQ("serial number already exists", error);
    EXPECT_EQ(UserState::Registered, store->CheckPassword("100", "pw"));
    EXPECT_FALSE(store->CheckPassword("100", "wrong"));
    // A wrong password and an unknown serial give the same empty result, so a caller cannot tell
    // them apart.
    EXPECT_FALSE(store->CheckPassword("nobody", "pw"));
    EXPECT_TRUE(store->SetPassword("100", "new", &error)) << error;
    EXPECT_EQ(UserState::Registered, store->CheckPassword("100", "new"));

    server::ContactDetails details;
    // Quotes and non-ASCII text must survive the round trip unchanged.
    details.name = "名前 with ' quotes \"";
    details.email = "a@example.com";
    EXPECT_TRUE(store->StoreContact("100", details));
    // Storing contact details moves a registered user back to pending.
    EXPECT_EQ(UserState::Pending, store->GetState("100"));
    EXPECT_EQ(details.name, store->GetContact("100")->name);

    // The session is found by the digest string; its file list keeps the given order, as checked
    // below.
    const auto id = store->CreateSession("digest", "100", {"A/x.bin", "b.txt"});
    ASSERT_TRUE(id);
    EXPECT_TRUE(store->SetSessionLogDir(*id, "logs/sub"));
    // Each call adds one to the served count, which is why it reads 1.
    EXPECT_TRUE(store->CountServedFile(*id));
    const auto session = store->FindSession("digest");
    ASSERT_TRUE(session);
    EXPECT_EQ((std::vector<std::string>{"A/x.bin", "b.txt"}), session->files.All());
    EXPECT_EQ("logs/sub", session->logDir);
    EXPECT_EQ(1, session->served);
    EXPECT_TRUE(store->RecordHistory("100", *id, 1));

    const auto incoming = store->BeginIncomingUpload("100/1", "staged");
    ASSERT_TRUE(incoming);
    server::UploadRecord upload;
    upload.serial = "100";
    upload.sessionId = *id;
    upload.name = "a.log";
    upload.storedPath = "100/1/a.log";
    upload.size = 3;
    // Committing moves the upload out of the in-progress list and into the uploads list.
    EXPECT_TRUE(store->CommitUpload(*incoming, upload));
    EXPECT_TRUE(store->ListIncomingUploads().empty());
    ASSERT_EQ(1u, store->ListUploads().size());
    EXPECT_EQ(1u, store->ListHistory().size());

    server::CachedDigest digest;
    digest.size = 5;
    digest.md5[0] = 0xAB;
    EXPECT_TRUE(store->StoreDigest("b.txt", digest));
    EXPECT_EQ(0xAB, store->FindDigest("b.txt")->md5[0]);
    EXPECT_TRUE(store->SetClientRelease({"UPDATE.exe", 311}));
    EXPECT_EQ(311, store->GetClientRelease()->version);

    EXPECT_TRUE(store->DeleteUser("100", &error)) << error;
    // Deleting the user also removes their sessions.
    EXPECT_FALSE(store->FindSession("digest"));
    EXPECT_FALSE(store->DeleteUser("100", &error));
    // 30 days in seconds: 30 × 86400 = 2592000.
    EXPECT_TRUE(store->Prune(30 * 24 * 3600));
    EXPECT_FALSE(store->Backup(card_.root() / "copy", &error));
    // On PostgreSQL the store makes no copy itself; the error names pg_dump instead.
    EXPECT_NE(std::string::npos, error.find("pg_dump"));
}

// Two servers, one database, one shared data folder: a tool's requests go to either in turn
// and nothing is lost.
TEST_F(ServerPostgres, TwoServersServeOneToolAlternately) {
    const std::string data = data_.string();
    ASSERT_EQ(
        0, Admin({"add-user", "--data", data, "--serial", "100", "--state", "registered"}, "pw\n")
               .status);
    test::WriteAll(data_ / "repository" / "a.bin", "first file");
    test::WriteAll(data_ / "repository" / "Sub" / "b.bin", "second file");
    // Both processes share the one data folder and the one database.
    ServerProcess a(data_), b(data_);
    ASSERT_GT(a.port(), 0) << a.log();
    ASSERT_GT(b.port(), 0) << b.log();

    ToolClient onA(a.port()), onB(b.port());
    const auto list = onA.Login("100", "pw");
    ASSERT_TRUE(list);
    ASSERT_EQ('L', list->body.at(0)) << list->body;
    // B accepts A's cookie because the session lives in the shared database and not in either
    // process.
    onB.SetCookie(onA.cookie());
    // Listed by path bytes: "Sub/b.bin" before "a.bin".
    EXPECT_EQ("BFsecond file", onB.Post("/script/get.php", "f=0")->body);
    EXPECT_EQ("BFfirst file", onA.Post("/script/get.php", "f=1")->body);
    EXPECT_EQ("OK", onB.Post("/script/logsetdir.php", "dir=day1")->body);
    EXPECT_EQ("OK", onA.Upload("one.log", "log one")->body);
    // A second upload with the same name into the same folder is stored as one.log.1, as checked
    // below.
    EXPECT_EQ("OK", onB.Upload("one.log", "log one again")->body);
    // After f=-1 the history holds one row that counts the two files served across both servers.
    EXPECT_EQ("OK", onA.Post("/script/get.php", "f=-1")->body);

    auto store = Store();
    const auto uploads = store->ListUploads();
    ASSERT_EQ(2u, uploads.size());
    EXPECT_EQ("log one", test::ReadAll(data_ / "uploads" / uploads[0].storedPath));
    EXPECT_EQ("log one again", test::ReadAll(data_ / "uploads" / uploads[1].storedPath));
    EXPECT_EQ("day1/one.log.1",
              uploads[1].dir + "/" + fs::path(uploads[1].storedPath).filename().string());
    const auto history = store->ListHistory();
    ASSERT_EQ(1u, history.size());
    EXPECT_EQ(2, history[0].filesServed);
    const auto listed = Admin({"list-uploads", "--data", data});
    EXPECT_NE(std::string::npos, listed.out.find("day1/one.log")) << listed.out;
    EXPECT_EQ(0, a.Stop());
    EXPECT_EQ(0, b.Stop());
}

}  // namespace
}  // namespace kivra
