// The reference server's scripts, driven through the utility's own HttpClient over 127.0.0.1.
#include "net/HttpClient.h"
#include "platform/Text.h"
#include "server/AdminCommands.h"
#include "server/StateStore.h"
#include "server/UpdateServer.h"
#include "server_fixture.h"
#include "support/TempCard.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

namespace kivra {
namespace {

namespace fs = std::filesystem;
using server::AdminCommands;
using server::StateStore;
using server::UserState;

// One entry of an 'L' reply, decoded from a fixed 284-byte record: 248 bytes of NUL-padded path, a
// 4-byte size, 15 bytes of revision, one digest-flag byte and 16 bytes of MD5.
struct Record {
    std::string path;
    uint32_t size = 0;
    // Kept with its padding, so a short revision compares equal only to its text followed by zero
    // bytes up to 15.
    std::string revision;  // all 15 bytes
    // Set from the third column of the manifest line that names the file: 1 for A/x.bin, 0 for
    // files with no line.
    uint8_t localDigest = 0;
    std::string md5;  // 16 raw bytes
};

// Reads an 'L' reply exactly as the utility does, failing the test on any deviation.
std::vector<Record> ParseList(std::string_view body) {
    std::vector<Record> records;
    EXPECT_GE(body.size(), 4u);
    if (body.size() < 4) {
        return records;
    }
    EXPECT_EQ('L', body[0]);
    // The record count is a big-endian 16-bit value in bytes 2 and 3; byte 1 is not examined. For
    // example, bytes 0x01 0x02 give 258 records, so the body must be 4 + 284 * 258 = 73276 bytes.
    const size_t n = static_cast<uint8_t>(body[2]) * 256u + static_cast<uint8_t>(body[3]);
    EXPECT_EQ(4 + 284 * n, body.size());
    // A length mismatch means the offsets below would not line up, so no records are decoded.
    if (body.size() != 4 + 284 * n) {
        return records;
    }
    for (size_t i = 0; i < n; ++i) {
        const std::string_view r = body.substr(4 + 284 * i, 284);
        Record rec;
        const size_t nul = r.find('\0');
        // The path needs at least one terminating zero inside its 248 bytes.
        EXPECT_LT(nul, 248u);
        rec.path = std::string(r.substr(0, nul));
        // Every byte from the first zero to offset 248 must also be zero, not leftover data.
        EXPECT_EQ(std::string(248 - nul, '\0'), r.substr(nul, 248 - nul)) << "path padding";
        for (int k = 0; k < 4; ++k) {
            // Big-endian accumulation: bytes 00 04 B0 11 build 0x0004B011 = 307217, which is
            // big_'s length of 300 * 1024 + 17.
            rec.size = (rec.size << 8) | static_cast<uint8_t>(r[248 + k]);
        }
        rec.revision = std::string(r.substr(252, 15));
        rec.localDigest = static_cast<uint8_t>(r[267]);
        rec.md5 = std::string(r.substr(268, 16));
        records.push_back(rec);
    }
    return records;
}

// Returns the raw 16-byte MD5 digest, not hex, because the list records carry the digest as raw
// bytes.
std::string Md5(std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_md5(), nullptr);
    return std::string(reinterpret_cast<char*>(digest), size);
}

// Deterministic pseudo-random content from a linear congruential step, so the same seed always
// rebuilds the same bytes for comparison. Unsigned arithmetic wraps modulo 2^32.
std::string Bytes(size_t size, unsigned seed) {
    std::string out(size, '\0');
    for (size_t i = 0; i < size; ++i) {
        seed = seed * 1103515245u + 12345u;
        // The cast keeps bits 16 to 23 of the state, the better-mixed middle bits rather than the
        // low ones.
        out[i] = static_cast<char>(seed >> 16);
    }
    return out;
}

void WriteFile(const fs::path& file, std::string_view contents) {
    // Parent folders are created first so nested repository paths such as A/Sub can be written
    // directly.
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
}

std::string ReadFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class ServerScripts : public ::testing::Test {
  protected:
    // Each test starts from a fresh data folder holding three users, one per registration state,
    // and a repository whose listed and unlisted files are checked by the list tests.
    void SetUp() override {
        data_ = card_.root() / "server-data";
        test::UseTestDatabase(data_);
        AdminCommands admin(data_, test::TestDatabase());
        std::string error;
        // Init has to succeed before any user can be added.
        ASSERT_TRUE(admin.Init(&error)) << error;
        ASSERT_TRUE(admin.AddUser("100", "pw-registered", UserState::Registered, &error));
        ASSERT_TRUE(admin.AddUser("200", "pw-new", UserState::Unregistered, &error));
        ASSERT_TRUE(admin.AddUser("300", "pw-pending", UserState::Pending, &error));
        const fs::path repo = data_ / "repository";
        WriteFile(repo / "b.txt", "hello");
        WriteFile(repo / "A/x.bin", big_);
        WriteFile(repo / "A/Sub/table.css", "td { }\n");
        WriteFile(repo / "empty.dat", "");  // cannot be delivered: left out of the list
        WriteFile(card_.root() / "secret.txt", "outside the repository");
        fs::create_symlink(card_.root() / "secret.txt", repo / "link.txt");  // left out too
        // Tab-separated path, revision and digest flag, with forward slashes. b.txt's revision is
        // exactly 15 characters, the full width of the record field.
        WriteFile(data_ / "repository.manifest", "A/x.bin\tr-2\t1\nb.txt\t2026.12.15-abcd\t0\n");
        Start();
    }

    void Start() {
        server::ServerOptions options;
        options.dataDir = data_;
        options.database = test::TestDatabase();
        // Port 0 keeps the tests off any fixed port. Addresses are built from baseUrl() rather
        // than from this value.
        options.port = 0;
        options.log = [this](const std::string& line) {
            // logMutex_ guards log_, so the callback can run on any thread that emits log lines.
            std::lock_guard lock(logMutex_);
            log_.push_back(line);
        };
        server_ = std::make_unique<server::UpdateServer>(options);
        std::string error;
        ASSERT_TRUE(server_->Start(&error)) << error;
    }

    std::string Url(std::string_view script) const {
        // Scripts are appended directly, so baseUrl() is expected to end with the separator. The
        // manual and client URLs below are built the same way.
        return server_->baseUrl() + std::string(script);
    }

    // One url-encoded POST on `client`, keeping its cookies.
    std::string Post(HttpClient& client, std::string_view script, std::string_view body) {
        // Resetting the response and the fields lets one client be reused while its cookies, and
        // so its session, carry over.
        client.ResetResponse();
        client.ClearFields();
        // The whole url-encoded body goes in as a single field after conversion to UTF-16.
        client.AddField(Utf8ToUtf16(body));
        client.SetUrl(Url(script));
        EXPECT_EQ(0, client.Perform()) << script;
        return std::string(client.body());
    }

    std::string UpdateCheck(HttpClient& client, std::string_view serial, std::string_view password,
                            std::string_view extra = "&clientversion=310") {
        return Post(
            client, "script/update.php",
            "serial=" + std::string(serial) + "&pwd=" + std::string(password) + std::string(extra));
    }

    std::string Upload(HttpClient& client, const std::string& file, const std::string& name) {
        client.ResetResponse();
        client.ClearFields();
        // `file` is the same relative path the tests passed to card_.Write. `name` is the file
        // name the server is asked to store.
        client.AddFormPart("file", HttpClient::FormPartKind::File, file);
        client.AddFormPart("name", HttpClient::FormPartKind::Contents, name);
        client.SetUrl(Url("script/logupload.php"));
        EXPECT_EQ(0, client.Perform());
        return std::string(client.body());
    }

    std::unique_ptr<StateStore> OpenState() {
        std::string error;
        // A separate connection to the state the server writes, used to check what the scripts
        // recorded.
        auto state = StateStore::Connect(test::TestDatabase(), data_, &error);
        EXPECT_TRUE(state) << error;
        return state;
    }

    // Declared first, so it is destroyed last, after the server that works in the data folder
    // under it has stopped.
    test::TempCard card_;
    fs::path data_;
    // Initialised at construction, before SetUp writes it into the repository.
    const std::string big_ = Bytes(300 * 1024 + 17, 5);  // several stream chunks, odd length
    std::mutex logMutex_;
    std::vector<std::string> log_;
    // Last, so it stops before the log it writes to goes away.
    std::unique_ptr<server::UpdateServer> server_;
};

// Only the exact serial and password pair passes: a change in case, an empty password, an unknown
// serial and an empty serial all get 'I'. A valid unregistered or pending user gets 'U' or 'P'
// instead of a list.
TEST_F(ServerScripts, UpdateCheckAnswersByCredentialsAndRegistrationState) {
    const struct {
        const char* serial;
        const char* password;
        char code;
    } cases[] = {
        {"100", "pw-registered", 'L'},
        {"100", "pw-Registered", 'I'},
        {"100", "", 'I'},
        {"999", "pw-registered", 'I'},
        {"", "", 'I'},
        {"200", "pw-new", 'U'},
        {"300", "pw-pending", 'P'},
    };
    for (const auto& c : cases) {
        HttpClient client;
        const std::string reply = UpdateCheck(client, c.serial, c.password);
        // Requiring at least two bytes makes reply[0] valid and rules out an empty reply counting
        // as a code.
        ASSERT_GE(reply.size(), 2u) << c.serial << "/" << c.password;
        EXPECT_EQ(c.code, reply[0]) << c.serial << "/" << c.password;
    }
}

TEST_F(ServerScripts, FileListRecordsAreByteExact) {
    HttpClient client;
    const auto records = ParseList(UpdateCheck(client, "100", "pw-registered"));
    // Three of the five repository entries are listed: empty.dat and link.txt are not.
    ASSERT_EQ(3u, records.size());
    // Sorted by path bytes, backslashes between names, the empty file and the link left out.
    EXPECT_EQ("A\\Sub\\table.css", records[0].path);
    EXPECT_EQ("A\\x.bin", records[1].path);
    EXPECT_EQ("b.txt", records[2].path);

    // "td { }\n" is 7 bytes.
    EXPECT_EQ(7u, records[0].size);
    // With no manifest line, the revision is all zeros and the digest flag is 0.
    EXPECT_EQ(std::string(15, '\0'), records[0].revision);
    EXPECT_EQ(0, records[0].localDigest);
    EXPECT_EQ(Md5("td { }\n"), records[0].md5);

    EXPECT_EQ(big_.size(), records[1].size);
    // "r-2" followed by 12 zero bytes fills the 15-byte field.
    EXPECT_EQ(std::string("r-2") + std::string(12, '\0'), records[1].revision);
    EXPECT_EQ(1, records[1].localDigest);
    EXPECT_EQ(Md5(big_), records[1].md5);

    EXPECT_EQ("2026.12.15-abcd", records[2].revision);  // exactly 15 bytes, no terminator
    EXPECT_EQ(Md5("hello"), records[2].md5);
}

TEST_F(ServerScripts, GetServesListedFilesAndClosingRequestIsRecorded) {
    HttpClient client;
    ParseList(UpdateCheck(client, "100", "pw-registered"));
    // Indexes are zero-based into the list just sent: 1 is A\x.bin and 2 is b.txt. A served file
    // comes back as "BF" followed by its raw bytes.
    EXPECT_EQ("BF" + big_, Post(client, "script/get.php", "f=1"));
    EXPECT_EQ("BFhello", Post(client, "script/get.php", "f=2"));
    // Index -1 closes the session with "OK", and the history then holds one row counting the two
    // files served.
    EXPECT_EQ("OK", Post(client, "script/get.php", "f=-1"));

    const auto history = OpenState()->ListHistory();
    ASSERT_EQ(1u, history.size());
    EXPECT_EQ("100", history[0].serial);
    EXPECT_EQ(2, history[0].filesServed);
}

TEST_F(ServerScripts, GetRefusesBadIndexesAndRequestsWithoutSession) {
    HttpClient client;
    ParseList(UpdateCheck(client, "100", "pw-registered"));
    // These cover one past the last index, below the closing index -1, an empty value, trailing
    // text, an explicit sign, a value beyond 32 bits, the wrong key and an empty body.
    for (const char* body : {"f=3", "f=-2", "f=", "f=1x", "f=+1", "f=99999999999", "g=0", ""}) {
        const std::string reply = Post(client, "script/get.php", body);
        EXPECT_GE(reply.size(), 2u) << body;
        EXPECT_NE("BF", reply.substr(0, 2)) << body;
    }
    HttpClient stranger;
    // A fresh client carries no session cookie, so neither a fetch nor a close is accepted.
    EXPECT_NE("BF", Post(stranger, "script/get.php", "f=0").substr(0, 2));
    EXPECT_NE("OK", Post(stranger, "script/get.php", "f=-1"));

    // A session that got no list ('U') has no file to fetch.
    HttpClient newcomer;
    ASSERT_EQ('U', UpdateCheck(newcomer, "200", "pw-new")[0]);
    EXPECT_NE("BF", Post(newcomer, "script/get.php", "f=0").substr(0, 2));
}

// A session older than a day is refused as if it did not exist.
TEST_F(ServerScripts, ExpiredSessionIsRefused) {
    HttpClient client;
    ParseList(UpdateCheck(client, "100", "pw-registered"));
    EXPECT_EQ("BFhello", Post(client, "script/get.php", "f=2"));

    // Moves the session's creation 86401 seconds back, one second past a day.
    EXPECT_TRUE(test::ExecuteOnTestState(data_, "UPDATE sessions SET created = created - 86401"));

    EXPECT_NE("BF", Post(client, "script/get.php", "f=2").substr(0, 2));
    EXPECT_NE("OK", Post(client, "script/get.php", "f=-1"));
}

TEST_F(ServerScripts, ListFollowsRepositoryChangesWhileSessionIndexesStayStable) {
    // Old enough for the server to cache their digests.
    const fs::path repo = data_ / "repository";
    // Backdating every entry by an hour makes their timestamps old, so the rewrites below give
    // them a newer modification time.
    for (const auto& entry : fs::recursive_directory_iterator(repo)) {
        fs::last_write_time(entry.path(), fs::file_time_type::clock::now() - std::chrono::hours(1));
    }
    HttpClient early;
    const auto before = ParseList(UpdateCheck(early, "100", "pw-registered"));
    ASSERT_EQ(3u, before.size());

    // Same size as "hello", so only a fresh digest, not a size change, can reveal the new
    // contents.
    WriteFile(repo / "b.txt", "HELLO");           // same size, new contents
    WriteFile(repo / "A/Sub/table.css", "td{}");  // new size
    // '0' (0x30) sorts before 'A' (0x41), so every later index in the new list shifts by one.
    WriteFile(repo / "0first.txt", "new");        // sorts before every other path

    HttpClient late;
    const auto after = ParseList(UpdateCheck(late, "100", "pw-registered"));
    ASSERT_EQ(4u, after.size());
    EXPECT_EQ("0first.txt", after[0].path);
    // Index 1 is now A\Sub\table.css, after 0first.txt.
    EXPECT_EQ(4u, after[1].size);
    EXPECT_EQ(Md5("td{}"), after[1].md5);
    EXPECT_EQ("b.txt", after[3].path);
    EXPECT_EQ(Md5("HELLO"), after[3].md5);

    // The earlier session's indexes still name the files of the list it was sent.
    EXPECT_EQ("BFHELLO", Post(early, "script/get.php", "f=2"));
    EXPECT_EQ("BFnew", Post(late, "script/get.php", "f=0"));
}

TEST_F(ServerScripts, RegistrationLifeCycle) {
    HttpClient client;
    // notify=1 is sent with the update check. GetNotify reads it back as true after registration.
    ASSERT_EQ('U', UpdateCheck(client, "200", "pw-new", "&notify=1&clientversion=310")[0]);

    // The body as the registration form builds it: hexadecimal UTF-8 with a terminating zero.
    client.ResetResponse();
    client.ClearFields();
    const struct {
        const char16_t* key;
        std::string value;
    } fields[] = {
        {u"name", "\xE5\xB1\xB1\xE7\x94\xB0 Taro"},  // "山田 Taro"
        {u"company", "Garage & Sons"},
        {u"distributor", "North"},
        {u"zip", ""},
        {u"address1", "1 Main St"},
        {u"address2", " "},
        {u"phone", "+81 3 1234"},
        {u"fax", "-"},
        {u"email", "taro@example.com"},
    };
    for (const auto& f : fields) {
        // The length includes the terminating zero from c_str(), so the field carries the value's
        // bytes plus one zero. An empty zip thus becomes a lone zero.
        client.AddEncodedField(f.key, f.value.c_str(), static_cast<int32_t>(f.value.size() + 1));
    }
    client.AddField(u"lang=en");
    client.SetUrl(Url("script/register.php"));
    ASSERT_EQ(0, client.Perform());
    // A successful registration answers " Done", leading space included.
    EXPECT_EQ(" Done", client.body());

    auto state = OpenState();
    EXPECT_EQ(UserState::Pending, state->GetState("200"));
    EXPECT_EQ(true, state->GetNotify("200"));
    const auto contact = state->GetContact("200");
    ASSERT_TRUE(contact);
    EXPECT_EQ(fields[0].value, contact->name);
    EXPECT_EQ("Garage & Sons", contact->company);
    // zip may be empty, unlike name, which RegistrationRefusesMalformedFieldsAndMissingSession
    // refuses when empty.
    EXPECT_EQ("", contact->zip);
    EXPECT_EQ(" ", contact->address2);
    EXPECT_EQ("en", contact->lang);

    HttpClient again;
    EXPECT_EQ('P', UpdateCheck(again, "200", "pw-new")[0]);
    std::string error;
    // Confirm turns the pending user into a registered one, so the next check on the same client
    // gets the list.
    ASSERT_TRUE(AdminCommands(data_, test::TestDatabase()).Confirm("200", &error)) << error;
    EXPECT_EQ('L', UpdateCheck(again, "200", "pw-new")[0]);
    // Read through the connection opened before Confirm, so the cleared flag is visible to an
    // already open connection.
    EXPECT_EQ(false, state->GetNotify("200"));
}

TEST_F(ServerScripts, RegistrationRefusesMalformedFieldsAndMissingSession) {
    const std::string good =
        "name=4100&company=4200&distributor=4300&zip=00&address1=4400&address2=4500&phone=3100&"
        "fax=3200&email=6100";
    // rest starts at "&company".
    const std::string rest = good.substr(good.find('&'));  // all but the name
    const struct {
        const char* what;
        std::string body;
    } cases[] = {
        {"empty required field", "name=00" + rest},
        {"no terminating zero", "name=41" + rest},
        {"two zero bytes", "name=410000" + rest},
        {"zero inside", "name=41004100" + rest},
        {"odd digit count", "name=4100" + rest + "0"},
        {"not hexadecimal", "name=4G00" + rest},
        {"not UTF-8", "name=FF00" + rest},
        {"percent form", "name=%41%00" + rest},
        {"missing field", good.substr(0, good.find("&email"))},
        {"repeated field", good + "&name=4200"},
        {"unknown language", good + "&lang=fr"},
    };
    HttpClient client;
    ASSERT_EQ('U', UpdateCheck(client, "200", "pw-new")[0]);
    for (const auto& c : cases) {
        const std::string reply = Post(client, "script/register.php", c.body);
        EXPECT_NE(" Done", reply) << c.what;
        EXPECT_GE(reply.size(), 2u) << c.what;
    }
    // None of the refused bodies changed the user's state.
    EXPECT_EQ(UserState::Unregistered, OpenState()->GetState("200"));

    HttpClient stranger;
    EXPECT_NE(" Done", Post(stranger, "script/register.php", good));
    // The refusals did not end the session: the same client still registers with the good body.
    EXPECT_EQ(" Done", Post(client, "script/register.php", good));
}

TEST_F(ServerScripts, ManualAddressNeedsCredentialsAndServesThePdf) {
    HttpClient client;
    // A wrong password and a missing manual both get something other than an address.
    EXPECT_NE("PDF AT: ", Post(client, "script/manual.php", "serial=100&pwd=wrong").substr(0, 8));
    EXPECT_NE("PDF AT: ",
              Post(client, "script/manual.php", "serial=100&pwd=pw-registered").substr(0, 8))
        << "no manual published yet";

    const std::string pdf = "%PDF-1.4\n% test manual\n%%EOF\n";
    WriteFile(data_ / "manual" / "Handbuch v2.pdf", pdf);
    const std::string reply = Post(client, "script/manual.php", "serial=100&pwd=pw-registered");
    // The space in the file name is percent-encoded in the address.
    EXPECT_EQ("PDF AT: " + server_->baseUrl() + "manual/Handbuch%20v2.pdf", reply);

    HttpClient download;
    // 8 is the length of "PDF AT: ".
    download.SetUrl(std::string_view(reply).substr(8));
    ASSERT_EQ(0, download.Perform());
    EXPECT_EQ(pdf, download.body());
}

TEST_F(ServerScripts, PublishedClientGoesOnlyToOlderClients) {
    const fs::path file = card_.root() / "UPDATE";
    WriteFile(file, "new client build");
    std::string error;
    // Published as client version 311.
    ASSERT_TRUE(AdminCommands(data_, test::TestDatabase()).PublishClient(file, 311, &error))
        << error;

    HttpClient older;
    const std::string reply = UpdateCheck(older, "100", "pw-registered", "&clientversion=310");
    // An older client gets the download address instead of a file list.
    EXPECT_EQ("Client Update: " + server_->baseUrl() + "client/UPDATE", reply);
    HttpClient download;
    // 15 is the length of "Client Update: ".
    download.SetUrl(std::string_view(reply).substr(15));
    ASSERT_EQ(0, download.Perform());
    EXPECT_EQ("new client build", download.body());

    HttpClient current;
    // An equal version gets the list, so only strictly older clients are sent the update.
    EXPECT_EQ('L', UpdateCheck(current, "100", "pw-registered", "&clientversion=311")[0]);
    // Registration comes before a client update.
    EXPECT_EQ('U', UpdateCheck(current, "200", "pw-new", "&clientversion=310")[0]);
}

TEST_F(ServerScripts, NestedLogTreeIsStoredWhereItBelongs) {
    card_.Write("root.log", "root");
    card_.Write("a.log", "first a");
    card_.Write("x.log", "deep x");
    card_.Write("again/a.log", "second a");

    HttpClient client;
    ParseList(UpdateCheck(client, "100", "pw-registered"));
    // The first upload goes into the session's root folder because no folder has been set yet.
    EXPECT_EQ("OK", Upload(client, "root.log", "root.log"));
    EXPECT_EQ("OK", Post(client, "script/logsetdir.php", "dir=2014"));
    EXPECT_EQ("OK", Upload(client, "a.log", "a.log"));
    EXPECT_EQ("OK", Post(client, "script/logsetdir.php", "dir=2014/\xE6\x97\xA5"));  // "2014/日"
    EXPECT_EQ("OK", Upload(client, "x.log", "x.log"));
    // Back in 2014 (as the walk's order can make it), a second a.log must not replace the first.
    EXPECT_EQ("OK", Post(client, "script/logsetdir.php", "dir=2014"));
    EXPECT_EQ("OK", Upload(client, "again/a.log", "a.log"));

    const auto uploads = OpenState()->ListUploads();
    ASSERT_EQ(4u, uploads.size());
    // All four uploads belong to one session, whose folder sits under the serial.
    const fs::path session = data_ / "uploads" / "100" / std::to_string(uploads[0].sessionId);
    EXPECT_EQ("root", ReadFile(session / "root.log"));
    EXPECT_EQ("first a", ReadFile(session / "2014" / "a.log"));
    EXPECT_EQ("deep x", ReadFile(session / "2014" / "\xE6\x97\xA5" / "x.log"));
    // A second a.log in the same folder is stored with a ".1" suffix instead of replacing the
    // first.
    EXPECT_EQ("second a", ReadFile(session / "2014" / "a.log.1"));
    // ListUploads keeps upload order, so the third entry is x.log, whose contents "deep x" are 6
    // bytes.
    EXPECT_EQ("2014/\xE6\x97\xA5", uploads[2].dir);
    EXPECT_EQ("x.log", uploads[2].name);
    EXPECT_EQ(6, uploads[2].size);
}

TEST_F(ServerScripts, LogScriptsRefuseTraversalAndRequestsWithoutSession) {
    card_.Write("ok.log", "data");
    HttpClient client;
    ParseList(UpdateCheck(client, "100", "pw-registered"));
    // These are relative escapes, absolute paths, empty, current-folder and doubled parts, a
    // trailing separator, backslashes and drive prefixes. Each must get an HTTP error status.
    for (const char* dir : {"../x", "/etc", "a/../../x", "..", ".", "a//b", "a/./b", "a/", "a\\b",
                            "C:/x", "c:", ""}) {
        Post(client, "script/logsetdir.php", std::string("dir=") + dir);
        EXPECT_GE(client.responseCode(), 400) << dir;
    }
    // Upload names must be a single plain file name, without separators, dot names or emptiness.
    for (const char* name : {"../up.log", "a/b.log", "a\\b.log", "..", ".", ""}) {
        Upload(client, "ok.log", name);
        EXPECT_GE(client.responseCode(), 400) << name;
    }
    // A folder accepted earlier stays the current one after refusals.
    EXPECT_EQ("OK", Post(client, "script/logsetdir.php", "dir=kept"));
    // This refusal leaves "kept" as the current folder, so the next upload lands there.
    Post(client, "script/logsetdir.php", "dir=../../escape");
    EXPECT_EQ("OK", Upload(client, "ok.log", "ok.log"));

    HttpClient stranger;
    Post(stranger, "script/logsetdir.php", "dir=2014");
    EXPECT_GE(stranger.responseCode(), 400);
    Upload(stranger, "ok.log", "ok.log");
    EXPECT_GE(stranger.responseCode(), 400);

    const auto uploads = OpenState()->ListUploads();
    ASSERT_EQ(1u, uploads.size());
    EXPECT_EQ("kept", uploads[0].dir);
    // Nothing landed outside the session's own folder.
    size_t files = 0;
    // Counting every regular file under uploads shows the single accepted upload is the only file
    // written.
    for (const auto& entry : fs::recursive_directory_iterator(data_ / "uploads")) {
        files += entry.is_regular_file();
    }
    EXPECT_EQ(1u, files);
    EXPECT_FALSE(fs::exists(data_ / "uploads" / "up.log"));
    EXPECT_FALSE(fs::exists(data_ / "escape"));
}

TEST_F(ServerScripts, MalformedRequestsGetErrorRepliesAndTheServerGoesOn) {
    HttpClient client;
    ParseList(UpdateCheck(client, "100", "pw-registered"));
    for (const char* script :
         {"script/update.php", "script/get.php", "script/register.php", "script/manual.php",
          "script/logsetdir.php", "script/logupload.php"}) {
        // These are a lone '%', invalid escapes and empty pairs, a key with no value, and bytes
        // that aren't UTF-8, each sent to every script.
        for (const char* body : {"%", "%zz=%%&&==", "serial", "\xFF\xFE\x00\x01"}) {
            const std::string reply = Post(client, script, body);
            EXPECT_GE(reply.size(), 2u) << script;
            EXPECT_NE("BF", reply.substr(0, 2)) << script;
            EXPECT_NE(" Done", reply) << script;
        }
    }
    // Multipart where a form is expected, and a form where multipart is expected.
    client.ClearFields();
    client.ResetResponse();
    client.AddFormPart("serial", HttpClient::FormPartKind::Contents, "100");
    client.SetUrl(Url("script/update.php"));
    ASSERT_EQ(0, client.Perform());
    // A multipart body carries no form fields to update.php, so the check fails as invalid
    // credentials.
    EXPECT_EQ('I', client.body()[0]);
    // The same client still gets a list afterwards, so the server kept serving.
    EXPECT_EQ('L', UpdateCheck(client, "100", "pw-registered")[0]);
}

}  // namespace
}  // namespace kivra
