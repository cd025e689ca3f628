// The log folder's upload: what the server receives, in which order, and what stays on the card.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <filesystem>

#include "catalog/MessageIds.h"
#include "net/HttpClient.h"
#include "tasks/LogUpload.h"
#include "update_fixture.h"

namespace kivra::test {
namespace {

namespace fs = std::filesystem;

// A request as the server saw it, in short: "dir=<value>" or "file=<name>:<contents>".
std::vector<std::string> LogRequests(const TestHttpServer& server) {
    std::vector<std::string> result;
    for (const RecordedRequest& request : server.requests()) {
        if (request.path == "/script/logsetdir.php") {
            result.push_back("dir=" + request.Param("dir"));
        } else if (request.path == "/script/logupload.php") {
            const RecordedPart* file = request.Part("file");
            const RecordedPart* name = request.Part("name");
            EXPECT_TRUE(file && name);
            EXPECT_EQ(request.parts.size(), 2u);
            if (file && name) {
                EXPECT_EQ(file->filename, name->content);
                result.push_back("file=" + name->content + ":" + file->content);
            }
        }
    }
    return result;
}

// Sets or clears the immutable attribute: a file that even root cannot delete.
bool SetImmutable(const fs::path& path, bool on) {
    const int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) {
        return false;
    }
    int flags = 0;
    bool ok = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
    ok = ok && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    close(fd);
    return ok;
}

class LogUploadTest : public UpdateJobTest {
  protected:
    void SetUp() override {
        UpdateJobTest::SetUp();
        server.Reply("POST", "/script/logsetdir.php", "ok");
        server.Reply("POST", "/script/logupload.php", "ok");
    }
    bool Upload() { return UploadLogDirectory(client, "logs"); }

    HttpClient client;
};

TEST_F(LogUploadTest, NoFolderOrAnEmptyOneSendsNothing) {
    EXPECT_TRUE(Upload());
    fs::create_directory(card.root() / "logs");
    EXPECT_TRUE(Upload());
    EXPECT_TRUE(server.requests().empty());
    EXPECT_FALSE(card.Exists("logs"));
}

TEST_F(LogUploadTest, FilesGoUpAndTheFoldersAreRemoved) {
    card.Write("logs/a.log", "alpha");
    EXPECT_TRUE(Upload());
    EXPECT_EQ(LogRequests(server), std::vector<std::string>{"file=a.log:alpha"});
    EXPECT_FALSE(card.Exists("logs"));
}

// Nested folders: each announced by its path below logs before its files, with '/' between
// parts, as UTF-8 and surviving a standard form decoder ('&' in a name included).
TEST_F(LogUploadTest, NestedFoldersAreAnnouncedBeforeTheirFiles) {
    card.Write("logs/2014/03/x.log", "x");
    card.Write("logs/Grüße & co/y.log", "y");
    EXPECT_TRUE(Upload());
    const std::vector<std::string> requests = LogRequests(server);
    // The listing order of the two top folders is the file system's.
    const std::vector<std::string> first = {"dir=2014", "dir=2014/03", "file=x.log:x"};
    const std::vector<std::string> second = {"dir=Grüße & co", "file=y.log:y"};
    std::vector<std::string> expected = first;
    expected.insert(expected.end(), second.begin(), second.end());
    if (requests.front() != "dir=2014") {
        expected = second;
        expected.insert(expected.end(), first.begin(), first.end());
    }
    EXPECT_EQ(requests, expected);
    EXPECT_FALSE(card.Exists("logs"));
}

// Once an upload fails, every later file still goes up, but nothing more is deleted.
TEST_F(LogUploadTest, FailedUploadKeepsEveryFile) {
    struct Case {
        std::string name;
        std::function<void(httplib::Response&)> firstReply;
    };
    const Case cases[] = {
        {"HTTP error status", [](httplib::Response& res) { res.status = 500; }},
        // What the reference server answers for a name it refuses.
        {"HTTP 400",
         [](httplib::Response& res) {
             res.status = 400;
             res.set_content("bad name", "text/plain");
         }},
        {"broken transfer",
         [](httplib::Response& res) {
             res.set_content_provider(100, "text/plain",
                                      [](size_t, size_t, httplib::DataSink&) { return false; });
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        card.Write("logs/a.log", "a");
        card.Write("logs/sub/b.log", "b");
        card.Write("logs/sub/c.log", "c");
        server.ClearRequests();
        int uploads = 0;
        server.On("POST", "/script/logupload.php",
                  [&](const RecordedRequest&, httplib::Response& res) {
                      if (uploads++ == 0) {
                          c.firstReply(res);
                      } else {
                          res.set_content("ok", "text/plain");
                      }
                  });
        EXPECT_FALSE(Upload());
        EXPECT_EQ(server.Count("/script/logupload.php"), 3u);
        EXPECT_TRUE(card.Exists("logs"));
        EXPECT_TRUE(card.Exists("logs/sub"));
        // The file that failed, and every file after it, are still there.
        int kept = 0;
        for (const char* path : {"logs/a.log", "logs/sub/b.log", "logs/sub/c.log"}) {
            kept += card.Exists(path) ? 1 : 0;
        }
        EXPECT_EQ(kept, 3);
        fs::remove_all(card.root() / "logs");
    }
}

TEST_F(LogUploadTest, FileThatCannotBeDeletedStopsTheDeleting) {
    card.Write("logs/sub/locked.log", "l");
    card.Write("logs/z.log", "z");
    const fs::path locked = card.root() / "logs/sub/locked.log";
    if (!SetImmutable(locked, true)) {
        GTEST_SKIP() << "the file system has no immutable attribute";
    }
    const bool result = Upload();
    SetImmutable(locked, false);
    EXPECT_FALSE(result);
    EXPECT_EQ(server.Count("/script/logupload.php"), 2u);
    EXPECT_TRUE(card.Exists("logs/sub/locked.log"));
    EXPECT_TRUE(card.Exists("logs/sub"));
    EXPECT_TRUE(card.Exists("logs"));
}

TEST_F(LogUploadTest, LinksAreNeitherFollowedNorSent) {
    const fs::path outside = card.root().parent_path() / "secret";
    fs::create_directories(outside);
    std::ofstream(outside / "secret.txt") << "secret";
    card.Write("logs/a.log", "a");
    fs::create_directory_symlink(outside, card.root() / "logs/linked");
    fs::create_symlink(outside / "secret.txt", card.root() / "logs/secret.log");
    Upload();
    EXPECT_EQ(LogRequests(server), std::vector<std::string>{"file=a.log:a"});
    EXPECT_TRUE(fs::exists(outside / "secret.txt"));
    fs::remove_all(outside);
}

// In a real update: after the check, before the first download, on the check's client (its
// cookie), without the check's fields; the update goes on whatever the upload's outcome.
TEST_F(LogUploadTest, UpdateUploadsLogsBetweenCheckAndDownloads) {
    card.Write("logs/2014/t.log", "t");
    ServeList({{"a.txt", "a"}});
    server.Reply("POST", "/script/logupload.php", "no", 500);
    Run();
    EXPECT_EQ(Paths(), (std::vector<std::string>{"/script/update.php", "/script/logsetdir.php",
                                                 "/script/logupload.php", "/script/get.php",
                                                 "/script/get.php"}));
    for (const RecordedRequest& request : server.requests()) {
        if (request.path != "/script/update.php") {
            EXPECT_NE(request.Header("Cookie").find("session=s1"), std::string::npos);
            EXPECT_EQ(request.body.find("serial="), std::string::npos);
        }
    }
    EXPECT_EQ(server.Last("/script/logsetdir.php")->body, "dir=2014");
    EXPECT_TRUE(card.Exists("logs/2014/t.log"));
    EXPECT_EQ(card.Read("a.txt"), "a");
    EXPECT_EQ(window.messages(),
              std::vector<Box>({{Text(msg::kUpdateComplete), MB_ICONINFORMATION}}));
}

}  // namespace
}  // namespace kivra::test
