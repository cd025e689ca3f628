// The server's state in one SQLite file: users with their hashed passwords, registration state
// and contact details, sessions with the file list each was sent, update history, uploads, the
// digest cache of the repository and the published client. Every statement binds its values.
// The HTTP server calls in from many threads: each operation takes a connection of its own
// from a small pool, so a wait on the database (another process's write lock) holds up only
// the request that needs it. Writes report failure; nothing is acknowledged that was not kept.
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

// An upload between its staged file and its row: what a restart must undo.
struct IncomingUpload {
    int64_t id = 0;
    std::string folder;      // below the uploads folder, '/' separated
    std::string stagedName;  // in the staging folder
};

struct PruneResult {
    int64_t sessions = 0;
    int64_t history = 0;
};

struct StoreOptions {
    int busyTimeoutMs = 5000;  // how long one operation waits for another writer
};

struct UserSummary {
    std::string serial;
    UserState state = UserState::Unregistered;
    bool notify = false;
    int64_t contactTime = 0;  // when the details were last sent; 0 never
    std::string name, company;
};

struct ClientRelease {
    std::string name;
    int64_t version = 0;
};

class StateStore {
  public:
    // Opens (creating on first use) the state file; nullptr and `error` on failure.
    // The file is made readable by its owner only.
    static std::unique_ptr<StateStore> Open(const std::filesystem::path& file, std::string* error,
                                            const StoreOptions& options = {});
    ~StateStore();
    StateStore(const StateStore&) = delete;
    StateStore& operator=(const StateStore&) = delete;

    bool AddUser(std::string_view serial, std::string_view password, UserState state,
                 std::string* error);
    // The user's state when serial and password match; nullopt otherwise.
    std::optional<UserState> CheckPassword(std::string_view serial, std::string_view password);
    std::optional<UserState> GetState(std::string_view serial);
    // -1 when the state cannot be read.
    int64_t CountUsers();
    std::vector<UserSummary> ListUsers();
    // False with `error` when there is no such user or the hash cannot be made or stored.
    bool SetPassword(std::string_view serial, std::string_view password, std::string* error);
    // The user and their sessions; history and upload records stay as records of what was.
    bool DeleteUser(std::string_view serial, std::string* error);
    // A consistent copy of the whole state into `target` (SQLite's online backup), taken while
    // the server goes on serving.
    bool Backup(const std::filesystem::path& target, std::string* error);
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

    // The journal of uploads in progress: a row before the staged file is written, replaced by
    // the upload's row in one transaction once the file is in place.
    std::optional<int64_t> BeginIncomingUpload(std::string_view folder,
                                               std::string_view stagedName);
    bool CommitUpload(int64_t incomingId, const UploadRecord& upload);
    bool DropIncomingUpload(int64_t incomingId);
    std::vector<IncomingUpload> ListIncomingUploads();

    // Deletes expired sessions and, when the retention is positive, history older than it.
    std::optional<PruneResult> Prune(int64_t historyRetentionSeconds);

    std::optional<CachedDigest> FindDigest(std::string_view path);
    bool StoreDigest(std::string_view path, const CachedDigest& digest);

    bool SetClientRelease(const ClientRelease& release);
    std::optional<ClientRelease> GetClientRelease();

  private:
    StateStore(std::filesystem::path file, const StoreOptions& options);
    sqlite3* OpenConnection(std::string* error);

    // A pooled connection for one operation; null when none could be opened, which makes
    // every statement on it fail.
    class Lease {
      public:
        explicit Lease(StateStore& store);
        ~Lease();
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        sqlite3* get() const { return db_; }

      private:
        StateStore& store_;
        sqlite3* db_ = nullptr;
    };

    std::filesystem::path file_;
    StoreOptions options_;
    std::mutex poolMutex_;
    std::vector<sqlite3*> idle_;
};

}  // namespace kivra::server
