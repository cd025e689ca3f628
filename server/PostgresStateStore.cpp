/*
 * Stores users, sessions, history, uploads, file digests and the client release in PostgreSQL
 * through libpq. Connect opens one connection, creates the schema inside a transaction held under
 * an advisory lock, and keeps that connection in the pool. Every method afterwards borrows a
 * connection through a Lease, which takes an idle one or opens a new one, and gives it back when
 * the Lease ends. Params collects a statement's parameters, and Result runs one statement and
 * frees its result on every path. Changes spanning several statements run between BEGIN and COMMIT
 * on one leased connection, and a Lease rolls back any transaction still open when it is returned.
 */
#include "server/PostgresStateStore.h"

#include <libpq-fe.h>

#include <algorithm>
#include <cstdlib>

namespace kivra::server {

namespace {

// The whole schema runs on every Connect. IF NOT EXISTS makes it a no-op on a database that is
// already prepared, so it adds missing tables and indexes but never alters existing ones. The
// CHECK on client_release allows at most one row, with id 1.
const char kSchema[] = R"sql(
CREATE TABLE IF NOT EXISTS users (
    serial TEXT PRIMARY KEY,
    salt BYTEA NOT NULL,
    hash BYTEA NOT NULL,
    iterations INTEGER NOT NULL,
    state TEXT NOT NULL,
    notify INTEGER NOT NULL DEFAULT 0,
    name TEXT, company TEXT, distributor TEXT, zip TEXT, address1 TEXT, address2 TEXT,
    phone TEXT, fax TEXT, email TEXT, lang TEXT,
    contact_time BIGINT
);
CREATE TABLE IF NOT EXISTS sessions (
    id BIGSERIAL PRIMARY KEY,
    token_digest TEXT NOT NULL UNIQUE,
    serial TEXT NOT NULL,
    created BIGINT NOT NULL,
    files BYTEA NOT NULL,
    log_dir TEXT NOT NULL DEFAULT '',
    served BIGINT NOT NULL DEFAULT 0
);
CREATE TABLE IF NOT EXISTS history (
    id BIGSERIAL PRIMARY KEY,
    serial TEXT NOT NULL,
    session_id BIGINT NOT NULL,
    time BIGINT NOT NULL,
    files_served BIGINT NOT NULL
);
CREATE TABLE IF NOT EXISTS uploads (
    id BIGSERIAL PRIMARY KEY,
    serial TEXT NOT NULL,
    session_id BIGINT NOT NULL,
    time BIGINT NOT NULL,
    dir TEXT NOT NULL,
    name TEXT NOT NULL,
    stored_path TEXT NOT NULL,
    size BIGINT NOT NULL
);
CREATE TABLE IF NOT EXISTS incoming_uploads (
    id BIGSERIAL PRIMARY KEY,
    folder TEXT NOT NULL,
    staged_name TEXT NOT NULL,
    time BIGINT NOT NULL
);
CREATE INDEX IF NOT EXISTS sessions_created ON sessions (created);
CREATE INDEX IF NOT EXISTS history_time ON history (time);
CREATE TABLE IF NOT EXISTS digests (
    path TEXT PRIMARY KEY,
    size BIGINT NOT NULL,
    mtime_ns BIGINT NOT NULL,
    inode BIGINT NOT NULL,
    md5 BYTEA NOT NULL
);
CREATE TABLE IF NOT EXISTS client_release (
    id INTEGER PRIMARY KEY CHECK (id = 1),
    name TEXT NOT NULL,
    version BIGINT NOT NULL,
    published BIGINT NOT NULL
);
)sql";

// Parameters of one statement: text values, and byte strings sent as binary.
class Params {
  public:
    // Text parameters go in text format, and libpq reads each one up to the terminating NUL that
    // std::string supplies. No parameter types are passed, so the server infers each type from the
    // statement.
    Params& Text(std::string_view value) {
        values_.emplace_back(value);
        formats_.push_back(0);
        return *this;
    }
    // Binary format sends the bytes as they are, with their length, so BYTEA values need no
    // escaping and may contain NUL bytes.
    Params& Bytes(std::string_view value) {
        values_.emplace_back(value);
        formats_.push_back(1);
        return *this;
    }
    // Integers are sent as decimal text, which the server converts to the column's type.
    Params& Int(int64_t value) { return Text(std::to_string(value)); }

    int count() const { return static_cast<int>(values_.size()); }
    // These pointers point into values_, so they are valid only while this Params is alive and
    // unchanged. Result uses them only inside its constructor.
    std::vector<const char*> values() const {
        std::vector<const char*> out;
        for (const auto& value : values_) {
            out.push_back(value.data());
        }
        return out;
    }
    std::vector<int> lengths() const {
        std::vector<int> out;
        for (const auto& value : values_) {
            out.push_back(static_cast<int>(value.size()));
        }
        return out;
    }
    const int* formats() const { return formats_.data(); }

  private:
    std::vector<std::string> values_;
    std::vector<int> formats_;
};

// One result, cleared on every way out; rows are read as text.
class Result {
  public:
    // With no connection (a Lease that could not open one), no statement runs and result_ stays
    // null, so ok() is false and message() reports the missing connection. The final 0 asks for
    // text results, which is why Bytes has to unescape.
    Result(pg_conn* conn, const char* sql, const Params& params = {}) {
        if (!conn) {
            return;
        }
        const auto values = params.values();
        const auto lengths = params.lengths();
        result_ = PQexecParams(conn, sql, params.count(), nullptr, values.data(), lengths.data(),
                               params.formats(), 0);
    }
    ~Result() { PQclear(result_); }
    Result(const Result&) = delete;
    Result& operator=(const Result&) = delete;

    bool ok() const {
        const auto status = result_ ? PQresultStatus(result_) : PGRES_FATAL_ERROR;
        return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
    }
    // The SQLSTATE of a failure ("23505" a unique key already taken).
    std::string state() const {
        const char* code = result_ ? PQresultErrorField(result_, PG_DIAG_SQLSTATE) : nullptr;
        return code ? code : "";
    }
    std::string message() const {
        return result_ ? PQresultErrorMessage(result_) : "no connection to the database";
    }
    // A failed result counts as zero rows, so callers that test rows() == 1 treat a database error
    // like a missing row.
    int rows() const { return ok() ? PQntuples(result_) : 0; }
    // PQcmdTuples gives the affected row count as text, for example "1" after updating one row. It
    // is parsed here, and a failure counts as 0.
    int64_t changed() const { return ok() ? std::atoll(PQcmdTuples(result_)) : 0; }
    bool null(int row, int column) const { return PQgetisnull(result_, row, column); }
    std::string Text(int row, int column) const {
        return std::string(PQgetvalue(result_, row, column),
                           static_cast<size_t>(PQgetlength(result_, row, column)));
    }
    // The value is read as text and parsed. A NULL field comes back from libpq as an empty string,
    // which parses as 0.
    int64_t Int(int row, int column) const { return std::atoll(PQgetvalue(result_, row, column)); }
    // With text results, a BYTEA column arrives in its escaped text form. PQunescapeBytea turns it
    // back into raw bytes, and a null return becomes an empty string.
    std::string Bytes(int row, int column) const {
        size_t length = 0;
        unsigned char* bytes = PQunescapeBytea(
            reinterpret_cast<const unsigned char*>(PQgetvalue(result_, row, column)), &length);
        std::string out(reinterpret_cast<char*>(bytes), bytes ? length : 0);
        PQfreemem(bytes);
        return out;
    }

  private:
    PGresult* result_ = nullptr;
};

// For statements whose rows are not needed. It returns whether the statement succeeded, and the
// Result is cleared before returning.
bool Run(pg_conn* conn, const char* sql, const Params& params = {}) {
    return Result(conn, sql, params).ok();
}

}  // namespace

std::unique_ptr<PostgresStateStore> PostgresStateStore::Connect(const std::string& address,
                                                                std::string* error,
                                                                const StoreOptions& options) {
    // The store is created first because OpenConnection reads its options for the lock time-out.
    std::unique_ptr<PostgresStateStore> store(new PostgresStateStore(address, options));
    pg_conn* conn = store->OpenConnection(error);
    if (!conn) {
        return nullptr;
    }
    // Several servers may start at once: one makes the tables while the others wait.
    const bool made = Run(conn, "BEGIN") && Run(conn, "SELECT pg_advisory_xact_lock(8470)") && [&] {
        // Several statements: the simple query protocol, without parameters.
        PGresult* schema = PQexec(conn, kSchema);
        // PQexec reports the status of the last statement. All statements run inside the open
        // transaction, so if one fails, closing the connection below aborts the transaction and
        // leaves nothing half-made.
        const bool ok = PQresultStatus(schema) == PGRES_COMMAND_OK;
        if (!ok) {
            *error = std::string("cannot prepare the database: ") + PQresultErrorMessage(schema);
        }
        PQclear(schema);
        return ok;
    }() && Run(conn, "COMMIT");
    if (!made) {
        // The schema step may already have set an error. Otherwise a failing BEGIN, lock or COMMIT
        // is described by the connection's last error message.
        if (error->empty()) {
            *error = std::string("cannot prepare the database: ") + PQerrorMessage(conn);
        }
        PQfinish(conn);
        return nullptr;
    }
    // The connection that prepared the schema becomes the first idle connection in the pool.
    store->idle_.push_back(conn);
    return store;
}

PostgresStateStore::PostgresStateStore(std::string address, const StoreOptions& options)
    : address_(std::move(address)), options_(options) {}

PostgresStateStore::~PostgresStateStore() {
    // Only idle connections are closed here, so every Lease must end before the store does.
    for (pg_conn* conn : idle_) {
        PQfinish(conn);
    }
}

pg_conn* PostgresStateStore::OpenConnection(std::string* error) {
    pg_conn* conn = PQconnectdb(address_.c_str());
    // PQconnectdb returns a connection object even when it fails, so the object is freed on this
    // path too.
    if (PQstatus(conn) != CONNECTION_OK) {
        // The message names host and database, never the password.
        *error = std::string("cannot connect to the database: ") + PQerrorMessage(conn);
        PQfinish(conn);
        return nullptr;
    }
    // As with SQLite's busy time-out: how long a statement waits for another's lock.
    // At least 1 ms: to PostgreSQL 0 means waiting for ever, to SQLite not waiting at all.
    Run(conn,
        ("SET lock_timeout = " + std::to_string(std::max(1, options_.busyTimeoutMs))).c_str());
    return conn;
}

PostgresStateStore::Lease::Lease(PostgresStateStore& store) : store_(store) {
    {
        std::lock_guard lock(store_.poolMutex_);
        // Only the pop happens under poolMutex_. The status check and any new connection happen
        // outside the lock, so a slow connect does not hold up other Leases. The pool has no upper
        // bound: it grows to the highest number of Leases alive at once.
        if (!store_.idle_.empty()) {
            conn_ = store_.idle_.back();
            store_.idle_.pop_back();
        }
    }
    // A connection the database has dropped (a restart) is replaced by a new one, set up as
    // every new one is (a reset would lose the lock time-out).
    if (conn_ && PQstatus(conn_) != CONNECTION_OK) {
        PQfinish(conn_);
        conn_ = nullptr;
    }
    // If opening fails, conn_ stays null and the error text is dropped. Statements on this Lease
    // then fail with Result's no-connection message.
    if (!conn_) {
        std::string error;
        conn_ = store_.OpenConnection(&error);
    }
}

PostgresStateStore::Lease::~Lease() {
    if (!conn_) {
        return;
    }
    // A statement that failed after BEGIN, or a path that returned without COMMIT, leaves a
    // transaction open. Rolling it back here keeps that transaction from carrying over to the next
    // borrower.
    if (PQtransactionStatus(conn_) != PQTRANS_IDLE) {
        Run(conn_, "ROLLBACK");
    }
    std::lock_guard lock(store_.poolMutex_);
    // A connection that broke while leased is returned as well; the next Lease sees its bad status
    // and replaces it.
    store_.idle_.push_back(conn_);
}

bool PostgresStateStore::InsertUser(std::string_view serial, const PasswordHash& hash,
                                    UserState state, std::string* error) {
    Lease lease(*this);
    Result insert(lease.get(),
                  "INSERT INTO users (serial, salt, hash, iterations, state) "
                  "VALUES ($1, $2, $3, $4, $5)",
                  Params()
                      .Text(serial)
                      .Bytes(hash.salt)
                      .Bytes(hash.hash)
                      .Int(hash.iterations)
                      .Text(UserStateName(state)));
    if (!insert.ok()) {
        *error = insert.state() == "23505" ? "serial number already exists" : insert.message();
        return false;
    }
    return true;
}

std::optional<StateStore::Credentials> PostgresStateStore::FindCredentials(
    std::string_view serial) {
    Lease lease(*this);
    Result query(lease.get(), "SELECT salt, hash, iterations, state FROM users WHERE serial = $1",
                 Params().Text(serial));
    // rows() is 0 on failure as well, so a database error reads the same as an unknown serial.
    if (query.rows() != 1) {
        return std::nullopt;
    }
    Credentials found;
    found.hash.salt = query.Bytes(0, 0);
    found.hash.hash = query.Bytes(0, 1);
    found.hash.iterations = static_cast<int>(query.Int(0, 2));
    // State text that does not parse is read as Unregistered.
    found.state = ParseUserState(query.Text(0, 3)).value_or(UserState::Unregistered);
    return found;
}

bool PostgresStateStore::UpdatePasswordHash(std::string_view serial, const PasswordHash& hash,
                                            std::string* error) {
    Lease lease(*this);
    Result update(lease.get(),
                  "UPDATE users SET salt = $2, hash = $3, iterations = $4 WHERE serial = $1",
                  Params().Text(serial).Bytes(hash.salt).Bytes(hash.hash).Int(hash.iterations));
    if (!update.ok()) {
        *error = update.message();
        return false;
    }
    // The update can succeed and still change nothing; zero changed rows means no user has that
    // serial.
    if (update.changed() != 1) {
        *error = "no such serial number";
        return false;
    }
    return true;
}

std::optional<UserState> PostgresStateStore::GetState(std::string_view serial) {
    Lease lease(*this);
    Result query(lease.get(), "SELECT state FROM users WHERE serial = $1", Params().Text(serial));
    if (query.rows() != 1) {
        return std::nullopt;
    }
    return ParseUserState(query.Text(0, 0));
}

int64_t PostgresStateStore::CountUsers() {
    Lease lease(*this);
    Result query(lease.get(), "SELECT COUNT(*) FROM users");
    // -1 marks a failed query, so it cannot be mistaken for a count of 0 users.
    return query.rows() == 1 ? query.Int(0, 0) : -1;
}

std::vector<UserSummary> PostgresStateStore::ListUsers() {
    Lease lease(*this);
    // COALESCE turns contact fields that were never set into 0 and "", so the loop below needs no
    // null checks.
    Result query(lease.get(),
                 "SELECT serial, state, notify, COALESCE(contact_time, 0), COALESCE(name, ''), "
                 "COALESCE(company, '') FROM users ORDER BY serial");
    std::vector<UserSummary> users;
    for (int row = 0; row < query.rows(); ++row) {
        UserSummary user;
        user.serial = query.Text(row, 0);
        user.state = ParseUserState(query.Text(row, 1)).value_or(UserState::Unregistered);
        user.notify = query.Int(row, 2) != 0;
        user.contactTime = query.Int(row, 3);
        user.name = query.Text(row, 4);
        user.company = query.Text(row, 5);
        users.push_back(std::move(user));
    }
    return users;
}

bool PostgresStateStore::DeleteUser(std::string_view serial, std::string* error) {
    Lease lease(*this);
    pg_conn* conn = lease.get();
    // The user and that user's sessions are deleted in one transaction. History and upload rows
    // for the serial are kept.
    if (!Run(conn, "BEGIN")) {
        *error = "cannot reach the database";
        return false;
    }
    Result user(conn, "DELETE FROM users WHERE serial = $1", Params().Text(serial));
    // Zero deleted rows rolls the transaction back, so an unknown serial changes nothing.
    if (!user.ok() || user.changed() != 1) {
        *error = user.ok() ? "no such serial number" : user.message();
        Run(conn, "ROLLBACK");
        return false;
    }
    // The || chain short-circuits, so COMMIT runs only after the sessions delete has succeeded.
    if (!Run(conn, "DELETE FROM sessions WHERE serial = $1", Params().Text(serial)) ||
        !Run(conn, "COMMIT")) {
        *error = PQerrorMessage(conn);
        Run(conn, "ROLLBACK");
        return false;
    }
    return true;
}

bool PostgresStateStore::Backup(const std::filesystem::path&, std::string* error) {
    *error = "a PostgreSQL state is backed up with pg_dump (see DEPLOYMENT.md)";
    return false;
}

bool PostgresStateStore::SetState(std::string_view serial, UserState state) {
    Lease lease(*this);
    Result update(lease.get(), "UPDATE users SET state = $2 WHERE serial = $1",
                  Params().Text(serial).Text(UserStateName(state)));
    // Returns false for a database error and for an unknown serial alike, since changed() is 0 in
    // both cases.
    return update.changed() == 1;
}

bool PostgresStateStore::SetNotify(std::string_view serial, bool notify) {
    Lease lease(*this);
    Result update(lease.get(), "UPDATE users SET notify = $2 WHERE serial = $1",
                  Params().Text(serial).Int(notify ? 1 : 0));
    return update.changed() == 1;
}

std::optional<bool> PostgresStateStore::GetNotify(std::string_view serial) {
    Lease lease(*this);
    Result query(lease.get(), "SELECT notify FROM users WHERE serial = $1", Params().Text(serial));
    if (query.rows() != 1) {
        return std::nullopt;
    }
    return query.Int(0, 0) != 0;
}

bool PostgresStateStore::StoreContact(std::string_view serial, const ContactDetails& details) {
    Lease lease(*this);
    // Storing details also moves the user to Pending and stamps contact_time. A non-null
    // contact_time is what GetContact requires before it returns details.
    Result update(lease.get(),
                  "UPDATE users SET name = $2, company = $3, distributor = $4, zip = $5, "
                  "address1 = $6, address2 = $7, phone = $8, fax = $9, email = $10, "
                  "lang = $11, contact_time = $12, state = $13 WHERE serial = $1",
                  Params()
                      .Text(serial)
                      .Text(details.name)
                      .Text(details.company)
                      .Text(details.distributor)
                      .Text(details.zip)
                      .Text(details.address1)
                      .Text(details.address2)
                      .Text(details.phone)
                      .Text(details.fax)
                      .Text(details.email)
                      .Text(details.lang)
                      .Int(Now())
                      .Text(UserStateName(UserState::Pending)));
    return update.changed() == 1;
}

std::optional<ContactDetails> PostgresStateStore::GetContact(std::string_view serial) {
    Lease lease(*this);
    Result query(lease.get(),
                 "SELECT name, company, distributor, zip, address1, address2, phone, fax, "
                 "email, lang FROM users WHERE serial = $1 AND contact_time IS NOT NULL",
                 Params().Text(serial));
    if (query.rows() != 1) {
        return std::nullopt;
    }
    ContactDetails details;
    // Column i fills the field at ContactFields position i, so the SELECT list and ContactFields
    // must keep the same order.
    const auto fields = ContactFields(details);
    for (size_t i = 0; i < fields.size(); ++i) {
        *fields[i] = query.Text(0, static_cast<int>(i));
    }
    return details;
}

std::optional<int64_t> PostgresStateStore::CreateSession(std::string_view tokenDigest,
                                                         std::string_view serial,
                                                         const std::vector<std::string>& files) {
    Lease lease(*this);
    // RETURNING id hands back the new session's key. Because token_digest is UNIQUE, a repeated
    // digest makes the insert fail, and the result is nullopt. The file list is stored as one
    // BYTEA value built by JoinPaths.
    Result insert(lease.get(),
                  "INSERT INTO sessions (token_digest, serial, created, files) "
                  "VALUES ($1, $2, $3, $4) RETURNING id",
                  Params().Text(tokenDigest).Text(serial).Int(Now()).Bytes(JoinPaths(files)));
    if (insert.rows() != 1) {
        return std::nullopt;
    }
    return insert.Int(0, 0);
}

std::optional<Session> PostgresStateStore::FindSession(std::string_view tokenDigest) {
    Lease lease(*this);
    // A session is found only while created is later than now minus kSessionLifetimeSeconds. With
    // a lifetime of 3600 and now at 10000, a session created at 6400 is no longer found, and
    // Prune's created <= 6400 deletes it.
    Result query(lease.get(),
                 "SELECT id, serial, created, files, log_dir, served FROM sessions "
                 "WHERE token_digest = $1 AND created > $2",
                 Params().Text(tokenDigest).Int(Now() - kSessionLifetimeSeconds));
    if (query.rows() != 1) {
        return std::nullopt;
    }
    Session session;
    session.id = query.Int(0, 0);
    session.serial = query.Text(0, 1);
    session.created = query.Int(0, 2);
    session.files = SessionFiles(query.Bytes(0, 3));
    session.logDir = query.Text(0, 4);
    session.served = query.Int(0, 5);
    return session;
}

bool PostgresStateStore::SetSessionLogDir(int64_t sessionId, std::string_view dir) {
    Lease lease(*this);
    Result update(lease.get(), "UPDATE sessions SET log_dir = $2 WHERE id = $1",
                  Params().Int(sessionId).Text(dir));
    return update.changed() == 1;
}

bool PostgresStateStore::CountServedFile(int64_t sessionId) {
    Lease lease(*this);
    // The increment happens inside the UPDATE, so concurrent requests on one session do not lose
    // counts.
    Result update(lease.get(), "UPDATE sessions SET served = served + 1 WHERE id = $1",
                  Params().Int(sessionId));
    return update.changed() == 1;
}

bool PostgresStateStore::RecordHistory(std::string_view serial, int64_t sessionId,
                                       int64_t filesServed) {
    Lease lease(*this);
    return Run(lease.get(),
               "INSERT INTO history (serial, session_id, time, files_served) "
               "VALUES ($1, $2, $3, $4)",
               Params().Text(serial).Int(sessionId).Int(Now()).Int(filesServed));
}

std::vector<HistoryRecord> PostgresStateStore::ListHistory() {
    Lease lease(*this);
    // ORDER BY id returns the rows in insertion order.
    Result query(lease.get(),
                 "SELECT serial, session_id, time, files_served FROM history ORDER BY id");
    std::vector<HistoryRecord> rows;
    for (int row = 0; row < query.rows(); ++row) {
        rows.push_back(
            {query.Text(row, 0), query.Int(row, 1), query.Int(row, 2), query.Int(row, 3)});
    }
    return rows;
}

namespace {

// Parameter order matches $1 to $7 in kInsertUpload. A time of 0 on the record is replaced by
// `now`.
Params UploadParams(const UploadRecord& upload, int64_t now) {
    return Params()
        .Text(upload.serial)
        .Int(upload.sessionId)
        .Int(upload.time ? upload.time : now)
        .Text(upload.dir)
        .Text(upload.name)
        .Text(upload.storedPath)
        .Int(upload.size);
}

const char kInsertUpload[] =
    "INSERT INTO uploads (serial, session_id, time, dir, name, stored_path, size) "
    "VALUES ($1, $2, $3, $4, $5, $6, $7)";

}  // namespace

bool PostgresStateStore::RecordUpload(const UploadRecord& upload) {
    Lease lease(*this);
    return Run(lease.get(), kInsertUpload, UploadParams(upload, Now()));
}

std::vector<UploadRecord> PostgresStateStore::ListUploads() {
    Lease lease(*this);
    Result query(lease.get(),
                 "SELECT id, serial, session_id, time, dir, name, stored_path, size "
                 "FROM uploads ORDER BY id");
    std::vector<UploadRecord> rows;
    for (int r = 0; r < query.rows(); ++r) {
        UploadRecord row;
        row.id = query.Int(r, 0);
        row.serial = query.Text(r, 1);
        row.sessionId = query.Int(r, 2);
        row.time = query.Int(r, 3);
        row.dir = query.Text(r, 4);
        row.name = query.Text(r, 5);
        row.storedPath = query.Text(r, 6);
        row.size = query.Int(r, 7);
        rows.push_back(std::move(row));
    }
    return rows;
}

// Records a staged file before it is committed. CommitUpload or DropIncomingUpload removes the row
// later, so rows still listed by ListIncomingUploads are files that were never committed or
// dropped.
std::optional<int64_t> PostgresStateStore::BeginIncomingUpload(std::string_view folder,
                                                               std::string_view stagedName) {
    Lease lease(*this);
    Result insert(lease.get(),
                  "INSERT INTO incoming_uploads (folder, staged_name, time) VALUES ($1, $2, $3) "
                  "RETURNING id",
                  Params().Text(folder).Text(stagedName).Int(Now()));
    if (insert.rows() != 1) {
        return std::nullopt;
    }
    return insert.Int(0, 0);
}

bool PostgresStateStore::CommitUpload(int64_t incomingId, const UploadRecord& upload) {
    Lease lease(*this);
    pg_conn* conn = lease.get();
    if (!Run(conn, "BEGIN")) {
        return false;
    }
    // The upload row and the removal of its staging row commit together, so either both take
    // effect or neither does.
    if (Run(conn, kInsertUpload, UploadParams(upload, Now())) &&
        Run(conn, "DELETE FROM incoming_uploads WHERE id = $1", Params().Int(incomingId)) &&
        Run(conn, "COMMIT")) {
        return true;
    }
    Run(conn, "ROLLBACK");
    return false;
}

bool PostgresStateStore::DropIncomingUpload(int64_t incomingId) {
    Lease lease(*this);
    return Run(lease.get(), "DELETE FROM incoming_uploads WHERE id = $1", Params().Int(incomingId));
}

std::vector<IncomingUpload> PostgresStateStore::ListIncomingUploads() {
    Lease lease(*this);
    Result query(lease.get(), "SELECT id, folder, staged_name FROM incoming_uploads ORDER BY id");
    std::vector<IncomingUpload> rows;
    for (int row = 0; row < query.rows(); ++row) {
        rows.push_back({query.Int(row, 0), query.Text(row, 1), query.Text(row, 2)});
    }
    return rows;
}

std::optional<PruneResult> PostgresStateStore::Prune(int64_t historyRetentionSeconds) {
    Lease lease(*this);
    PruneResult result;
    // Uses the same cutoff as FindSession, so every session that can no longer be found is
    // removed, and none that still can.
    Result sessions(lease.get(), "DELETE FROM sessions WHERE created <= $1",
                    Params().Int(Now() - kSessionLifetimeSeconds));
    if (!sessions.ok()) {
        return std::nullopt;
    }
    result.sessions = sessions.changed();
    // A retention of zero or below keeps history for ever and leaves result.history at its
    // default.
    if (historyRetentionSeconds > 0) {
        Result history(lease.get(), "DELETE FROM history WHERE time < $1",
                       Params().Int(Now() - historyRetentionSeconds));
        if (!history.ok()) {
            return std::nullopt;
        }
        result.history = history.changed();
    }
    return result;
}

std::optional<CachedDigest> PostgresStateStore::FindDigest(std::string_view path) {
    Lease lease(*this);
    Result query(lease.get(), "SELECT size, mtime_ns, inode, md5 FROM digests WHERE path = $1",
                 Params().Text(path));
    if (query.rows() != 1) {
        return std::nullopt;
    }
    const std::string md5 = query.Bytes(0, 3);
    // A digest that is not exactly 16 bytes counts as no cache entry, so the caller computes the
    // digest again.
    if (md5.size() != 16) {
        return std::nullopt;
    }
    CachedDigest digest;
    digest.size = query.Int(0, 0);
    digest.mtimeNs = query.Int(0, 1);
    digest.inode = query.Int(0, 2);
    std::copy(md5.begin(), md5.end(), digest.md5.begin());
    return digest;
}

bool PostgresStateStore::StoreDigest(std::string_view path, const CachedDigest& digest) {
    Lease lease(*this);
    // The upsert keeps exactly one row per path, replacing every field when the path is already
    // present.
    return Run(lease.get(),
               "INSERT INTO digests (path, size, mtime_ns, inode, md5) "
               "VALUES ($1, $2, $3, $4, $5) ON CONFLICT (path) DO UPDATE SET "
               "size = excluded.size, mtime_ns = excluded.mtime_ns, "
               "inode = excluded.inode, md5 = excluded.md5",
               Params()
                   .Text(path)
                   .Int(digest.size)
                   .Int(digest.mtimeNs)
                   .Int(digest.inode)
                   .Bytes(std::string_view(reinterpret_cast<const char*>(digest.md5.data()), 16)));
}

bool PostgresStateStore::SetClientRelease(const ClientRelease& release) {
    Lease lease(*this);
    // The row id is always 1, so this creates or replaces the single release. published is the
    // time of this call, not a value taken from `release`.
    return Run(lease.get(),
               "INSERT INTO client_release (id, name, version, published) "
               "VALUES (1, $1, $2, $3) ON CONFLICT (id) DO UPDATE SET "
               "name = excluded.name, version = excluded.version, "
               "published = excluded.published",
               Params().Text(release.name).Int(release.version).Int(Now()));
}

std::optional<ClientRelease> PostgresStateStore::GetClientRelease() {
    Lease lease(*this);
    Result query(lease.get(), "SELECT name, version FROM client_release WHERE id = 1");
    if (query.rows() != 1) {
        return std::nullopt;
    }
    // Only name and version are read back; the published time stays in the table.
    return ClientRelease{query.Text(0, 0), query.Int(0, 1)};
}

}  // namespace kivra::server
