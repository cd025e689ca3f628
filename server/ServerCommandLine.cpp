/*
 * Turns update-server's arguments into exactly one subcommand and runs it: the administrative
 * subcommands hand the --data folder to AdminCommands and print a one-line result, while serve and
 * check-config first build ServerOptions from the settings file and then the command-line
 * overrides. Every path ends in one of the three ExitCode values: kExitUsage for bad arguments,
 * bad setting values or a missing password line, kExitFailure with a message on `err` when a
 * command fails, and kExitOk otherwise. serve blocks the shutdown signals before any server thread
 * exists, then waits for them with sigwait on this thread.
 */
#include "server/ServerCommandLine.h"

#include "server/AdminCommands.h"
#include "server/DataLayout.h"
#include "server/ServerConfig.h"
#include "server/UpdateServer.h"

#include <CLI/CLI.hpp>

#include <csignal>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace kivra::server {

namespace {

// Appended after the top-level help; the exit statuses it lists are the ExitCode values, so a
// change to either must be made in both.
const char kFooter[] =
    "\nDIR holds everything:\n"
    "  repository/           the files every card must hold (folders as on the card)\n"
    "  repository.manifest   optional lines: PATH<TAB>REVISION<TAB>LOCALDIGEST(0|1), '/' in PATH\n"
    "  manual/               the user manual (the first *.pdf by name is offered)\n"
    "  client/               the published client\n"
    "  uploads/              log files sent by the tools (private to the server's user)\n"
    "  state.sqlite          users, sessions, history, uploads, digest cache (private)\n"
    "  server.conf           optional settings for serve (update-server serve --help)\n"
    "\n"
    "Passwords are read from the first line of standard input, never from the command line\n"
    "(add-user --password exists for tests only: every local user can read it in the process\n"
    "list).\n"
    "\n"
    "exit status: 0 done, 1 the command failed (message on standard error),\n"
    "             2 usage error (unknown command or option, missing or bad value)\n";

// Used for parse errors and for a missing password line; the hint points at --help because the
// message alone may not name the right option.
int Usage(std::ostream& err, const std::string& message) {
    err << "update-server: " << message << "\n(see update-server --help)\n";
    return kExitUsage;
}

// Reports a failed command with the message the command produced.
int Failed(std::ostream& err, const std::string& message) {
    err << "update-server: " << message << '\n';
    return kExitFailure;
}

// Accepts only plain decimal digits, at most ten, so the largest possible text, 9999999999, still
// fits in int64_t without overflow; leading zeros pass ("007" gives 7), while "+7", "-7", "7.0"
// and an eleven-digit text are refused.
std::optional<int64_t> PositiveNumber(const std::string& text, int64_t max) {
    if (text.empty() || text.size() > 10) {
        return std::nullopt;
    }
    int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + (c - '0');
    }
    // Zero is refused even though it parses, so "0" and "000" both give nullopt.
    if (value == 0 || value > max) {
        return std::nullopt;
    }
    return value;
}

// The settings `serve` and `check-config` use: DATA/server.conf (or --config), then the
// command line's values over them. Problems of the file are listed with their line.
struct Settings {
    // Empty means the default DATA/server.conf, which may be absent; a given path must be
    // readable.
    std::string configFile;
    // Setting name without the leading dashes mapped to its raw text; validation is left to
    // LoadSettings so command-line values get the same checks and messages as the file.
    std::map<std::string, std::string> overrides;
};

// Reports every problem it finds before returning false, and sets `usage` only for problems of the
// command line, so a bad file gives exit 1 and a bad option gives exit 2.
bool LoadSettings(const std::string& dataDir, const Settings& settings, ServerOptions* options,
                  std::ostream& err, bool* usage) {
    options->dataDir = dataDir;
    const std::filesystem::path file = settings.configFile.empty()
                                           ? DataLayout(dataDir).root / "server.conf"
                                           : std::filesystem::path(settings.configFile);
    std::error_code ec;
    bool ok = true;
    // std::filesystem::exists with an error code returns false when the check itself fails, so an
    // unreadable default location is treated like an absent file.
    if (!settings.configFile.empty() || std::filesystem::exists(file, ec)) {
        std::ifstream in(file, std::ios::binary);
        if (!in) {
            err << "update-server: cannot read " << file.string() << '\n';
            return false;
        }
        // Read whole in binary; ApplyConfig strips the '\r' of CRLF line ends itself.
        const std::string text(std::istreambuf_iterator<char>(in), {});
        for (const ConfigProblem& problem : ApplyConfig(text, options)) {
            err << file.string();
            if (problem.line > 0) {
                err << ':' << problem.line;
            }
            err << ": " << problem.message << '\n';
            ok = false;
        }
    }
    // Applied after the file, so a flag replaces the file's value of the same key.
    for (const auto& [key, value] : settings.overrides) {
        if (std::string problem = ApplySetting(key, value, options); !problem.empty()) {
            err << "update-server: --" << problem << "\n(see update-server serve --help)\n";
            *usage = true;
            ok = false;
        }
    }
    // Checked again because an override can unpair them; skipped when already failing, so a
    // mismatch from the file is not reported twice.
    if (ok && options->tlsCertificate.empty() != options->tlsKey.empty()) {
        err << "update-server: --tls-cert and --tls-key go together\n";
        *usage = true;
        ok = false;
    }
    return ok;
}

// Runs the server until SIGINT or SIGTERM; SIGHUP only reopens the log and keeps serving.
int Serve(const ServerOptions& options, std::ostream& out, std::ostream& err) {
    // Handle SIGINT, SIGTERM and SIGHUP here rather than in whichever thread they hit: block
    // them before the server's threads start (they inherit the mask), then wait for them.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    UpdateServer server(options);
    std::string error;
    if (!server.Start(&error)) {
        return Failed(err, error);
    }
    // std::endl flushes, so a script waiting for this readiness line sees it as soon as the server
    // accepts connections.
    out << "listening on " << server.baseUrl() << std::endl;
    for (;;) {
        int signal = 0;
        sigwait(&signals, &signal);
        if (signal != SIGHUP) {
            break;
        }
        // Log rotation: the old file has been moved away; write to a new one of that name.
        server.ReopenLog();
    }
    // Reached only after SIGINT or SIGTERM; the server stops before "stopped" is written, so that
    // line means it has finished.
    server.Stop();
    err << "update-server: stopped\n";
    return kExitOk;
}

}  // namespace

// Builds the whole parser first, then dispatches on the single parsed subcommand; each branch
// returns, so only one runs.
int RunServerCommandLine(int argc, char** argv, std::istream& in, std::ostream& out,
                         std::ostream& err) {
    CLI::App app("The reference update server of the SD-card update utility.", "update-server");
    app.footer(kFooter);
    // Exactly one subcommand: none or two are parse errors and give exit 2.
    app.require_subcommand(1, 1);
    // A repeated option is a parse error instead of the last value silently winning.
    app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::Throw);

    // Shared by all subcommands; only the parsed one fills them, e.g. `file` serves both
    // publish-client and publish-manual and `password` both add-user and demo.
    std::string data, serial, password, stateName, file, version, target;
    // Used when prune gets no --history-days.
    int64_t historyDays = 365;
    // A CLI11 validator accepts when it returns an empty string, so an empty --data is refused
    // with "must not be empty".
    const auto addData = [&data](CLI::App* command) {
        command->add_option("--data", data, "the data folder")
            ->required()
            ->check(CLI::Validator(
                [](std::string& value) {
                    return value.empty() ? std::string("must not be empty") : std::string();
                },
                "DIR"));
    };
    const auto addSerial = [&serial](CLI::App* command) {
        command->add_option("--serial", serial, "the tool's serial number")->required();
    };
    // Restricted to the three state names; required only for set-state, whose branch relies on a
    // parsed value.
    const auto addState = [&stateName](CLI::App* command, bool required) {
        auto* option =
            command->add_option("--state", stateName, "unregistered, pending or registered")
                ->check(CLI::IsMember({"unregistered", "pending", "registered"}));
        if (required) {
            option->required();
        }
    };

    auto* init = app.add_subcommand("init", "create the data folder and its state");
    addData(init);
    auto* addUser =
        app.add_subcommand("add-user",
                           "add a user (default state unregistered); the password is read from the "
                           "first line of standard input");
    addData(addUser);
    addSerial(addUser);
    addState(addUser, false);
    addUser->add_option("--password", password,
                        "for tests only: every local user can read it in the process list");
    auto* confirm = app.add_subcommand("confirm", "confirm a pending registration");
    addData(confirm);
    addSerial(confirm);
    auto* listUsers = app.add_subcommand("list-users", "list the users");
    addData(listUsers);
    auto* showUser = app.add_subcommand("show-user", "show one user's state and details");
    addData(showUser);
    addSerial(showUser);
    auto* setPassword =
        app.add_subcommand("set-password", "give a user a new password, read from standard input");
    addData(setPassword);
    addSerial(setPassword);
    auto* setState = app.add_subcommand("set-state", "set a user's registration state");
    addData(setState);
    addSerial(setState);
    addState(setState, true);
    auto* deleteUser = app.add_subcommand(
        "delete-user", "delete a user and their sessions (history and uploads stay)");
    addData(deleteUser);
    addSerial(deleteUser);
    auto* listPending = app.add_subcommand("list-pending", "registrations waiting for confirm");
    addData(listPending);
    auto* publishClient = app.add_subcommand(
        "publish-client", "offer FILE to clients reporting a version lower than N");
    addData(publishClient);
    publishClient->add_option("--file", file, "the signed client")->required();
    publishClient->add_option("--version", version, "its version, a positive number")->required();
    auto* publishManual = app.add_subcommand(
        "publish-manual", "make FILE (*.pdf) the manual offered; earlier manuals go");
    addData(publishManual);
    publishManual->add_option("--file", file, "the manual")->required();
    auto* listUploads = app.add_subcommand("list-uploads", "list the uploaded log files");
    addData(listUploads);
    auto* backup =
        app.add_subcommand("backup", "a consistent copy of state.sqlite, also while serving");
    addData(backup);
    backup->add_option("--to", target, "the copy to write")->required();
    auto* prune = app.add_subcommand("prune", "delete expired sessions and old history");
    addData(prune);
    // Same range as the history-days setting; 0 keeps history for ever.
    prune->add_option("--history-days", historyDays, "history kept (0: for ever)")
        ->check(CLI::Range(int64_t{0}, int64_t{365000}));
    auto* demo = app.add_subcommand(
        "demo",
        "demo repository, manual and the registered user 123456789 (password --password, "
        "default demo-pass) in a new or empty data folder (or one demo made)");
    addData(demo);
    demo->add_option("--password", password, "the demo user's password");

    Settings settings;
    auto* serve = app.add_subcommand(
        "serve",
        "serve until SIGINT or SIGTERM; prints \"listening on URL\" when ready and logs one "
        "line per request; SIGHUP reopens the log file");
    auto* check = app.add_subcommand("check-config",
                                     "check DATA/server.conf (or --config) and the options given");
    // serve and check-config get identical options, so check-config judges exactly what serve
    // would run with.
    for (CLI::App* command : {serve, check}) {
        addData(command);
        command->add_option("--config", settings.configFile,
                            "settings file (default DATA/server.conf)");
        for (const char* key : ConfigKeys()) {
            // One --KEY per configuration key; `key` points into the settings table's static keys,
            // so capturing the pointer stays valid for the program's life.
            command->add_option_function<std::string>(
                std::string("--") + key,
                [&settings, key](const std::string& value) { settings.overrides[key] = value; },
                "see the settings below");
        }
        command->footer(ConfigKeysHelp());
    }

    // CLI11's help exceptions derive from ParseError, so they are caught first: help goes to `out`
    // with its own exit code, while any other parse error becomes exit 2.
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e, out, err);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e, out, err);
    } catch (const CLI::ParseError& e) {
        return Usage(err, e.what());
    }

    AdminCommands admin(data);
    std::string error;
    // --password wins; otherwise the first line of `in`. An empty first line still counts as a
    // password; only end of input without a line fails.
    auto readPassword = [&](std::string* into) {
        if (!password.empty()) {
            *into = password;
            return true;
        }
        return static_cast<bool>(std::getline(in, *into));
    };
    // For commands that write their own output: on failure prints the message the command left in
    // `error`.
    auto done = [&](bool ok) { return ok ? kExitOk : Failed(err, error); };

    if (init->parsed()) {
        if (!admin.Init(&error)) {
            return Failed(err, error);
        }
        out << "initialised " << data << '\n';
        return kExitOk;
    }
    if (addUser->parsed()) {
        // Without --state the new user is unregistered.
        const UserState state = ParseUserState(stateName).value_or(UserState::Unregistered);
        std::string secret;
        if (!readPassword(&secret)) {
            return Usage(err, "no password on standard input");
        }
        if (!admin.AddUser(serial, secret, state, &error)) {
            return Failed(err, error);
        }
        out << "added " << serial << " (" << UserStateName(state) << ")\n";
        return kExitOk;
    }
    if (confirm->parsed()) {
        if (!admin.Confirm(serial, &error)) {
            return Failed(err, error);
        }
        out << serial << " is registered\n";
        return kExitOk;
    }
    if (listUsers->parsed()) {
        return done(admin.ListUsers(out, &error));
    }
    if (showUser->parsed()) {
        return done(admin.ShowUser(serial, out, &error));
    }
    if (setPassword->parsed()) {
        std::string secret;
        // Unlike add-user, set-password has no --password option and always reads standard input.
        if (!std::getline(in, secret)) {
            return Usage(err, "no password on standard input");
        }
        if (!admin.SetPassword(serial, secret, &error)) {
            return Failed(err, error);
        }
        out << "new password set for " << serial << '\n';
        return kExitOk;
    }
    if (setState->parsed()) {
        // --state is required here and limited to the three names, so ParseUserState yields a
        // value.
        const UserState state = *ParseUserState(stateName);
        if (!admin.SetState(serial, state, &error)) {
            return Failed(err, error);
        }
        out << serial << " is " << UserStateName(state) << '\n';
        return kExitOk;
    }
    if (deleteUser->parsed()) {
        if (!admin.DeleteUser(serial, &error)) {
            return Failed(err, error);
        }
        out << "deleted " << serial << '\n';
        return kExitOk;
    }
    if (listPending->parsed()) {
        return done(admin.ListPending(out, &error));
    }
    if (publishClient->parsed()) {
        // "7" and "0007" both publish version 7; "0", "1e3" or a number above 999999999 give exit
        // 2 before anything is written.
        const auto number = PositiveNumber(version, 999999999);
        if (!number) {
            return Usage(err, "--version is a positive decimal number");
        }
        if (!admin.PublishClient(file, *number, &error)) {
            return Failed(err, error);
        }
        out << "published version " << *number << '\n';
        return kExitOk;
    }
    if (publishManual->parsed()) {
        if (!admin.PublishManual(file, &error)) {
            return Failed(err, error);
        }
        out << "published " << std::filesystem::path(file).filename().string() << '\n';
        return kExitOk;
    }
    if (listUploads->parsed()) {
        return done(admin.ListUploads(out, &error));
    }
    if (backup->parsed()) {
        if (!admin.Backup(target, &error)) {
            return Failed(err, error);
        }
        out << "state copied to " << target << '\n';
        return kExitOk;
    }
    if (prune->parsed()) {
        return done(admin.Prune(historyDays, out, &error));
    }
    if (demo->parsed()) {
        // An empty or absent --password falls back to the default demo password.
        const std::string secret =
            password.empty() ? std::string(AdminCommands::kDefaultDemoPassword) : password;
        return done(admin.Demo(secret, out, &error));
    }
    // Reached only by serve or check-config; every other subcommand has returned above.
    ServerOptions options;
    bool usage = false;
    const bool ok = LoadSettings(data, settings, &options, err, &usage);
    // check-config gives the exit code serve would give for the same settings, without starting
    // anything.
    if (check->parsed()) {
        if (!ok) {
            return usage ? kExitUsage : kExitFailure;
        }
        out << "settings are fine\n";
        return kExitOk;
    }
    if (!ok) {
        return usage ? kExitUsage : kExitFailure;
    }
    return Serve(options, out, err);
}

}  // namespace kivra::server
