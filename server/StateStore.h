// The server's state: users with their hashed passwords, registration state and contact
// details, sessions with the file list each was sent, update history, uploads, the digest cache
// of the repository and the published client. One interface, two engines: SQLite in the data
// folder (the default) and PostgreSQL, which several server processes on several hosts share.
// Every statement binds its values. The HTTP server calls in from many threads: each operation
// takes a connection of its own from a small pool, so a wait on the database holds up only the
// request that needs it. Writes report failure; nothing is acknowledged that was not kept.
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

#include "server/PasswordHash.h"

namespace kivra::server {

enum class UserState { Unregistered, Pending, Registered };

std::string_view UserStateName(UserState state);
std::optional<UserState> ParseUserState(std::string_view name);

struct ContactDetails {
    std::string name, company, distributor, zip, address1, address2, phone, fax, email;
    std::string lang;  // "en", or empty when the client sent none (a Japanese interface)
};

// The fields in the order the stores read them back.
inline std::array<std::string*, 10> ContactFields(ContactDetails& details) {
    return {&details.name,     &details.company,  &details.distributor, &details.zip,
            &details.address1, &details.address2, &details.phone,       &details.fax,
            &details.email,    &details.lang};
}

// A session's file list as stored: the paths, each ended by a zero byte. Kept joined, since a
// get.php needs one path of a list that may hold thousands.
class SessionFiles {
  public:
    SessionFiles() = default;
    explicit SessionFiles(std::string joined);
    size_t size() const { return count_; }
    // Path `index` (< size()).
    std::string_view operator[](size_t index) const;
    std::vector<std::string> All() const;

  private:
    std::string joined_;
    size_t count_ = 0;
};

struct Session {
    int64_t id = 0;
    std::string serial;
    int64_t created = 0;
    SessionFiles files;  // repository paths with '/', in the order of the list sent
    std::string logDir;  // current log folder, '/' separated, empty for the root
    int64_t served = 0;  // files fetched through get.php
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
    // Opens (creating on first use) the SQLite state file; nullptr and `error` on failure.
    // The file is made readable by its owner only.
    static std::unique_ptr<StateStore> Open(const std::filesystem::path& file, std::string* error,
                                            const StoreOptions& options = {});
    // The state the `database` setting names: empty for DATA/state.sqlite, a
    // "postgresql://..." address for a PostgreSQL database shared by several servers.
    static std::unique_ptr<StateStore> Connect(const std::string& database,
                                               const std::filesystem::path& dataDir,
                                               std::string* error,
                                               const StoreOptions& options = {});
    virtual ~StateStore() = default;
    StateStore(const StateStore&) = delete;
    StateStore& operator=(const StateStore&) = delete;

    bool AddUser(std::string_view serial, std::string_view password, UserState state,
                 std::string* error);
    // The user's state when serial and password match; nullopt otherwise.
    std::optional<UserState> CheckPassword(std::string_view serial, std::string_view password);
    virtual std::optional<UserState> GetState(std::string_view serial) = 0;
    // -1 when the state cannot be read.
    virtual int64_t CountUsers() = 0;
    virtual std::vector<UserSummary> ListUsers() = 0;
    // False with `error` when there is no such user or the hash cannot be made or stored.
    bool SetPassword(std::string_view serial, std::string_view password, std::string* error);
    // The user and their sessions; history and upload records stay as records of what was.
    virtual bool DeleteUser(std::string_view serial, std::string* error) = 0;
    // A consistent copy of the whole state into `target` (SQLite's online backup), taken while
    // the server goes on serving.
    virtual bool Backup(const std::filesystem::path& target, std::string* error) = 0;
    virtual bool SetState(std::string_view serial, UserState state) = 0;
    virtual bool SetNotify(std::string_view serial, bool notify) = 0;
    virtual std::optional<bool> GetNotify(std::string_view serial) = 0;
    // Stores the details and makes the registration pending.
    virtual bool StoreContact(std::string_view serial, const ContactDetails& details) = 0;
    virtual std::optional<ContactDetails> GetContact(std::string_view serial) = 0;

    // A new session for `serial` under the token's digest; its id, or nullopt on failure.
    virtual std::optional<int64_t> CreateSession(std::string_view tokenDigest,
                                                 std::string_view serial,
                                                 const std::vector<std::string>& files) = 0;
    // The live session with that token digest (sessions expire after a day).
    virtual std::optional<Session> FindSession(std::string_view tokenDigest) = 0;
    virtual bool SetSessionLogDir(int64_t sessionId, std::string_view dir) = 0;
    virtual bool CountServedFile(int64_t sessionId) = 0;

    virtual bool RecordHistory(std::string_view serial, int64_t sessionId, int64_t filesServed) = 0;
    virtual std::vector<HistoryRecord> ListHistory() = 0;

    virtual bool RecordUpload(const UploadRecord& upload) = 0;
    virtual std::vector<UploadRecord> ListUploads() = 0;

    // The journal of uploads in progress: a row before the staged file is written, replaced by
    // the upload's row in one transaction once the file is in place.
    virtual std::optional<int64_t> BeginIncomingUpload(std::string_view folder,
                                                       std::string_view stagedName) = 0;
    virtual bool CommitUpload(int64_t incomingId, const UploadRecord& upload) = 0;
    virtual bool DropIncomingUpload(int64_t incomingId) = 0;
    virtual std::vector<IncomingUpload> ListIncomingUploads() = 0;

    // Deletes expired sessions and, when the retention is positive, history older than it.
    virtual std::optional<PruneResult> Prune(int64_t historyRetentionSeconds) = 0;

    virtual std::optional<CachedDigest> FindDigest(std::string_view path) = 0;
    virtual bool StoreDigest(std::string_view path, const CachedDigest& digest) = 0;

    virtual bool SetClientRelease(const ClientRelease& release) = 0;
    virtual std::optional<ClientRelease> GetClientRelease() = 0;

  protected:
    StateStore() = default;

    static constexpr int64_t kSessionLifetimeSeconds = 24 * 60 * 60;
    static int64_t Now();
    // A session's file list as stored (SessionFiles).
    static std::string JoinPaths(const std::vector<std::string>& files);

    struct Credentials {
        PasswordHash hash;
        UserState state = UserState::Unregistered;
    };
    // The engines' part of the password operations; hashing stays here, in one place.
    virtual bool InsertUser(std::string_view serial, const PasswordHash& hash, UserState state,
                            std::string* error) = 0;
    virtual std::optional<Credentials> FindCredentials(std::string_view serial) = 0;
    virtual bool UpdatePasswordHash(std::string_view serial, const PasswordHash& hash,
                                    std::string* error) = 0;
};

}  // namespace kivra::server
