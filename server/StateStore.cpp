#include "server/StateStore.h"

#include "server/PostgresStateStore.h"
#include "server/SqliteStateStore.h"

#include <ctime>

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
    return "unregistered";
}

std::optional<UserState> ParseUserState(std::string_view name) {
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
        joined.push_back('\0');
    }
    return joined;
}

std::vector<std::string> StateStore::SplitPaths(const std::string& joined) {
    std::vector<std::string> files;
    size_t start = 0;
    while (start < joined.size()) {
        size_t end = joined.find('\0', start);
        if (end == std::string::npos) {
            end = joined.size();
        }
        files.emplace_back(joined, start, end - start);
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
    if (!found || found->hash.iterations == 0) {
        SpendVerificationTime(password);
        return std::nullopt;
    }
    if (!VerifyPassword(password, found->hash)) {
        return std::nullopt;
    }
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
