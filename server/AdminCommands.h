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
    explicit AdminCommands(std::filesystem::path dataDir);

    // Creates the data folders and the state file; harmless on an existing data folder.
    bool Init(std::string* error);
    bool AddUser(std::string_view serial, std::string_view password, UserState state,
                 std::string* error);
    // pending -> registered; a registered user stays registered.
    bool Confirm(std::string_view serial, std::string* error);
    // Copies the file into DATA/client and offers it to clients reporting a lower version.
    bool PublishClient(const std::filesystem::path& file, int64_t version, std::string* error);
    bool ListUploads(std::ostream& out, std::string* error);
    // The demo repository and manual, and the registered demo user with `password` (an
    // existing demo user keeps the password it has). Only in a new or empty data folder, or
    // one an earlier demo made (it leaves DATA/.demo).
    bool Demo(std::string_view password, std::ostream& out, std::string* error);

    static constexpr const char* kDemoSerial = "123456789";
    // The demo's default password; `demo --password` chooses another.
    static constexpr const char* kDefaultDemoPassword = "demo-pass";

  private:
    std::unique_ptr<StateStore> OpenState(std::string* error);
    // Users in the state or files in any of the data folders.
    bool HoldsData();

    DataLayout layout_;
};

}  // namespace kivra::server
