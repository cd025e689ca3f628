#include "server/ServerCommandLine.h"

#include "server/AdminCommands.h"
#include "server/UpdateServer.h"

#include <csignal>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kivra::server {

namespace {

const char kHelp[] =
    "usage: update-server COMMAND --data DIR [OPTIONS]\n"
    "\n"
    "The reference update server of the SD-card update utility. DIR holds everything:\n"
    "  repository/           the files every card must hold (folders as on the card)\n"
    "  repository.manifest   optional lines: PATH<TAB>REVISION<TAB>LOCALDIGEST(0|1), '/' in PATH\n"
    "  manual/               the user manual (the first *.pdf by name is offered)\n"
    "  client/               the published client\n"
    "  uploads/              log files sent by the tools\n"
    "  state.sqlite          users, sessions, history, uploads, digest cache\n"
    "\n"
    "commands:\n"
    "  init --data DIR                 create the data folder and its state\n"
    "  add-user --data DIR --serial S [--state unregistered|pending|registered]\n"
    "                                  add a user (default state unregistered); the password\n"
    "                                  is read from the first line of standard input\n"
    "                                  (--password P exists for tests only: every local user\n"
    "                                  can read it in the process list)\n"
    "  confirm --data DIR --serial S   confirm a pending registration\n"
    "  publish-client --data DIR --file F --version N\n"
    "                                  offer F to clients reporting a version lower than N\n"
    "  list-uploads --data DIR         list the uploaded log files\n"
    "  demo --data DIR [--password P]  demo repository, manual and the registered user\n"
    "                                  123456789 (password P, default demo-pass) in a new or\n"
    "                                  empty data folder (or one demo made); refused when DIR\n"
    "                                  already holds other data\n"
    "  serve --data DIR [--port 8470] [--bind 127.0.0.1] [--threads 64] [--backlog 1024]\n"
    "        [--database-timeout-ms 5000] [--history-days 365]\n"
    "                                  serve until SIGINT or SIGTERM; prints\n"
    "                                  \"listening on http://ADDRESS:PORT/\" when ready (--port 0\n"
    "                                  picks a free port) and logs one line per request to\n"
    "                                  standard error. --threads: connections served at once;\n"
    "                                  --backlog: connections the system queues before that;\n"
    "                                  --database-timeout-ms: how long a request waits for\n"
    "                                  another writer of state.sqlite before it fails;\n"
    "                                  --history-days: update history kept (0: for ever)\n"
    "  --help                          this text\n"
    "\n"
    "exit status: 0 done, 1 the command failed (message on standard error),\n"
    "             2 usage error (unknown command or option, missing or bad value)\n";

struct Command {
    std::set<std::string> required;
    std::set<std::string> optional;
};

const std::map<std::string, Command>& Commands() {
    static const std::map<std::string, Command> commands = {
        {"init", {{"--data"}, {}}},
        {"add-user", {{"--data", "--serial"}, {"--password", "--state"}}},
        {"confirm", {{"--data", "--serial"}, {}}},
        {"publish-client", {{"--data", "--file", "--version"}, {}}},
        {"list-uploads", {{"--data"}, {}}},
        {"demo", {{"--data"}, {"--password"}}},
        {"serve",
         {{"--data"},
          {"--port", "--bind", "--threads", "--backlog", "--database-timeout-ms",
           "--history-days"}}},
    };
    return commands;
}

std::optional<int64_t> ParseNumber(const std::string& text, int64_t max) {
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
    if (value > max) {
        return std::nullopt;
    }
    return value;
}

int Usage(std::ostream& err, const std::string& message) {
    err << "update-server: " << message << "\n(see update-server --help)\n";
    return kExitUsage;
}

int Failed(std::ostream& err, const std::string& message) {
    err << "update-server: " << message << '\n';
    return kExitFailure;
}

int Serve(const ServerOptions& options, std::ostream& out, std::ostream& err) {
    // Handle SIGINT and SIGTERM here rather than in whichever thread they hit: block them before
    // the server's threads start (they inherit the mask), then wait for one.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    UpdateServer server(options);
    std::string error;
    if (!server.Start(&error)) {
        return Failed(err, error);
    }
    out << "listening on " << server.baseUrl() << std::endl;
    int signal = 0;
    sigwait(&signals, &signal);
    server.Stop();
    err << "update-server: stopped\n";
    return kExitOk;
}

}  // namespace

int RunServerCommandLine(int argc, char** argv, std::istream& in, std::ostream& out,
                         std::ostream& err) {
    std::vector<std::string> args(argv + 1, argv + argc);
    for (const auto& arg : args) {
        if (arg == "--help" || arg == "-h") {
            out << kHelp;
            return kExitOk;
        }
    }
    if (args.empty()) {
        return Usage(err, "no command");
    }
    const auto command = Commands().find(args[0]);
    if (command == Commands().end()) {
        return Usage(err, "unknown command " + args[0]);
    }
    std::map<std::string, std::string> values;
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& name = args[i];
        if (!command->second.required.count(name) && !command->second.optional.count(name)) {
            return Usage(err, "unknown option " + name + " for " + args[0]);
        }
        if (i + 1 >= args.size()) {
            return Usage(err, name + " needs a value");
        }
        if (values.count(name)) {
            return Usage(err, name + " given twice");
        }
        values[name] = args[++i];
    }
    for (const auto& name : command->second.required) {
        if (!values.count(name) || values[name].empty()) {
            return Usage(err, args[0] + " needs " + name);
        }
    }

    AdminCommands admin(values["--data"]);
    std::string error;
    const std::string& name = args[0];
    if (name == "init") {
        if (!admin.Init(&error)) {
            return Failed(err, error);
        }
        out << "initialised " << values["--data"] << '\n';
    } else if (name == "add-user") {
        UserState state = UserState::Unregistered;
        if (values.count("--state")) {
            const auto parsed = ParseUserState(values["--state"]);
            if (!parsed) {
                return Usage(err, "--state is unregistered, pending or registered");
            }
            state = *parsed;
        }
        std::string password;
        if (values.count("--password")) {
            password = values["--password"];
        } else if (!std::getline(in, password)) {
            return Usage(err, "no password on standard input");
        }
        if (!admin.AddUser(values["--serial"], password, state, &error)) {
            return Failed(err, error);
        }
        out << "added " << values["--serial"] << " (" << UserStateName(state) << ")\n";
    } else if (name == "confirm") {
        if (!admin.Confirm(values["--serial"], &error)) {
            return Failed(err, error);
        }
        out << values["--serial"] << " is registered\n";
    } else if (name == "publish-client") {
        const auto version = ParseNumber(values["--version"], 999999999);
        if (!version || *version == 0) {
            return Usage(err, "--version is a positive decimal number");
        }
        if (!admin.PublishClient(values["--file"], *version, &error)) {
            return Failed(err, error);
        }
        out << "published version " << *version << '\n';
    } else if (name == "list-uploads") {
        if (!admin.ListUploads(out, &error)) {
            return Failed(err, error);
        }
    } else if (name == "demo") {
        const std::string password =
            values.count("--password") ? values["--password"] : AdminCommands::kDefaultDemoPassword;
        if (!admin.Demo(password, out, &error)) {
            return Failed(err, error);
        }
    } else if (name == "serve") {
        ServerOptions options;
        options.dataDir = values["--data"];
        if (values.count("--bind")) {
            options.bind = values["--bind"];
        }
        const struct {
            const char* name;
            int64_t min, max;
            const char* usage;
        } numbers[] = {
            {"--port", 0, 65535, "--port is a number from 0 to 65535"},
            {"--threads", 1, 4096, "--threads is a number from 1 to 4096"},
            {"--backlog", 1, 65535, "--backlog is a number from 1 to 65535"},
            {"--database-timeout-ms", 0, 600000,
             "--database-timeout-ms is a number from 0 to 600000"},
            {"--history-days", 0, 365000, "--history-days is a number from 0 to 365000"},
        };
        std::map<std::string, int64_t> given;
        for (const auto& number : numbers) {
            if (values.count(number.name)) {
                const auto parsed = ParseNumber(values[number.name], number.max);
                if (!parsed || *parsed < number.min) {
                    return Usage(err, number.usage);
                }
                given[number.name] = *parsed;
            }
        }
        options.port = static_cast<int>(given.count("--port") ? given["--port"] : 8470);
        if (given.count("--threads")) {
            options.threads = static_cast<size_t>(given["--threads"]);
        }
        if (given.count("--backlog")) {
            options.backlog = static_cast<int>(given["--backlog"]);
        }
        if (given.count("--database-timeout-ms")) {
            options.databaseBusyMs = static_cast<int>(given["--database-timeout-ms"]);
        }
        if (given.count("--history-days")) {
            options.historyRetentionDays = given["--history-days"];
        }
        return Serve(options, out, err);
    }
    return kExitOk;
}

}  // namespace kivra::server
