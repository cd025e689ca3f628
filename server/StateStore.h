// The server's state in one SQLite file: users with their hashed passwords, registration state
// and contact details, sessions with the file list each was sent, update history, uploads, the
// digest cache of the repository and the published client. Every statement binds its values.
// One connection guarded by a mutex: the HTTP server calls in from several threads.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;

namespace kivra::server {

enum class UserState { Unregistered, Pending, Registered };

std::string_view UserStateName(UserState state);
std::optional<UserState> ParseUserState(std::string_view name);

struct ContactDetails {
    std::string name, company, distributor, zip, address1, address2, phone, fax, email;
    std::string lang;  // "en", or empty when the client sent none (a Japanese interface)
};

struct Session {
    int64_t id = 0;
    std::string serial;
    int64_t created = 0;
    std::vector<std::string> files;  // repository paths with '/', in the order of the list sent
    std::string logDir;              // current log folder, '/' separated, empty for the root
    int64_t served = 0;              // files fetched through get.php
};

struct UploadRecord {
    int64_t id = 0;
    std::string serial;
    int64_t sessionId = 0;
    int64_t time = 0;
    std::string dir;
    std::string name;
    std::string storedPath;
    int64_t size = 0;
};

struct HistoryRecord {
    std::string serial;
    int64_t sessionId = 0;
    int64_t time = 0;
    int64_t filesServed = 0;
};

struct CachedDigest {
    int64_t size = 0;
    int64_t mtimeNs = 0;
    int64_t inode = 0;
    std::array<uint8_t, 16> md5{};
};

struct ClientRelease {
    std::string name;
    int64_t version = 0;
};

class StateStore {
  public:
    // Opens (creating on first use) the state file; nullptr and `error` on failure.
    static std::unique_ptr<StateStore> Open(const std::filesystem::path& file, std::string* error);
    ~StateStore();
    StateStore(const StateStore&) = delete;
    StateStore& operator=(const StateStore&) = delete;

    bool AddUser(std::string_view serial, std::string_view password, UserState state,
                 std::string* error);
    // The user's state when serial and password match; nullopt otherwise.
    std::optional<UserState> CheckPassword(std::string_view serial, std::string_view password);
    std::optional<UserState> GetState(std::string_view serial);
    bool SetState(std::string_view serial, UserState state);
    bool SetNotify(std::string_view serial, bool notify);
    std::optional<bool> GetNotify(std::string_view serial);
    // Stores the details and makes the registration pending.
    bool StoreContact(std::string_view serial, const ContactDetails& details);
    std::optional<ContactDetails> GetContact(std::string_view serial);

    // A new session for `serial` under the token's digest; its id, or nullopt on failure.
    std::optional<int64_t> CreateSession(std::string_view tokenDigest, std::string_view serial,
                                         const std::vector<std::string>& files);
    // The live session with that token digest (sessions expire after a day).
    std::optional<Session> FindSession(std::string_view tokenDigest);
    bool SetSessionLogDir(int64_t sessionId, std::string_view dir);
    bool CountServedFile(int64_t sessionId);

    bool RecordHistory(std::string_view serial, int64_t sessionId, int64_t filesServed);
    std::vector<HistoryRecord> ListHistory();

    bool RecordUpload(const UploadRecord& upload);
    std::vector<UploadRecord> ListUploads();

    std::optional<CachedDigest> FindDigest(std::string_view path);
    bool StoreDigest(std::string_view path, const CachedDigest& digest);

    bool SetClientRelease(const ClientRelease& release);
    std::optional<ClientRelease> GetClientRelease();

  private:
    explicit StateStore(sqlite3* db) : db_(db) {}

    sqlite3* db_;
    std::mutex mutex_;
};

}  // namespace kivra::server
