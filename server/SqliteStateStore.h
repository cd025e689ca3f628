// The state in one SQLite file in the data folder (WAL, synchronous FULL): the default engine.
#pragma once

#include "server/StateStore.h"

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// A forward declaration keeps sqlite3.h out of every file that includes this header.
struct sqlite3;

namespace kivra::server {

// Open is the only way to build one, since the constructor is private.
class SqliteStateStore final : public StateStore {
  public:
    static std::unique_ptr<SqliteStateStore> Open(const std::filesystem::path& file,
                                                  std::string* error, const StoreOptions& options);
    ~SqliteStateStore() override;

    std::optional<UserState> GetState(std::string_view serial) override;
    int64_t CountUsers() override;
    std::vector<UserSummary> ListUsers() override;
    bool DeleteUser(std::string_view serial, std::string* error) override;
    bool Backup(const std::filesystem::path& target, std::string* error) override;
    bool SetState(std::string_view serial, UserState state) override;
    bool SetNotify(std::string_view serial, bool notify) override;
    std::optional<bool> GetNotify(std::string_view serial) override;
    bool StoreContact(std::string_view serial, const ContactDetails& details) override;
    std::optional<ContactDetails> GetContact(std::string_view serial) override;
    std::optional<int64_t> CreateSession(std::string_view tokenDigest, std::string_view serial,
                                         const std::vector<std::string>& files) override;
    std::optional<Session> FindSession(std::string_view tokenDigest) override;
    bool SetSessionLogDir(int64_t sessionId, std::string_view dir) override;
    bool CountServedFile(int64_t sessionId) override;
    bool RecordHistory(std::string_view serial, int64_t sessionId, int64_t filesServed) override;
    std::vector<HistoryRecord> ListHistory() override;
    bool RecordUpload(const UploadRecord& upload) override;
    std::vector<UploadRecord> ListUploads() override;
    std::optional<int64_t> BeginIncomingUpload(std::string_view folder,
                                               std::string_view stagedName) override;
    bool CommitUpload(int64_t incomingId, const UploadRecord& upload) override;
    bool DropIncomingUpload(int64_t incomingId) override;
    std::vector<IncomingUpload> ListIncomingUploads() override;
    std::optional<PruneResult> Prune(int64_t historyRetentionSeconds) override;
    std::optional<CachedDigest> FindDigest(std::string_view path) override;
    bool StoreDigest(std::string_view path, const CachedDigest& digest) override;
    bool SetClientRelease(const ClientRelease& release) override;
    std::optional<ClientRelease> GetClientRelease() override;

  protected:
    // Kept protected, so outside code cannot call these directly on a SqliteStateStore.
    bool InsertUser(std::string_view serial, const PasswordHash& hash, UserState state,
                    std::string* error) override;
    std::optional<Credentials> FindCredentials(std::string_view serial) override;
    bool UpdatePasswordHash(std::string_view serial, const PasswordHash& hash,
                            std::string* error) override;

  private:
    SqliteStateStore(std::filesystem::path file, const StoreOptions& options);
    sqlite3* OpenConnection(std::string* error);

    // A pooled connection for one operation; null when none could be opened, which makes
    // every statement on it fail.
    class Lease {
      public:
        explicit Lease(SqliteStateStore& store);
        ~Lease();
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        // May be null; statements prepared on a null connection fail.
        sqlite3* get() const { return db_; }

      private:
        // A reference, so a Lease must not outlive its store.
        SqliteStateStore& store_;
        sqlite3* db_ = nullptr;
    };

    // Each new connection opens this path, and error messages name it.
    std::filesystem::path file_;
    // Read for the busy timeout of each new connection.
    StoreOptions options_;
    // Guards idle_ only and is never held during database work.
    std::mutex poolMutex_;
    // Connections not currently leased. It grows to the peak number of leases held at once and is
    // closed by the destructor.
    std::vector<sqlite3*> idle_;
};

}  // namespace kivra::server
