/*
 * Holds the engine-independent parts of the state store: naming and parsing user states, choosing
 * SQLite or PostgreSQL from the database setting, packing a session's file list into one
 * zero-separated string and reading paths back from it, and the password operations. AddUser,
 * CheckPassword and SetPassword do the hashing here and pass only the resulting hash to the
 * engine's InsertUser, FindCredentials and UpdatePasswordHash, so no engine receives a plain
 * password.
 */
#include "server/StateStore.h"

#include "server/PostgresStateStore.h"
#include "server/SqliteStateStore.h"

#include <algorithm>
#include <ctime>
#include <utility>

namespace kivra::server {

std::string_view UserStateName(UserState state) {
    switch (state) {
        case UserState::Unregistered:
            return "unregistered";
        case UserState::Pending:
            return "pending";
        case UserState::Registered:
            return "registered";
    }
    // Reached only for a value outside the three enumerators, such as a cast integer, which falls
    // back to "unregistered".
    return "unregistered";
}

std::optional<UserState> ParseUserState(std::string_view name) {
    // Matching goes through UserStateName, so only the three names it produces parse; any other
    // text, including "Pending" with a capital, gives nullopt.
    for (UserState state : {UserState::Unregistered, UserState::Pending, UserState::Registered}) {
        if (name == UserStateName(state)) {
            return state;
        }
    }
    return std::nullopt;
}

std::unique_ptr<StateStore> StateStore::Open(const std::filesystem::path& file, std::string* error,
                                             const StoreOptions& options) {
    return SqliteStateStore::Open(file, error, options);
}

std::unique_ptr<StateStore> StateStore::Connect(const std::string& database,
                                                const std::filesystem::path& dataDir,
                                                std::string* error, const StoreOptions& options) {
    if (database.empty()) {
        return SqliteStateStore::Open(dataDir / "state.sqlite", error, options);
    }
    // rfind(prefix, 0) == 0 is a prefix test, since it only looks for a match starting at position
    // 0; both spellings of the scheme go to PostgreSQL.
    if (database.rfind("postgresql://", 0) == 0 || database.rfind("postgres://", 0) == 0) {
        return PostgresStateStore::Connect(database, error, options);
    }
    *error = "database must be empty (state.sqlite in the data folder) or a postgresql:// address";
    return nullptr;
}

int64_t StateStore::Now() {
    return static_cast<int64_t>(std::time(nullptr));
}

std::string StateStore::JoinPaths(const std::vector<std::string>& files) {
    std::string joined;
    for (const auto& file : files) {
        joined += file;
        // Every path gets its own end byte, the last one included: {"a/b", "c"} becomes
        // "a/b\0c\0", and an empty list gives an empty string.
        joined.push_back('\0');
    }
    return joined;
}

SessionFiles::SessionFiles(std::string joined) : joined_(std::move(joined)) {
    if (!joined_.empty() && joined_.back() != '\0') {
        joined_.push_back('\0');  // a last path without its end still counts
    }
    // count_ is the number of zero bytes: "a\0b" becomes "a\0b\0" with a count of 2, and an empty
    // string stays empty with a count of 0.
    count_ = static_cast<size_t>(std::count(joined_.begin(), joined_.end(), '\0'));
}

std::string_view SessionFiles::operator[](size_t index) const {
    size_t start = 0;
    // Skips `index` zero bytes from the front, so each lookup rescans the list: for "a\0bc\0" and
    // index 1, start becomes 2 and the view is "bc".
    for (; index > 0; --index) {
        start = joined_.find('\0', start) + 1;
    }
    return std::string_view(joined_).substr(start, joined_.find('\0', start) - start);
}

std::vector<std::string> SessionFiles::All() const {
    std::vector<std::string> files;
    files.reserve(count_);
    // The constructor guarantees a final zero byte, so each find here stops at a path's end; two
    // zero bytes in a row come back as an empty path.
    for (size_t start = 0; start < joined_.size();) {
        const size_t end = joined_.find('\0', start);
        files.emplace_back(joined_, start, end - start);
        start = end + 1;
    }
    return files;
}

bool StateStore::AddUser(std::string_view serial, std::string_view password, UserState state,
                         std::string* error) {
    const auto hash = MakePasswordHash(password);
    if (!hash) {
        *error = "cannot hash the password";
        return false;
    }
    return InsertUser(serial, *hash, state, error);
}

std::optional<UserState> StateStore::CheckPassword(std::string_view serial,
                                                   std::string_view password) {
    // Hashing happens after the connection is returned, so logins do not hold one.
    const auto found = FindCredentials(serial);
    // An unknown serial and a stored hash with zero iterations both call SpendVerificationTime and
    // give nullopt, the same answer a wrong password gets.
    if (!found || found->hash.iterations == 0) {
        SpendVerificationTime(password);
        return std::nullopt;
    }
    if (!VerifyPassword(password, found->hash)) {
        return std::nullopt;
    }
    // The state is returned whatever it is, so a matching password of a pending or unregistered
    // user still yields a value; callers decide what each state allows.
    return found->state;
}

bool StateStore::SetPassword(std::string_view serial, std::string_view password,
                             std::string* error) {
    const auto hash = MakePasswordHash(password);
    if (!hash) {
        *error = "cannot hash the password";
        return false;
    }
    return UpdatePasswordHash(serial, *hash, error);
}

}  // namespace kivra::server
