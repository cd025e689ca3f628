/*
 * Carries out the server's administration commands on one data folder and its state store. Each
 * command except Backup makes the data folders and opens its own store connection through
 * OpenState. Input is checked before that where it can be, and failure is returned as false with a
 * message in *error. A file is published by copying it to a dot-prefixed temporary in its target
 * folder and then renaming it into place. Demo and HoldsData keep demo data out of a folder that
 * already holds real users or files.
 */
#include "server/AdminCommands.h"

#include "server/DemoData.h"
#include "server/InputChecks.h"

#include <ctime>
#include <fstream>
#include <system_error>

namespace kivra::server {

namespace fs = std::filesystem;

namespace {

// Formats seconds since the epoch as UTC in the form YYYY-MM-DDTHH:MM:SSZ, which is 20 characters
// and fits the 32-byte buffer; zero or a negative value prints "-".
std::string Utc(int64_t seconds) {
    if (seconds <= 0) {
        return "-";
    }
    char when[32] = "";
    const std::time_t time = static_cast<std::time_t>(seconds);
    std::tm utc{};
    gmtime_r(&time, &utc);
    std::strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return when;
}

// Counts bytes, not characters, so 256 bytes of multi-byte UTF-8 holds fewer than 256 characters;
// on rejection it sets *error.
bool ValidPassword(std::string_view password, std::string* error) {
    if (password.empty() || password.size() > 256 || !IsValidUtf8(password)) {
        *error = "a password is 1 to 256 bytes of UTF-8";
        return false;
    }
    return true;
}

}  // namespace

AdminCommands::AdminCommands(fs::path dataDir, std::string database)
    : layout_(std::move(dataDir)), database_(std::move(database)) {}

// Makes the folders first, so a new data folder has its layout before the state is opened; each
// call makes a new connection, which closes when the returned pointer is dropped.
std::unique_ptr<StateStore> AdminCommands::OpenState(std::string* error) {
    if (!MakeFolders(error)) {
        return nullptr;
    }
    return StateStore::Connect(database_, layout_.root, error);
}

// The store is dropped at once, so success only shows that the folders exist and the state can be
// opened.
bool AdminCommands::Init(std::string* error) {
    return OpenState(error) != nullptr;
}

// create_directories succeeds on folders that already exist; the first folder that cannot be made
// stops the loop and is named in the error.
bool AdminCommands::MakeFolders(std::string* error) {
    std::error_code ec;
    for (const fs::path& folder : {layout_.root, layout_.repository(), layout_.uploads(),
                                   layout_.clientDir(), layout_.manualDir()}) {
        fs::create_directories(folder, ec);
        if (ec) {
            *error = "cannot create " + folder.string() + ": " + ec.message();
            return false;
        }
    }
    return true;
}

bool AdminCommands::AddUser(std::string_view serial, std::string_view password, UserState state,
                            std::string* error) {
    // Both checks run before OpenState, so a rejected user never creates folders or state.
    if (!IsSafeSerial(serial)) {
        *error = "a serial number is 1 to 64 characters of A-Z a-z 0-9 - _ . (not first)";
        return false;
    }
    if (!ValidPassword(password, error)) {
        return false;
    }
    auto store = OpenState(error);
    return store && store->AddUser(serial, password, state, error);
}

bool AdminCommands::Confirm(std::string_view serial, std::string* error) {
    auto store = OpenState(error);
    if (!store) {
        return false;
    }
    // Unknown serials and users who never sent a registration are refused. A Pending user becomes
    // Registered, and any other state is left unchanged and still counts as success.
    const auto state = store->GetState(serial);
    if (!state) {
        *error = "no such serial number";
        return false;
    }
    if (*state == UserState::Unregistered) {
        *error = "the user has not sent a registration yet";
        return false;
    }
    if (*state == UserState::Pending && !store->SetState(serial, UserState::Registered)) {
        *error = "cannot update the state";
        return false;
    }
    return true;
}

bool AdminCommands::PublishClient(const fs::path& file, int64_t version, std::string* error) {
    // Only the last path component is used, so the client is published under its own file name
    // whatever folder it came from.
    const std::string name = file.filename().string();
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) {
        *error = "no such file: " + file.string();
        return false;
    }
    // Refusing a leading dot also keeps a published name apart from the ".name.tmp" temporaries
    // used below.
    if (!IsPlainFileName(name) || name.front() == '.') {
        *error = "the client's file name must be a plain name";
        return false;
    }
    if (version <= 0) {
        *error = "the version is a positive number";
        return false;
    }
    auto store = OpenState(error);
    if (!store) {
        return false;
    }
    const fs::path target = layout_.clientDir() / name;
    // Copying to a temporary in the same folder and then renaming means the target name only ever
    // shows a complete file; an earlier file of that name is replaced.
    const fs::path temporary = layout_.clientDir() / ("." + name + ".tmp");
    fs::copy_file(file, temporary, fs::copy_options::overwrite_existing, ec);
    if (!ec) {
        fs::rename(temporary, target, ec);
    }
    if (ec) {
        fs::remove(temporary, ec);
        *error = "cannot copy the client: " + ec.message();
        return false;
    }
    // The release is recorded only after the file is in place, so it never names a file that
    // failed to copy.
    if (!store->SetClientRelease({name, version})) {
        *error = "cannot record the release";
        return false;
    }
    return true;
}

bool AdminCommands::ListUploads(std::ostream& out, std::string* error) {
    auto store = OpenState(error);
    if (!store) {
        return false;
    }
    const auto uploads = store->ListUploads();
    if (uploads.empty()) {
        out << "no uploads\n";
    }
    for (const UploadRecord& upload : uploads) {
        char when[32] = "";
        const std::time_t time = static_cast<std::time_t>(upload.time);
        std::tm utc{};
        gmtime_r(&time, &utc);
        std::strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%SZ", &utc);
        // Prints one tab-separated line per upload: time, serial, session, the name with its
        // folder prefix when it has one, size, and the stored file's full path under the uploads
        // folder. The time is formatted here and not through Utc, so a zero time prints as the
        // epoch.
        out << when << '\t' << upload.serial << "\tsession " << upload.sessionId << '\t'
            << (upload.dir.empty() ? "" : upload.dir + "/") << upload.name << '\t' << upload.size
            << " bytes\t" << (layout_.uploads() / upload.storedPath).string() << '\n';
    }
    return true;
}

bool AdminCommands::ListUsers(std::ostream& out, std::string* error) {
    auto store = OpenState(error);
    if (!store) {
        return false;
    }
    const auto users = store->ListUsers();
    if (users.empty()) {
        out << "no users\n";
    }
    for (const UserSummary& user : users) {
        // A user with no contact time shows "-" through Utc.
        out << user.serial << '\t' << UserStateName(user.state) << '\t'
            << (user.notify ? "notify" : "-") << '\t' << Utc(user.contactTime) << '\t' << user.name
            << '\t' << user.company << '\n';
    }
    return true;
}

bool AdminCommands::ListPending(std::ostream& out, std::string* error) {
    auto store = OpenState(error);
    if (!store) {
        return false;
    }
    bool any = false;
    // Pending users are picked out of the full user list here.
    for (const UserSummary& user : store->ListUsers()) {
        if (user.state == UserState::Pending) {
            out << user.serial << '\t' << Utc(user.contactTime) << '\t' << user.name << '\t'
                << user.company << '\n';
            any = true;
        }
    }
    if (!any) {
        out << "no registrations waiting\n";
    }
    return true;
}

bool AdminCommands::ShowUser(std::string_view serial, std::ostream& out, std::string* error) {
    auto store = OpenState(error);
    if (!store) {
        return false;
    }
    const auto state = store->GetState(serial);
    if (!state) {
        *error = "no such serial number";
        return false;
    }
    // A notify flag with no stored value prints as "no".
    out << "serial\t" << serial << "\nstate\t" << UserStateName(*state) << "\nnotify\t"
        << (store->GetNotify(serial).value_or(false) ? "yes" : "no") << '\n';
    if (const auto contact = store->GetContact(serial)) {
        // Pointers into contact avoid copying the ten strings, and the labels print in this fixed
        // order.
        const std::pair<const char*, const std::string*> fields[] = {
            {"name", &contact->name},
            {"company", &contact->company},
            {"distributor", &contact->distributor},
            {"zip", &contact->zip},
            {"address1", &contact->address1},
            {"address2", &contact->address2},
            {"phone", &contact->phone},
            {"fax", &contact->fax},
            {"email", &contact->email},
            {"lang", &contact->lang}};
        for (const auto& [label, value] : fields) {
            out << label << '\t' << *value << '\n';
        }
    } else {
        out << "details\tnone sent\n";
    }
    return true;
}

bool AdminCommands::SetPassword(std::string_view serial, std::string_view password,
                                std::string* error) {
    // Unlike AddUser, the serial is not checked here; the store decides whether it exists.
    if (!ValidPassword(password, error)) {
        return false;
    }
    auto store = OpenState(error);
    return store && store->SetPassword(serial, password, error);
}

bool AdminCommands::SetState(std::string_view serial, UserState state, std::string* error) {
    auto store = OpenState(error);
    if (!store) {
        return false;
    }
    if (!store->SetState(serial, state)) {
        *error = store->GetState(serial) ? "cannot update the state" : "no such serial number";
        return false;
    }
    return true;
}

bool AdminCommands::DeleteUser(std::string_view serial, std::string* error) {
    auto store = OpenState(error);
    return store && store->DeleteUser(serial, error);
}

bool AdminCommands::PublishManual(const fs::path& file, std::string* error) {
    const std::string name = file.filename().string();
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) {
        *error = "no such file: " + file.string();
        return false;
    }
    // The name must end in ".pdf" with at least one character before it, so "a.pdf" (5 bytes) is
    // the shortest name accepted; the comparison is case-sensitive.
    if (!IsPlainFileName(name) || name.front() == '.' || name.size() < 5 ||
        name.compare(name.size() - 4, 4, ".pdf") != 0) {
        *error = "the manual is a plain file name ending in .pdf";
        return false;
    }
    // Init opens and closes the state only so the folders and state exist; the manual itself is
    // not recorded in the state.
    if (!Init(error)) {
        return false;
    }
    const fs::path temporary = layout_.manualDir() / ("." + name + ".tmp");
    fs::copy_file(file, temporary, fs::copy_options::overwrite_existing, ec);
    if (!ec) {
        fs::rename(temporary, layout_.manualDir() / name, ec);
    }
    if (ec) {
        fs::remove(temporary, ec);
        *error = "cannot copy the manual: " + ec.message();
        return false;
    }
    // The first PDF by name is the one offered: the others go, once the new one is in place.
    for (const auto& entry : fs::directory_iterator(layout_.manualDir(), ec)) {
        // Temporaries end in ".tmp", so they are kept, and so is any file whose extension is not
        // exactly ".pdf".
        if (entry.path().filename() != name && entry.path().extension() == ".pdf") {
            fs::remove(entry.path(), ec);
        }
    }
    return true;
}

bool AdminCommands::Backup(const fs::path& target, std::string* error) {
    std::error_code ec;
    // With the default state file missing there is nothing to copy; unlike the other commands,
    // Backup makes no folders first.
    if (database_.empty() && !fs::exists(layout_.stateFile(), ec)) {
        *error = "no state in " + layout_.root.string();
        return false;
    }
    auto store = StateStore::Connect(database_, layout_.root, error);
    return store && store->Backup(target, error);
}

bool AdminCommands::Prune(int64_t historyDays, std::ostream& out, std::string* error) {
    auto store = OpenState(error);
    if (!store) {
        return false;
    }
    // Converts days to seconds, so 30 days becomes 2,592,000.
    const auto pruned = store->Prune(historyDays * 24 * 60 * 60);
    if (!pruned) {
        *error = "cannot prune the state now (busy?)";
        return false;
    }
    out << "removed " << pruned->sessions << " expired session(s), " << pruned->history
        << " history row(s)\n";
    return true;
}

// Any entry other than ".staging" in the four data folders counts as data; a missing folder yields
// no entries because the error code is taken. With no database setting and no state file there are
// no users. A state that cannot be opened counts as holding data, so Demo refuses to run.
bool AdminCommands::HoldsData() {
    std::error_code ec;
    for (const fs::path& folder :
         {layout_.repository(), layout_.uploads(), layout_.clientDir(), layout_.manualDir()}) {
        for (const auto& entry : fs::directory_iterator(folder, ec)) {
            if (entry.path().filename() != ".staging") {
                return true;
            }
        }
    }
    if (database_.empty() && !fs::exists(layout_.stateFile(), ec)) {
        return false;
    }
    std::string error;
    auto store = StateStore::Connect(database_, layout_.root, &error);
    return !store || store->CountUsers() != 0;
}

bool AdminCommands::Demo(std::string_view password, std::ostream& out, std::string* error) {
    // A data folder in use must not gain a user whose password is published, nor demo files in
    // the repository the tools are updated from.
    const fs::path marker = layout_.root / ".demo";
    std::error_code ec;
    // A folder marked by an earlier demo skips the check, so the demo can run there again.
    if (!fs::exists(marker, ec) && HoldsData()) {
        *error = layout_.root.string() +
                 " already holds data; demo only fills a new or empty data folder";
        return false;
    }
    auto store = OpenState(error);
    if (!store) {
        return false;
    }
    if (!fs::exists(marker, ec)) {
        // The marker is written before the demo data, so a run that fails partway can be repeated.
        std::ofstream(marker) << "made by update-server demo\n";
    }
    if (!WriteDemoData(layout_, error)) {
        return false;
    }
    // An existing demo user is left as it is and keeps its password.
    if (!store->GetState(kDemoSerial) &&
        !store->AddUser(kDemoSerial, password, UserState::Registered, error)) {
        return false;
    }
    out << "demo data in " << layout_.root.string() << "; registered user " << kDemoSerial << '\n';
    return true;
}

}  // namespace kivra::server
