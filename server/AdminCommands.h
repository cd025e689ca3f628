// The administration operations behind the server's subcommands, on one data folder.
#pragma once

#include "server/DataLayout.h"
#include "server/StateStore.h"

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>

namespace kivra::server {

class AdminCommands {
  public:
    // `database` as the server's setting: empty for DATA/state.sqlite.
    explicit AdminCommands(std::filesystem::path dataDir, std::string database = {});

    // Creates the data folders and the state file; harmless on an existing data folder.
    bool Init(std::string* error);
    bool AddUser(std::string_view serial, std::string_view password, UserState state,
                 std::string* error);
    // pending -> registered; a registered user stays registered.
    bool Confirm(std::string_view serial, std::string* error);
    // Copies the file into DATA/client and offers it to clients reporting a lower version.
    bool PublishClient(const std::filesystem::path& file, int64_t version, std::string* error);
    bool ListUploads(std::ostream& out, std::string* error);
    // One line per user: serial, state, notify, when details were sent, name, company.
    bool ListUsers(std::ostream& out, std::string* error);
    // Every stored detail of one user.
    bool ShowUser(std::string_view serial, std::ostream& out, std::string* error);
    // The users whose registration waits for `confirm`.
    bool ListPending(std::ostream& out, std::string* error);
    bool SetPassword(std::string_view serial, std::string_view password, std::string* error);
    bool SetState(std::string_view serial, UserState state, std::string* error);
    bool DeleteUser(std::string_view serial, std::string* error);
    // Copies the PDF into DATA/manual as the one offered; the manuals there before go.
    bool PublishManual(const std::filesystem::path& file, std::string* error);
    // A consistent copy of the state, also while the server runs.
    bool Backup(const std::filesystem::path& target, std::string* error);
    // Expired sessions, and history older than `historyDays` (0 keeps it).
    bool Prune(int64_t historyDays, std::ostream& out, std::string* error);

    // The demo repository and manual, and the registered demo user with `password` (an
    // existing demo user keeps the password it has). Only in a new or empty data folder, or
    // one an earlier demo made (it leaves DATA/.demo).
    bool Demo(std::string_view password, std::ostream& out, std::string* error);

    static constexpr const char* kDemoSerial = "123456789";
    // The demo's default password; `demo --password` chooses another.
    static constexpr const char* kDefaultDemoPassword = "demo-pass";

  private:
    // The data folders, then one connection to the state (made ready on first use).
    std::unique_ptr<StateStore> OpenState(std::string* error);
    bool MakeFolders(std::string* error);
    // Users in the state or files in any of the data folders.
    bool HoldsData();

    DataLayout layout_;
    std::string database_;
};

}  // namespace kivra::server
