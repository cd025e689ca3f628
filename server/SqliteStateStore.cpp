/*
 * Implements the state store on one SQLite file. Open creates the file with a private mode, runs
 * the schema on a first connection and puts that connection in the idle pool. Every operation
 * takes a Lease, which borrows an idle connection or opens a new one, runs its prepared statements
 * through the local Statement wrapper, and hands the connection back when it goes out of scope.
 * Changes that span two tables (CommitUpload, DeleteUser) run inside BEGIN IMMEDIATE so both land
 * or neither does. Threads share only the pool list; waits on the file itself are left to SQLite's
 * locking and the configured busy timeout.
 */
#include "server/SqliteStateStore.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kivra::server {

namespace {

// WAL lets readers go on while one connection writes; synchronous FULL makes a commit survive a
// power cut, so an acknowledged upload's row is on disk before the reply.
const char kPragmas[] = "PRAGMA journal_mode = WAL; PRAGMA synchronous = FULL;";

// Run on every Open; IF NOT EXISTS makes it a no-op on an existing file. The CHECK on
// client_release keeps at most one row, id 1. An incoming_uploads row stays until CommitUpload or
// DropIncomingUpload removes it. Digests are keyed by path and keep the size, mtime and inode that
// FindDigest returns beside the md5.
const char kSchema[] = R"sql(
CREATE TABLE IF NOT EXISTS users (
    serial TEXT PRIMARY KEY,
    salt BLOB NOT NULL,
    hash BLOB NOT NULL,
    iterations INTEGER NOT NULL,
    state TEXT NOT NULL,
    notify INTEGER NOT NULL DEFAULT 0,
    name TEXT, company TEXT, distributor TEXT, zip TEXT, address1 TEXT, address2 TEXT,
    phone TEXT, fax TEXT, email TEXT, lang TEXT,
    contact_time INTEGER
);
CREATE TABLE IF NOT EXISTS sessions (
    id INTEGER PRIMARY KEY,
    token_digest TEXT NOT NULL UNIQUE,
    serial TEXT NOT NULL,
    created INTEGER NOT NULL,
    files BLOB NOT NULL,
    log_dir TEXT NOT NULL DEFAULT '',
    served INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE IF NOT EXISTS history (
    id INTEGER PRIMARY KEY,
    serial TEXT NOT NULL,
    session_id INTEGER NOT NULL,
    time INTEGER NOT NULL,
    files_served INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS uploads (
    id INTEGER PRIMARY KEY,
    serial TEXT NOT NULL,
    session_id INTEGER NOT NULL,
    time INTEGER NOT NULL,
    dir TEXT NOT NULL,
    name TEXT NOT NULL,
    stored_path TEXT NOT NULL,
    size INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS incoming_uploads (
    id INTEGER PRIMARY KEY,
    folder TEXT NOT NULL,
    staged_name TEXT NOT NULL,
    time INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS sessions_created ON sessions (created);
CREATE INDEX IF NOT EXISTS history_time ON history (time);
CREATE TABLE IF NOT EXISTS digests (
    path TEXT PRIMARY KEY,
    size INTEGER NOT NULL,
    mtime_ns INTEGER NOT NULL,
    inode INTEGER NOT NULL,
    md5 BLOB NOT NULL
);
CREATE TABLE IF NOT EXISTS client_release (
    id INTEGER PRIMARY KEY CHECK (id = 1),
    name TEXT NOT NULL,
    version INTEGER NOT NULL,
    published INTEGER NOT NULL
);
)sql";

// Rows touched by the last statement on this connection. Each lease has its own connection, so
// another thread's statement cannot change the count. A null connection reads as zero, so a failed
// lease looks like nothing changed.
int Changes(sqlite3* db) {
    return db ? sqlite3_changes(db) : 0;
}

// One prepared statement, finalised on every way out.
class Statement {
  public:
    // If the prepare fails, including on a null db, stmt_ stays null. Every Bind then does nothing
    // and Step returns SQLITE_ERROR, so callers only need to check the step result.
    Statement(sqlite3* db, const char* sql) {
        if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) {
            stmt_ = nullptr;
        }
    }
    // sqlite3_finalize accepts a null statement, so a failed prepare needs no separate case.
    ~Statement() { sqlite3_finalize(stmt_); }
    // A copy would finalize the same statement twice.
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool ok() const { return stmt_ != nullptr; }

    // SQLITE_TRANSIENT makes SQLite copy the bytes, so the view may point at a temporary that dies
    // right after the call.
    Statement& Bind(int index, std::string_view text) {
        if (stmt_) {
            sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()),
                              SQLITE_TRANSIENT);
        }
        return *this;
    }
    Statement& BindBlob(int index, std::string_view bytes) {
        if (stmt_) {
            sqlite3_bind_blob(stmt_, index, bytes.data(), static_cast<int>(bytes.size()),
                              SQLITE_TRANSIENT);
        }
        return *this;
    }
    Statement& Bind(int index, int64_t value) {
        if (stmt_) {
            sqlite3_bind_int64(stmt_, index, value);
        }
        return *this;
    }

    // SQLITE_ROW, SQLITE_DONE or an error code.
    int Step() { return stmt_ ? sqlite3_step(stmt_) : SQLITE_ERROR; }
    // For statements that return no rows: true only when the statement ran to SQLITE_DONE.
    bool Run() { return Step() == SQLITE_DONE; }

    // Valid only after Step returned SQLITE_ROW. A NULL column gives an empty string. The length
    // comes from column_bytes, so zero bytes inside the text are kept.
    std::string Text(int column) const {
        const auto* text = sqlite3_column_text(stmt_, column);
        return text ? std::string(reinterpret_cast<const char*>(text),
                                  static_cast<size_t>(sqlite3_column_bytes(stmt_, column)))
                    : std::string();
    }
    std::string Blob(int column) const {
        const void* blob = sqlite3_column_blob(stmt_, column);
        return blob ? std::string(static_cast<const char*>(blob),
                                  static_cast<size_t>(sqlite3_column_bytes(stmt_, column)))
                    : std::string();
    }
    // A NULL column reads as 0.
    int64_t Int(int column) const { return sqlite3_column_int64(stmt_, column); }

  private:
    sqlite3_stmt* stmt_ = nullptr;
};

}  // namespace

// The file is created before SQLite opens it. OpenConnection opens without SQLITE_OPEN_CREATE and
// relies on the file made here.
std::unique_ptr<SqliteStateStore> SqliteStateStore::Open(const std::filesystem::path& file,
                                                         std::string* error,
                                                         const StoreOptions& options) {
    // The state holds password hashes and owners' contact details: readable by the server's
    // user only. SQLite gives its -wal and -shm files the database file's mode.
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        *error = "cannot open " + file.string() + ": " + std::strerror(errno);
        return nullptr;
    }
    // O_CREAT's mode applies only to a new file; fchmod also narrows a file that already existed
    // with a wider mode.
    fchmod(fd, 0600);
    ::close(fd);
    // Narrows -wal and -shm files left from an earlier run; when they do not exist, chmod fails
    // and the result is ignored.
    for (const char* suffix : {"-wal", "-shm"}) {
        chmod((file.string() + suffix).c_str(), 0600);
    }
    // The constructor is private, so make_unique cannot reach it.
    std::unique_ptr<SqliteStateStore> store(new SqliteStateStore(file, options));
    sqlite3* db = store->OpenConnection(error);
    if (!db) {
        return nullptr;
    }
    char* message = nullptr;
    // The schema runs once, on the first connection. On failure this connection is closed here
    // because it is not yet in the pool, which the destructor closes.
    if (sqlite3_exec(db, kSchema, nullptr, nullptr, &message) != SQLITE_OK) {
        *error = "cannot prepare " + file.string() + ": " + (message ? message : "unknown error");
        sqlite3_free(message);
        sqlite3_close(db);
        return nullptr;
    }
    // Seeds the pool, so the first Lease reuses this connection instead of opening another.
    store->idle_.push_back(db);
    return store;
}

SqliteStateStore::SqliteStateStore(std::filesystem::path file, const StoreOptions& options)
    : file_(std::move(file)), options_(options) {}

// Closes only pooled connections, so every Lease must have ended before the store is destroyed.
SqliteStateStore::~SqliteStateStore() {
    for (sqlite3* db : idle_) {
        sqlite3_close(db);
    }
}

sqlite3* SqliteStateStore::OpenConnection(std::string* error) {
    sqlite3* db = nullptr;
    const int rc =
        sqlite3_open_v2(file_.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        *error =
            "cannot open " + file_.string() + ": " + (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
        // On an open failure SQLite may still hand back a handle that carries the message; it is
        // closed either way.
        sqlite3_close(db);
        return nullptr;
    }
    sqlite3_busy_timeout(db, options_.busyTimeoutMs);
    char* message = nullptr;
    if (sqlite3_exec(db, kPragmas, nullptr, nullptr, &message) != SQLITE_OK) {
        *error = "cannot prepare " + file_.string() + ": " + (message ? message : "unknown error");
        sqlite3_free(message);
        sqlite3_close(db);
        return nullptr;
    }
    return db;
}

// Each caller takes a connection of its own for the length of one operation; the mutex guards
// only the list of idle connections, never a wait on the database.
SqliteStateStore::Lease::Lease(SqliteStateStore& store) : store_(store) {
    {
        // The lock is released before OpenConnection, so opening a new connection never holds up
        // other threads taking or returning one.
        std::lock_guard lock(store_.poolMutex_);
        if (!store_.idle_.empty()) {
            db_ = store_.idle_.back();
            store_.idle_.pop_back();
            return;
        }
    }
    // The error is dropped: db_ stays null and every statement on this lease fails. The pool grows
    // to the largest number of leases held at once and never shrinks.
    std::string error;
    db_ = store_.OpenConnection(&error);
}

// A null lease has nothing to return. Returned connections go to the back and are reused first.
SqliteStateStore::Lease::~Lease() {
    if (!db_) {
        return;
    }
    std::lock_guard lock(store_.poolMutex_);
    store_.idle_.push_back(db_);
}

// A duplicate serial breaks the primary key and Step reports SQLITE_CONSTRAINT. Any other failure,
// including a null lease or a failed prepare, falls to the generic message.
bool SqliteStateStore::InsertUser(std::string_view serial, const PasswordHash& hash,
                                  UserState state, std::string* error) {
    Lease lease(*this);
    sqlite3* db = lease.get();
    Statement insert(db,
                     "INSERT INTO users (serial, salt, hash, iterations, state) "
                     "VALUES (?1, ?2, ?3, ?4, ?5)");
    // Iterations are widened to int64_t so the integer Bind overload is chosen.
    insert.Bind(1, serial)
        .BindBlob(2, hash.salt)
        .BindBlob(3, hash.hash)
        .Bind(4, int64_t{hash.iterations})
        .Bind(5, UserStateName(state));
    const int rc = insert.Step();
    if (rc == SQLITE_CONSTRAINT) {
        *error = "serial number already exists";
        return false;
    }
    if (rc != SQLITE_DONE) {
        *error = db ? sqlite3_errmsg(db) : "cannot open the state";
        return false;
    }
    return true;
}

// An unknown serial and a failed lease both give nullopt. A state text that does not parse becomes
// Unregistered, not a missing user.
std::optional<StateStore::Credentials> SqliteStateStore::FindCredentials(std::string_view serial) {
    Lease lease(*this);
    Statement query(lease.get(),
                    "SELECT salt, hash, iterations, state FROM users WHERE serial = ?1");
    query.Bind(1, serial);
    if (query.Step() != SQLITE_ROW) {
        return std::nullopt;
    }
    Credentials found;
    found.hash.salt = query.Blob(0);
    found.hash.hash = query.Blob(1);
    found.hash.iterations = static_cast<int>(query.Int(2));
    found.state = ParseUserState(query.Text(3)).value_or(UserState::Unregistered);
    return found;
}

// Unlike FindCredentials, a state text that does not parse yields nullopt.
std::optional<UserState> SqliteStateStore::GetState(std::string_view serial) {
    Lease lease(*this);
    sqlite3* db = lease.get();
    Statement query(db, "SELECT state FROM users WHERE serial = ?1");
    query.Bind(1, serial);
    if (query.Step() != SQLITE_ROW) {
        return std::nullopt;
    }
    return ParseUserState(query.Text(0));
}

// Returns -1 on failure, so it cannot be mistaken for zero users.
int64_t SqliteStateStore::CountUsers() {
    Lease lease(*this);
    Statement query(lease.get(), "SELECT COUNT(*) FROM users");
    return query.Step() == SQLITE_ROW ? query.Int(0) : -1;
}

// The UPDATE succeeds on an unknown serial but touches no row, so the Changes check is what makes
// that case return false.
bool SqliteStateStore::SetState(std::string_view serial, UserState state) {
    Lease lease(*this);
    sqlite3* db = lease.get();
    Statement update(db, "UPDATE users SET state = ?2 WHERE serial = ?1");
    update.Bind(1, serial).Bind(2, UserStateName(state));
    return update.Run() && Changes(db) == 1;
}

// Stored as 0 or 1; GetNotify reads any non-zero value as true.
bool SqliteStateStore::SetNotify(std::string_view serial, bool notify) {
    Lease lease(*this);
    sqlite3* db = lease.get();
    Statement update(db, "UPDATE users SET notify = ?2 WHERE serial = ?1");
    update.Bind(1, serial).Bind(2, int64_t{notify ? 1 : 0});
    return update.Run() && Changes(db) == 1;
}

std::optional<bool> SqliteStateStore::GetNotify(std::string_view serial) {
    Lease lease(*this);
    sqlite3* db = lease.get();
    Statement query(db, "SELECT notify FROM users WHERE serial = ?1");
    query.Bind(1, serial);
    if (query.Step() != SQLITE_ROW) {
        return std::nullopt;
    }
    return query.Int(0) != 0;
}

// Stamps contact_time and moves the user to Pending in the same statement as the details, so the
// three cannot disagree. An unknown serial returns false.
bool SqliteStateStore::StoreContact(std::string_view serial, const ContactDetails& details) {
    Lease lease(*this);
    sqlite3* db = lease.get();
    Statement update(db,
                     "UPDATE users SET name = ?2, company = ?3, distributor = ?4, zip = ?5, "
                     "address1 = ?6, address2 = ?7, phone = ?8, fax = ?9, email = ?10, "
                     "lang = ?11, contact_time = ?12, state = ?13 WHERE serial = ?1");
    update.Bind(1, serial)
        .Bind(2, details.name)
        .Bind(3, details.company)
        .Bind(4, details.distributor)
        .Bind(5, details.zip)
        .Bind(6, details.address1)
        .Bind(7, details.address2)
        .Bind(8, details.phone)
        .Bind(9, details.fax)
        .Bind(10, details.email)
        .Bind(11, details.lang)
        .Bind(12, Now())
        .Bind(13, UserStateName(UserState::Pending));
    return update.Run() && Changes(db) == 1;
}

// Users who never stored contact details have a NULL contact_time and get nullopt.
std::optional<ContactDetails> SqliteStateStore::GetContact(std::string_view serial) {
    Lease lease(*this);
    sqlite3* db = lease.get();
    Statement query(db,
                    "SELECT name, company, distributor, zip, address1, address2, phone, fax, "
                    "email, lang FROM users WHERE serial = ?1 AND contact_time IS NOT NULL");
    query.Bind(1, serial);
    if (query.Step() != SQLITE_ROW) {
        return std::nullopt;
    }
    ContactDetails details;
    const auto fields = ContactFields(details);
    // Assumes ContactFields lists the fields in the same order as the ten selected columns. NULL
    // columns become empty strings.
    for (size_t i = 0; i < fields.size(); ++i) {
        *fields[i] = query.Text(static_cast<int>(i));
    }
    return details;
}

// The file list is stored as one blob built by JoinPaths and read back by SessionFiles. The new id
// comes from last_insert_rowid on this leased connection, which inserts on other connections
// cannot change.
std::optional<int64_t> SqliteStateStore::CreateSession(std::string_view tokenDigest,
                                                       std::string_view serial,
                                                       const std::vector<std::string>& files) {
    Lease lease(*this);
    sqlite3* db = lease.get();
    Statement insert(db,
                     "INSERT INTO sessions (token_digest, serial, created, files) "
                     "VALUES (?1, ?2, ?3, ?4)");
    insert.Bind(1, tokenDigest).Bind(2, serial).Bind(3, Now()).BindBlob(4, JoinPaths(files));
    if (!insert.Run()) {
        return std::nullopt;
    }
    return sqlite3_last_insert_rowid(db);
}

std::optional<Session> SqliteStateStore::FindSession(std::string_view tokenDigest) {
    Lease lease(*this);
    sqlite3* db = lease.get();
    Statement query(db,
                    "SELECT id, serial, created, files, log_dir, served FROM sessions "
                    "WHERE token_digest = ?1 AND created > ?2");
    // A session counts only while created > now − lifetime. With a lifetime of 3600 and now 10000,
    // created must exceed 6400; a session created at exactly 6400 is expired, the same cut Prune
    // uses with <=.
    query.Bind(1, tokenDigest).Bind(2, Now() - kSessionLifetimeSeconds);
    if (query.Step() != SQLITE_ROW) {
        return std::nullopt;
    }
    Session session;
    session.id = query.Int(0);
    session.serial = query.Text(1);
    session.created = query.Int(2);
    session.files = SessionFiles(query.Blob(3));
    session.logDir = query.Text(4);
    session.served = query.Int(5);
    return session;
}

bool SqliteStateStore::SetSessionLogDir(int64_t sessionId, std::string_view dir) {
    Lease lease(*this);
    sqlite3* db = lease.get();
    Statement update(db, "UPDATE sessions SET log_dir = ?2 WHERE id = ?1");
    update.Bind(1, sessionId).Bind(2, dir);
    return update.Run() && Changes(db) == 1;
}

// Returns false when no session has this id.
bool SqliteStateStore::CountServedFile(int64_t sessionId) {
    Lease lease(*this);
    sqlite3* db = lease.get();
    // A count that may lose its last steps in a power cut, but never holds up the next file for
    // a wait on the disk; the next full commit (any other change) takes it onto the disk too.
    sqlite3_exec(db, "PRAGMA synchronous = NORMAL", nullptr, nullptr, nullptr);
    Statement update(db, "UPDATE sessions SET served = served + 1 WHERE id = ?1");
    update.Bind(1, sessionId);
    const bool counted = update.Run() && Changes(db) == 1;
    sqlite3_exec(db, "PRAGMA synchronous = FULL", nullptr, nullptr, nullptr);
    return counted;
}

bool SqliteStateStore::RecordHistory(std::string_view serial, int64_t sessionId,
                                     int64_t filesServed) {
    Lease lease(*this);
    sqlite3* db = lease.get();
    Statement insert(db,
                     "INSERT INTO history (serial, session_id, time, files_served) "
                     "VALUES (?1, ?2, ?3, ?4)");
    // The record's time is taken here, not passed in.
    insert.Bind(1, serial).Bind(2, sessionId).Bind(3, Now()).Bind(4, filesServed);
    return insert.Run();
}

std::vector<HistoryRecord> SqliteStateStore::ListHistory() {
    Lease lease(*this);
    sqlite3* db = lease.get();
    // ORDER BY id returns rows in insertion order.
    Statement query(db, "SELECT serial, session_id, time, files_served FROM history ORDER BY id");
    std::vector<HistoryRecord> rows;
    while (query.Step() == SQLITE_ROW) {
        rows.push_back({query.Text(0), query.Int(1), query.Int(2), query.Int(3)});
    }
    return rows;
}

bool SqliteStateStore::RecordUpload(const UploadRecord& upload) {
    Lease lease(*this);
    sqlite3* db = lease.get();
    Statement insert(db,
                     "INSERT INTO uploads (serial, session_id, time, dir, name, stored_path, size) "
                     "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
    // A time of 0 means now.
    insert.Bind(1, upload.serial)
        .Bind(2, upload.sessionId)
        .Bind(3, upload.time ? upload.time : Now())
        .Bind(4, upload.dir)
        .Bind(5, upload.name)
        .Bind(6, upload.storedPath)
        .Bind(7, upload.size);
    return insert.Run();
}

std::vector<UploadRecord> SqliteStateStore::ListUploads() {
    Lease lease(*this);
    sqlite3* db = lease.get();
    Statement query(db,
                    "SELECT id, serial, session_id, time, dir, name, stored_path, size "
                    "FROM uploads ORDER BY id");
    std::vector<UploadRecord> rows;
    while (query.Step() == SQLITE_ROW) {
        UploadRecord row;
        row.id = query.Int(0);
        row.serial = query.Text(1);
        row.sessionId = query.Int(2);
        row.time = query.Int(3);
        row.dir = query.Text(4);
        row.name = query.Text(5);
        row.storedPath = query.Text(6);
        row.size = query.Int(7);
        rows.push_back(std::move(row));
    }
    return rows;
}

// A missing row and a stored md5 that is not 16 bytes both return nullopt.
std::optional<CachedDigest> SqliteStateStore::FindDigest(std::string_view path) {
    Lease lease(*this);
    sqlite3* db = lease.get();
    Statement query(db, "SELECT size, mtime_ns, inode, md5 FROM digests WHERE path = ?1");
    query.Bind(1, path);
    if (query.Step() != SQLITE_ROW) {
        return std::nullopt;
    }
    const std::string md5 = query.Blob(3);
    if (md5.size() != 16) {
        return std::nullopt;
    }
    CachedDigest digest;
    digest.size = query.Int(0);
    digest.mtimeNs = query.Int(1);
    digest.inode = query.Int(2);
    std::copy(md5.begin(), md5.end(), digest.md5.begin());
    return digest;
}

// Replaces any earlier entry for the same path.
bool SqliteStateStore::StoreDigest(std::string_view path, const CachedDigest& digest) {
    Lease lease(*this);
    sqlite3* db = lease.get();
    Statement upsert(db,
                     "INSERT INTO digests (path, size, mtime_ns, inode, md5) "
                     "VALUES (?1, ?2, ?3, ?4, ?5) ON CONFLICT(path) DO UPDATE SET "
                     "size = excluded.size, mtime_ns = excluded.mtime_ns, "
                     "inode = excluded.inode, md5 = excluded.md5");
    upsert.Bind(1, path)
        .Bind(2, digest.size)
        .Bind(3, digest.mtimeNs)
        .Bind(4, digest.inode)
        .BindBlob(5, std::string_view(reinterpret_cast<const char*>(digest.md5.data()), 16));
    return upsert.Run();
}

// The row id is fixed at 1, so each call replaces the one release. published is set to now on each
// call, not taken from the release.
bool SqliteStateStore::SetClientRelease(const ClientRelease& release) {
    Lease lease(*this);
    sqlite3* db = lease.get();
    Statement upsert(db,
                     "INSERT INTO client_release (id, name, version, published) "
                     "VALUES (1, ?1, ?2, ?3) ON CONFLICT(id) DO UPDATE SET "
                     "name = excluded.name, version = excluded.version, "
                     "published = excluded.published");
    upsert.Bind(1, release.name).Bind(2, release.version).Bind(3, Now());
    return upsert.Run();
}

// Returns the name and version; published is not read.
std::optional<ClientRelease> SqliteStateStore::GetClientRelease() {
    Lease lease(*this);
    sqlite3* db = lease.get();
    Statement query(db, "SELECT name, version FROM client_release WHERE id = 1");
    if (query.Step() != SQLITE_ROW) {
        return std::nullopt;
    }
    return ClientRelease{query.Text(0), query.Int(1)};
}

// The returned id is the handle that CommitUpload or DropIncomingUpload later takes.
std::optional<int64_t> SqliteStateStore::BeginIncomingUpload(std::string_view folder,
                                                             std::string_view stagedName) {
    Lease lease(*this);
    sqlite3* db = lease.get();
    Statement insert(
        db, "INSERT INTO incoming_uploads (folder, staged_name, time) VALUES (?1, ?2, ?3)");
    insert.Bind(1, folder).Bind(2, stagedName).Bind(3, Now());
    if (!insert.Run()) {
        return std::nullopt;
    }
    return sqlite3_last_insert_rowid(db);
}

// BEGIN IMMEDIATE takes the write lock at the start, so a busy wait happens there and not partway
// through. Inserting the upload and deleting its incoming row in one transaction makes the uploads
// row appear exactly when the incoming row goes away.
bool SqliteStateStore::CommitUpload(int64_t incomingId, const UploadRecord& upload) {
    Lease lease(*this);
    sqlite3* db = lease.get();
    if (!db || sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) {
        return false;
    }
    Statement insert(db,
                     "INSERT INTO uploads (serial, session_id, time, dir, name, stored_path, size) "
                     "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
    insert.Bind(1, upload.serial)
        .Bind(2, upload.sessionId)
        .Bind(3, upload.time ? upload.time : Now())
        .Bind(4, upload.dir)
        .Bind(5, upload.name)
        .Bind(6, upload.storedPath)
        .Bind(7, upload.size);
    Statement remove(db, "DELETE FROM incoming_uploads WHERE id = ?1");
    remove.Bind(1, incomingId);
    // Evaluated left to right: the delete runs only after the insert succeeds, and COMMIT only
    // after both.
    if (insert.Run() && remove.Run() &&
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK) {
        return true;
    }
    // Also reached when COMMIT itself fails, so no transaction stays open on a connection going
    // back to the pool.
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    return false;
}

// Returns true even when no row had this id.
bool SqliteStateStore::DropIncomingUpload(int64_t incomingId) {
    Lease lease(*this);
    sqlite3* db = lease.get();
    Statement remove(db, "DELETE FROM incoming_uploads WHERE id = ?1");
    remove.Bind(1, incomingId);
    return remove.Run();
}

std::vector<IncomingUpload> SqliteStateStore::ListIncomingUploads() {
    Lease lease(*this);
    sqlite3* db = lease.get();
    Statement query(db, "SELECT id, folder, staged_name FROM incoming_uploads ORDER BY id");
    std::vector<IncomingUpload> rows;
    while (query.Step() == SQLITE_ROW) {
        rows.push_back({query.Int(0), query.Text(1), query.Text(2)});
    }
    return rows;
}

// Deletes sessions created at or before now − lifetime, exactly the ones FindSession no longer
// returns. The two deletes are not in one transaction, so if the history delete fails, the session
// deletions still stand.
std::optional<PruneResult> SqliteStateStore::Prune(int64_t historyRetentionSeconds) {
    Lease lease(*this);
    sqlite3* db = lease.get();
    PruneResult result;
    Statement sessions(db, "DELETE FROM sessions WHERE created <= ?1");
    sessions.Bind(1, Now() - kSessionLifetimeSeconds);
    if (!sessions.Run()) {
        return std::nullopt;
    }
    result.sessions = Changes(db);
    // A retention of zero or less keeps all history, and result.history keeps its default.
    if (historyRetentionSeconds > 0) {
        Statement history(db, "DELETE FROM history WHERE time < ?1");
        history.Bind(1, Now() - historyRetentionSeconds);
        if (!history.Run()) {
            return std::nullopt;
        }
        result.history = Changes(db);
    }
    return result;
}

std::vector<UserSummary> SqliteStateStore::ListUsers() {
    Lease lease(*this);
    // COALESCE turns a missing contact into 0 and empty strings, so users who never stored details
    // still list.
    Statement query(lease.get(),
                    "SELECT serial, state, notify, COALESCE(contact_time, 0), COALESCE(name, ''), "
                    "COALESCE(company, '') FROM users ORDER BY serial");
    std::vector<UserSummary> users;
    while (query.Step() == SQLITE_ROW) {
        UserSummary user;
        user.serial = query.Text(0);
        user.state = ParseUserState(query.Text(1)).value_or(UserState::Unregistered);
        user.notify = query.Int(2) != 0;
        user.contactTime = query.Int(3);
        user.name = query.Text(4);
        user.company = query.Text(5);
        users.push_back(std::move(user));
    }
    return users;
}

// A failed statement reports SQLite's message. An unknown serial succeeds with no row changed and
// is reported separately.
bool SqliteStateStore::UpdatePasswordHash(std::string_view serial, const PasswordHash& hash,
                                          std::string* error) {
    Lease lease(*this);
    sqlite3* db = lease.get();
    Statement update(db,
                     "UPDATE users SET salt = ?2, hash = ?3, iterations = ?4 WHERE serial = ?1");
    update.Bind(1, serial)
        .BindBlob(2, hash.salt)
        .BindBlob(3, hash.hash)
        .Bind(4, int64_t{hash.iterations});
    if (!update.Run()) {
        *error = db ? sqlite3_errmsg(db) : "cannot open the state";
        return false;
    }
    if (Changes(db) != 1) {
        *error = "no such serial number";
        return false;
    }
    return true;
}

// Removes the user and the user's sessions together. History and upload rows for the serial are
// left in place.
bool SqliteStateStore::DeleteUser(std::string_view serial, std::string* error) {
    Lease lease(*this);
    sqlite3* db = lease.get();
    if (!db || sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) {
        *error = db ? sqlite3_errmsg(db) : "cannot open the state";
        return false;
    }
    Statement user(db, "DELETE FROM users WHERE serial = ?1");
    user.Bind(1, serial);
    const bool deleted = user.Run();
    // Read straight after the user delete, before the sessions delete changes the count.
    const int removed = Changes(db);
    Statement sessions(db, "DELETE FROM sessions WHERE serial = ?1");
    sessions.Bind(1, serial);
    if (!deleted || !sessions.Run() || removed != 1 ||
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
        *error = removed != 1 && deleted ? "no such serial number" : sqlite3_errmsg(db);
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        return false;
    }
    return true;
}

bool SqliteStateStore::Backup(const std::filesystem::path& target, std::string* error) {
    // Written under a temporary name next to the target and renamed, so a failed backup never
    // leaves a file that looks whole; private like the state itself.
    const std::filesystem::path temporary = target.string() + ".partial";
    // A stale .partial is removed first so O_EXCL can create a fresh file with mode 0600. SQLite
    // then opens that existing private file and does not create one itself.
    std::error_code ec;
    std::filesystem::remove(temporary, ec);
    const int fd = ::open(temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        *error = "cannot create " + temporary.string() + ": " + std::strerror(errno);
        return false;
    }
    ::close(fd);
    sqlite3* copy = nullptr;
    if (sqlite3_open_v2(temporary.c_str(), &copy, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        *error = "cannot open " + temporary.string();
        sqlite3_close(copy);
        std::filesystem::remove(temporary, ec);
        return false;
    }
    Lease lease(*this);
    sqlite3_backup* backup =
        lease.get() ? sqlite3_backup_init(copy, "main", lease.get(), "main") : nullptr;
    int rc = SQLITE_ERROR;
    if (backup) {
        // Pages in steps, so writers are held up only briefly; a step that meets a lock waits
        // and goes on.
        do {
            // Copies 256 pages per step. On BUSY or LOCKED it sleeps 50 ms and tries again; the
            // loop ends on SQLITE_DONE or any other error.
            rc = sqlite3_backup_step(backup, 256);
            if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) {
                sqlite3_sleep(50);
            }
        } while (rc == SQLITE_OK || rc == SQLITE_BUSY || rc == SQLITE_LOCKED);
        sqlite3_backup_finish(backup);
    }
    // Taken before the copy is closed, since closing frees the message.
    const std::string message = sqlite3_errmsg(copy);
    // Switching the copy out of WAL leaves the backup as one self-contained file with no -wal
    // beside it.
    const bool ok = rc == SQLITE_DONE && sqlite3_exec(copy, "PRAGMA journal_mode = DELETE", nullptr,
                                                      nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(copy);
    if (!ok) {
        *error = "cannot copy the state: " + message;
        std::filesystem::remove(temporary, ec);
        return false;
    }
    // The rename replaces the target in one step, so readers see either the old backup or the
    // whole new one.
    std::filesystem::rename(temporary, target, ec);
    if (ec) {
        *error = "cannot write " + target.string() + ": " + ec.message();
        std::filesystem::remove(temporary, ec);
        return false;
    }
    return true;
}

}  // namespace kivra::server
