// What the update job's suites share: a card, a server, a scripted window, and builders for the
// server's replies.
#pragma once

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/MessageCatalog.h"
#include "catalog/MessageIds.h"
#include "job/UpdateJob.h"
#include "net/HttpClient.h"
#include "platform/Text.h"
#include "support/ScriptedJobWindow.h"
#include "support/TempCard.h"
#include "support/TestHttpServer.h"
#include "update/UpdateWorker.h"

namespace kivra::test {

// Returns the raw binary digest rather than hex text, which is the form stored in list records and
// in ver.dat.
inline std::string Md5Of(std::string_view data) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(data.data(), data.size(), digest, &length, EVP_md5(), nullptr);
    return std::string(reinterpret_cast<const char*>(digest), length);
}

// One list entry as the server sends it (size most significant byte first).
struct ListEntry {
    std::string path;  // with backslashes
    std::string contents;
    // Written unchanged into byte 267 of the wire record.
    uint8_t localDigest = 0;
    std::string revision = "rev-1";
    int64_t size = -1;     // -1: the contents' length
    std::string md5 = "";  // empty: the contents' digest
};

// Narrowed to 32 bits for the record. For example, -1 with contents "abc" gives 3, while an
// explicit 0 stays 0 even when the contents are not empty.
inline uint32_t ListedSize(const ListEntry& entry) {
    return static_cast<uint32_t>(entry.size >= 0 ? entry.size : entry.contents.size());
}

inline std::string ListedMd5(const ListEntry& entry) {
    return entry.md5.empty() ? Md5Of(entry.contents) : entry.md5;
}

// Builds a 284-byte record with zero padding. The path fills bytes 0-247 and is cut at 248. The
// size is big-endian in 248-251, so 0x01020304 becomes 01 02 03 04. The revision takes up to 15
// bytes in 252-266, the flag sits at 267 and the digest at 268-283.
inline std::string WireRecord(const ListEntry& entry) {
    std::string record(284, '\0');
    std::memcpy(record.data(), entry.path.data(), std::min<size_t>(entry.path.size(), 248));
    const uint32_t size = ListedSize(entry);
    for (int i = 0; i < 4; ++i) {
        record[248 + i] = static_cast<char>(size >> (24 - 8 * i));
    }
    std::memcpy(record.data() + 252, entry.revision.data(),
                std::min<size_t>(entry.revision.size(), 15));
    record[267] = static_cast<char>(entry.localDigest);
    // Copies exactly 16 bytes, so an explicit md5 is expected to be a full MD5 digest.
    std::memcpy(record.data() + 268, ListedMd5(entry).data(), 16);
    return record;
}

// ver.dat for `entries` with the given digests (size least significant byte first).
inline std::string VerDat(const std::vector<ListEntry>& entries,
                          const std::vector<std::string>& digests) {
    // Uses the wire layout but stores the size least significant byte first, so 9 becomes 09 00 00
    // 00. Each record's digest is replaced by digests[i], so `digests` needs one entry per list
    // entry.
    std::string bytes;
    for (size_t i = 0; i < entries.size(); ++i) {
        std::string record = WireRecord(entries[i]);
        const uint32_t size = ListedSize(entries[i]);
        for (int b = 0; b < 4; ++b) {
            record[248 + b] = static_cast<char>(size >> (8 * b));
        }
        std::memcpy(record.data() + 268, digests[i].data(), 16);
        bytes += record;
    }
    return bytes;
}

// The reply is 'L', then byte1, then the entry count as two bytes high first, then the records.
// For example, three entries give 00 03.
inline std::string ListReply(const std::vector<ListEntry>& entries, char byte1 = '?') {
    std::string reply = "L";
    reply += byte1;
    reply += static_cast<char>(entries.size() >> 8);
    reply += static_cast<char>(entries.size() & 0xFF);
    for (const ListEntry& entry : entries) {
        reply += WireRecord(entry);
    }
    return reply;
}

inline std::u16string Text(int id) {
    return MessageCatalog::GetText(id);
}

inline std::u16string Text(int id, std::initializer_list<FormatArg> args) {
    return FormatText(MessageCatalog::GetText(id), args);
}

// Leaves programPath and outcome unset, so a test that reads the outcome sets it on the job
// itself.
inline UpdateJob* NewJob(JobWindow& window, std::u16string serial = u"123456789",
                         std::u16string password = u"demo-pass", int batch = 0) {
    auto* job = new UpdateJob;
    job->hwnd = &window;
    job->serial = std::move(serial);
    job->password = std::move(password);
    job->batch = batch;
    return job;
}

using Box = std::pair<std::u16string, unsigned>;
using Post = std::pair<unsigned, uintptr_t>;

class UpdateJobTest : public ::testing::Test {
  protected:
    // Resets the shared status log and progress counters so each test starts from zero. Language
    // 1033 makes Text() match the strings the job shows. The environment variable points the job's
    // client at this local server.
    void SetUp() override {
        ASSERT_TRUE(server.listening());
        MessageCatalog::SelectLanguage(1033);
        setenv("UPDATE_SERVER_URL", server.BaseUrl().c_str(), 1);
        StatusLog.Replace(u"");
        ProgressBoard.filesDone = 0;
        ProgressBoard.filesTotal = 0;
    }

    // The list reply (with a session cookie) and get.php answering "BF" and each entry's
    // contents; "f=-1" gets "ok".
    void ServeList(const std::vector<ListEntry>& entries) {
        // The reply bytes are built once, when ServeList is called. The cookie set here is the
        // session the get.php requests must send back.
        server.On("POST", "/script/update.php",
                  [reply = ListReply(entries)](const RecordedRequest&, httplib::Response& res) {
                      res.set_header("Set-Cookie", "session=s1; Path=/");
                      res.set_content(reply, "application/octet-stream");
                  });
        server.On("POST", "/script/get.php",
                  [entries](const RecordedRequest& request, httplib::Response& res) {
                      // "-1" and any index past the list get "ok", which is the closing request's
                      // answer.
                      const int index = std::atoi(request.Param("f").c_str());
                      if (index < 0 || index >= static_cast<int>(entries.size())) {
                          res.set_content("ok", "text/plain");
                          return;
                      }
                      // The two-byte "BF" marker precedes the contents. The job reports only the
                      // content length, for example 9 bytes for "config=1\n".
                      res.set_content("BF" + entries[index].contents, "application/octet-stream");
                  });
    }

    // Unlike NewJob, this fills programPath and points outcome at the fixture's field, so tests
    // can check `outcome` after the run.
    int Run(int batch = 0, int notify = 0, std::u16string serial = u"123456789",
            std::u16string password = u"demo-pass") {
        auto* job = new UpdateJob;
        job->hwnd = &window;
        job->serial = std::move(serial);
        job->password = std::move(password);
        job->programPath = u"/card/UPDATE";
        job->notify = notify;
        job->batch = batch;
        job->outcome = &outcome;
        return UpdateWorker(job);
    }

    // The "f" values of the get.php requests, in order.
    std::vector<std::string> GetRequests() const {
        // For example, three files fetched and then the session closed gives {"0","1","2","-1"}.
        std::vector<std::string> result;
        for (const RecordedRequest& request : server.requests()) {
            if (request.path == "/script/get.php") {
                result.push_back(request.Param("f"));
            }
        }
        return result;
    }

    // Lists every recorded request path in order, for any endpoint.
    std::vector<std::string> Paths() const {
        std::vector<std::string> result;
        for (const RecordedRequest& request : server.requests()) {
            result.push_back(request.path);
        }
        return result;
    }

    TestHttpServer server;
    TempCard card;
    ScriptedJobWindow window;
    // Starts as Failed, so a run that never writes its outcome reads as a failure.
    UpdateOutcome outcome = UpdateOutcome::Failed;
};

}  // namespace kivra::test
