// orvane-server: the analytics server. Publishes the control-parameters and keys-indices files,
// ingests device uploads exactly once into SQLite in the data folder or into PostgreSQL, answers
// stats and snapshot queries and a load balancer's health check. Stops gracefully on SIGINT or
// SIGTERM.
#include <pthread.h>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <CLI/CLI.hpp>

#include "NearestName.h"

#include "server/AnalyticsServer.h"
#include "server/DataFolderLock.h"
#include "server/DesKeyHex.h"
#include "server/MallocArenas.h"
#include "server/ServedFiles.h"
#include "server/ServerBackend.h"
#include "server/http/ClientAddress.h"
#include "server/http/ListenAddress.h"
#include "server/read/ReadAccess.h"
#include "server/store/KeptKeysFile.h"

namespace {

using namespace Orvane;

// Words an operator may reach for, and the flag that does it.
const std::map<std::string, std::string> kFlagSynonyms = {
    {"--port", "--listen"},
    {"--host", "--listen"},
    {"--bind", "--listen"},
    {"--address", "--listen"},
    {"--addr", "--listen"},
    {"--dir", "--data"},
    {"--data-dir", "--data"},
    {"--folder", "--data"},
    {"--database", "--store"},
    {"--postgres", "--store"},
    {"--postgresql", "--store"},
    {"--token", "--read-token-file"},
    {"--read-token", "--read-token-file"},
    {"--control-file", "--control"},
    {"--keys-file", "--keys"},
};

// The arguments the command line did not expect, without any value: a stray value, or one
// glued to a mistyped flag, may be the key or the iv. Each unknown flag comes with the known one
// nearest to it.
std::string UnexpectedArguments(const std::vector<std::string>& extras, const std::vector<std::string>& known) {
    // Collects the words that start with '-', each cut at '=' and followed by its hint. The list
    // starts with a space, so it can follow either "unknown flags:" or "unknown flag".
    std::string flags;
    for (const std::string& extra : extras) {
        if (extra.rfind('-', 0) != 0) continue;
        const std::string flag = extra.substr(0, extra.find('='));
        flags += (flags.empty() ? " " : ", ") + flag + Tools::DidYouMean(flag, known, kFlagSynonyms);
    }
    // A word with '=' counts here as well as in the flags, since it carries a value. For
    // "--port=9000" the line names --port with its hint and then says 1 unexpected value; "--port
    // 9000" gives the same, from two words.
    const std::size_t values = std::count_if(extras.begin(), extras.end(), [](const std::string& extra) {
        return extra.rfind('-', 0) != 0 || extra.find('=') != std::string::npos;
    });
    std::string why = flags.empty() ? "" : "unknown flags:" + flags;
    // With exactly one flag the text is built again in the singular, without the colon.
    if (!flags.empty() && std::count_if(extras.begin(), extras.end(),
                                        [](const std::string& extra) { return extra.rfind('-', 0) == 0; }) == 1)
        why = "unknown flag" + flags;
    if (values > 0) {
        why += (why.empty() ? "" : "; ") + std::to_string(values) + " unexpected value(s), not repeated here";
    }
    return why;
}

// Returns the exit code, so callers can report and leave with "return Fail(...)". The text goes
// through "%s", so a percent sign in a path or message is not taken as a format.
int Fail(const std::string& why) {
    std::fprintf(stderr, "orvane-server: %s\n", why.c_str());
    return 1;
}

// Handed to the backend and to the server options as their log function. It writes to stderr,
// which keeps stdout for the listening line.
void LogLine(const std::string& line) { std::fprintf(stderr, "orvane-server: %s\n", line.c_str()); }

// The initial values here are the defaults, and AddOptions shows them in --help through
// capture_default_str, so a default is changed in this one place. Sizes are in bytes: 1 << 20 is
// 1048576 and 16 << 20 is 16777216. Empty strings mean that the option was not given.
struct Arguments {
    std::string listen = "127.0.0.1:8080";
    std::string data;
    std::string store;  // a postgresql:// URI; empty: the SQLite files under data
    std::size_t storeConnections = 8;
    double storeCommitTimeout = 5;
    std::string control;
    std::string keys;
    std::string keyHex;
    std::string ivHex;
    std::string readTokenFile;
    std::size_t maxUploadBytes = 1 << 20;
    std::size_t threads = 256;
    std::size_t maxConnections = 4096;
    std::size_t maxConnectionsPerAddress = 256;
    std::vector<std::string> trustedProxies;
    bool behindTls = false;
    std::string accessLog;
    std::uintmax_t accessLogBytes = 16 << 20;
    std::size_t uploadsPerMinute = 600;
    std::size_t newPlayersPerMinute = 60;
    double requestTimeout = 60;
    double idleTimeout = 5;
    double stopGrace = 3;
    bool rebuildFigures = false;
};

// Seconds from the command line, which may have a fraction, as a positive duration.
std::optional<std::chrono::milliseconds> Seconds(double seconds) {
    // Written as a negated comparison so that NaN, which compares false with everything, is
    // refused too. The limit of 86400 is one day and keeps the conversion below far from overflow.
    if (!(seconds > 0) || seconds > 86400) return std::nullopt;
    // Adding 0.5 before the cast, which cuts off the fraction, rounds to the nearest millisecond:
    // 2.0006 becomes 2001.1 and then 2001, and 0.25 becomes 250.5 and then 250.
    return std::chrono::milliseconds(static_cast<std::int64_t>(seconds * 1000 + 0.5));
}

// The backend of --store or --data; the SQLite files keep the served keys file from the start
// (an older store is migrated with its names), and this process then holds the data folder
// locked against a second server or rebuild (`folderLock`).
Platform::Result<std::unique_ptr<Server::ServerBackend>> OpenBackend(
    const Arguments& args, const Server::ServedFiles& files, std::unique_ptr<Server::DataFolderLock>& folderLock) {
    std::chrono::milliseconds commitTimeout{};
    // The two PostgreSQL settings are checked only when --store is given. With --data they are
    // ignored and the commit timeout is passed on as zero.
    if (!args.store.empty()) {
        if (args.storeConnections == 0) return Platform::InvalidError("--store-connections must be positive");
        auto timeout = Seconds(args.storeCommitTimeout);
        if (!timeout) {
            return Platform::InvalidError("--store-commit-timeout must be a number of seconds above 0, at most 86400");
        }
        commitTimeout = *timeout;
    }
    if (args.store.empty()) {
        std::error_code error;
        // Order matters: the folder has to exist before its lock can be taken, and the lock has to
        // be held before the backend opens files inside. create_directories reports no error for a
        // folder that is already there, so a restart passes.
        std::filesystem::create_directories(args.data, error);
        if (error) return Platform::MakeError("cannot create the data folder " + args.data + ": " + error.message());
        // The lock goes into the caller's pointer, since it has to outlive this function. If it
        // cannot be taken the macro returns the error and no backend is opened.
        ORVANE_ASSIGN_OR_RETURN(folderLock, Server::DataFolderLock::Take(args.data));
    }
    ORVANE_ASSIGN_OR_RETURN(auto served, Server::KeptKeysFile::FromBytes(files.keysIndices));
    return Server::ServerBackend::Open({.dataFolder = args.data,
                                        .storeUri = args.store,
                                        .storeConnections = args.storeConnections,
                                        .storeCommitTimeout = commitTimeout,
                                        .log = LogLine,
                                        .keep = {std::move(served)}});
}

// --rebuild-figures: every kept figure counted again from the stored uploads, then exit.
int RebuildFigures(const Arguments& args) {
    // Loads the served files as Serve does, because opening the backend needs the keys file. This
    // is why --control and --keys are required for a rebuild as well.
    auto files = Server::ServedFiles::Load(args.control, args.keys);
    if (!files) return Fail(files.error().Describe());
    // Opening the backend with --data takes the same lock as a running server, so a rebuild on a
    // folder in use ends here with an error instead of counting while uploads arrive.
    std::unique_ptr<Server::DataFolderLock> folderLock;
    auto backend = OpenBackend(args, *files, folderLock);
    if (!backend) return Fail(backend.error().Describe());
    Server::SnapshotStorage& store = (*backend)->Store();
    auto served = Server::KeptKeysFile::FromBytes(files->keysIndices);
    if (!served) return Fail(served.error().Describe());
    // Hands the current keys file to the store before the count starts, and a failure to keep it
    // ends the run before a figure is touched.
    if (auto kept = store.KeepKeysFile(std::move(*served)); !kept) return Fail(kept.error().Describe());
    if (auto rebuilt = store.RebuildFigures(); !rebuilt) {
        return Fail("counting the figures again failed: " + rebuilt.error().Describe());
    }
    LogLine("every figure counted again from the stored uploads");
    return 0;
}

// The server's options from the command line; the one line that says which value cannot be used.
Platform::Result<Server::ServerOptions> ServerOptionsFrom(const Arguments& args, const Server::ListenAddress& address) {
    Server::ServerOptions options;
    // An option that was not given leaves the key that ServerOptions starts with. Messages from
    // here carry the flag's name, since the parser's own text does not say whether the key or the
    // iv was meant.
    if (!args.keyHex.empty()) {
        auto key = Server::DesKeyHex::Parse(args.keyHex);
        if (!key) return Platform::MakeError("--key " + key.error().message);
        options.key = *key;
    }
    if (!args.ivHex.empty()) {
        auto iv = Server::DesKeyHex::Parse(args.ivHex);
        if (!iv) return Platform::MakeError("--iv " + iv.error().message);
        options.iv = *iv;
    }
    // Zero is refused for these limits, while for the two per-minute limits below it is a valid
    // value that means no limit.
    if (args.maxUploadBytes == 0) return Platform::MakeError("--max-upload-bytes must be positive");
    if (args.threads == 0) return Platform::MakeError("--threads must be positive");
    if (args.maxConnections == 0) return Platform::MakeError("--max-connections must be positive");
    options.maxUploadBytes = args.maxUploadBytes;
    options.threads = args.threads;
    options.maxConnections = args.maxConnections;
    if (args.maxConnectionsPerAddress == 0)
        return Platform::MakeError("--max-connections-per-address must be positive");
    options.maxConnectionsPerAddress = args.maxConnectionsPerAddress;
    // Filled by position: uploads first, then new players. Both are plain sizes, so swapping them
    // would still compile.
    options.uploadLimits = {args.uploadsPerMinute, args.newPlayersPerMinute};
    options.behindTls = args.behindTls;
    // Without a token the read side is open only where nobody else can reach it: a server on
    // this machine's loopback with its own SQLite files. Listening further, or sharing a database
    // with a fleet behind a proxy, it stays closed.
    options.loopbackMayRead = args.store.empty() && Server::ClientAddress::IsLoopbackHost(address.host);
    // Stores the canonical spelling instead of the typed one. An empty result marks text that is
    // not an IP address, so a host name is refused at start.
    for (const std::string& proxy : args.trustedProxies) {
        const std::string canonical = Server::ClientAddress::Canonical(proxy);
        if (canonical.empty()) return Platform::MakeError("--trusted-proxy: " + proxy + " is not an IP address");
        options.trustedProxies.push_back(canonical);
    }
    // Each entry pairs a flag and its value with a pointer to the field it fills, so one loop
    // gives the three timeouts the same check and message. Pointers are needed because the tuples
    // are copied into the list. A further timeout needs one more entry.
    for (auto [flag, value, target] : {std::tuple{"--request-timeout", args.requestTimeout, &options.requestTimeout},
                                       std::tuple{"--idle-timeout", args.idleTimeout, &options.idleTimeout},
                                       std::tuple{"--stop-grace", args.stopGrace, &options.stopGrace}}) {
        auto duration = Seconds(value);
        if (!duration)
            return Platform::MakeError(std::string(flag) + " must be a number of seconds above 0, at most 86400");
        *target = *duration;
    }
    options.log = LogLine;

    // Checked at start, so a missing or too short token stops the server before it listens. The
    // message names the file and the minimum length but does not print the token. The suggested
    // command gives 16 random bytes as 32 hex characters.
    if (!args.readTokenFile.empty()) {
        auto token = Server::ReadAccess::LoadTokenFile(args.readTokenFile);
        if (!token) return Platform::MakeError("--read-token-file: " + token.error().message);
        if (token->size() < Server::ReadAccess::kMinTokenBytes) {
            return Platform::MakeError("--read-token-file: the token in " + args.readTokenFile + " is shorter than " +
                                       std::to_string(Server::ReadAccess::kMinTokenBytes) +
                                       " bytes; make one with: openssl rand -hex 16");
        }
        options.readToken = std::move(*token);
    }

    return options;
}

// Expects the signals in stopSignals to be blocked already in the calling thread; main does that.
// Everything that can be refused is checked before the port is bound, and the port is bound before
// the address is printed.
int Serve(const Arguments& args, const sigset_t& stopSignals) {
    // Parsed before the other options, because whether the read side may open without a token
    // depends on the host found here.
    auto address = Server::ListenAddress::Parse(args.listen);
    if (!address) return Fail("--listen: " + address.error().message);
    auto options = ServerOptionsFrom(args, *address);
    if (!options) return Fail(options.error().message);

    auto files = Server::ServedFiles::Load(args.control, args.keys);
    if (!files) return Fail(files.error().Describe());

    std::unique_ptr<Server::DataFolderLock> folderLock;  // held until the process ends
    // Declared after the lock and before the server on purpose: locals are destroyed in reverse
    // order, so the server goes first, then the backend, and the lock is released last, when the
    // database is no longer in use.
    auto backend = OpenBackend(args, *files, folderLock);
    if (!backend) return Fail(backend.error().Describe());

    Server::AnalyticsServer server(*files, (*backend)->Store(), (*backend)->With(std::move(*options)));
    if (!args.accessLog.empty()) {
        // The size is checked only when an access log is asked for, so a small --access-log-bytes
        // without --access-log is ignored.
        if (args.accessLogBytes < 4096) return Fail("--access-log-bytes must be at least 4096");
        if (auto opened = server.OpenAccessLog(args.accessLog, args.accessLogBytes); !opened) {
            return Fail("--access-log: " + opened.error().message);
        }
    }
    // Gives back the port in use, which differs from the requested one for port 0; the line
    // printed below relies on it.
    auto port = server.Bind(address->host, address->port);
    if (!port) return Fail(port.error().Describe());

    // Signals stay blocked in every thread; this one takes them and stops the server, which
    // then finishes the requests in flight before Run returns.
    std::thread signalWaiter([&] {
        int signal = 0;
        // SIGUSR1 is the wake-up sent below after Run has returned, so it is left out of the log.
        // Stop is called in either case.
        if (sigwait(&stopSignals, &signal) == 0 && signal != SIGUSR1) LogLine("stopping");
        server.Stop();
    });
    std::printf("orvane-server listening on %s:%d\n", address->host.c_str(), *port);
    // Stdout is buffered when it goes to a pipe or a file. Without the flush, a script waiting for
    // the port would see nothing while Run blocks.
    std::fflush(stdout);

    auto ran = server.Run();
    pthread_kill(signalWaiter.native_handle(), SIGUSR1);  // wakes the waiter when Run ended by itself
    // A std::thread destroyed while still joinable ends the program, so the join comes before the
    // check of Run's result. The thread's handle also stays valid until the join, which is why the
    // signal is sent first.
    signalWaiter.join();
    if (!ran) return Fail(ran.error().Describe());
    return 0;  // the store commits what is queued and closes the database on the way out
}

}  // namespace

void AddOptions(CLI::App& app, Arguments& args) {
    app.add_option("--listen", args.listen, "HOST:PORT to listen on; port 0 picks a free one")->capture_default_str();
    auto* data = app.add_option("--data", args.data, "data folder; holds the SQLite snapshot files");
    auto* store = app.add_option("--store", args.store,
                                 "postgresql://USER@HOST:PORT/DB: the snapshots in PostgreSQL instead, shared by any "
                                 "number of servers; several HOST:PORT, comma-separated, for a primary and its "
                                 "standbys; the password from ~/.pgpass or PGPASSWORD, never here");
    // Giving both is a parse error from CLI11. Giving neither is not caught here;
    // CommandLineProblems reports it.
    data->excludes(store);
    app.add_option("--store-connections", args.storeConnections,
                   "connections to PostgreSQL per server; the fleet's total must fit max_connections")
        ->capture_default_str();
    app.add_option("--store-commit-timeout", args.storeCommitTimeout,
                   "seconds an upload's commit may wait, for a synchronous standby too; then it is answered 503")
        ->capture_default_str();
    app.add_option("--control", args.control, "control-parameters file, binary or its JSON form")->required();
    app.add_option("--keys", args.keys, "keys-indices file, binary or its JSON form")->required();
    app.add_option("--key", args.keyHex, "DES key of the upload files, 16 hex digits (default: the build's)");
    app.add_option("--iv", args.ivHex, "DES iv of the upload files, 16 hex digits (default: the build's)");
    app.add_option("--read-token-file", args.readTokenFile,
                   "file whose first line is the token the read side asks for (default: loopback only)");
    app.add_option("--access-log", args.accessLog,
                   "a line per request into FILE (\"-\": standard error), rotated to FILE.1 at --access-log-bytes");
    app.add_option("--access-log-bytes", args.accessLogBytes, "size at which the access log is rotated")
        ->capture_default_str();
    app.add_flag("--behind-tls", args.behindTls, "the front end speaks TLS to clients: the sign-in cookie is Secure");
    app.add_option("--max-upload-bytes", args.maxUploadBytes, "larger upload bodies are answered 413")
        ->capture_default_str();
    app.add_option("--threads", args.threads, "requests handled at once; waiting clients hold none")
        ->capture_default_str();
    app.add_option("--max-connections", args.maxConnections, "open connections; more are answered 503")
        ->capture_default_str();
    app.add_option("--max-connections-per-address", args.maxConnectionsPerAddress,
                   "open connections from one client address; more are answered 503")
        ->capture_default_str();
    app.add_option("--uploads-per-minute", args.uploadsPerMinute,
                   "uploads one client address may post a minute (a token bucket); more are answered 429; 0: no limit")
        ->capture_default_str();
    app.add_option("--new-players-per-minute", args.newPlayersPerMinute,
                   "players new to the store one client address may bring a minute; more are answered 429; 0: no limit")
        ->capture_default_str();
    // A list option in CLI11 would otherwise also take the words that follow it. With extra
    // arguments off, each --trusted-proxy takes one address, and repeating the flag adds to the
    // list.
    app.add_option("--trusted-proxy", args.trustedProxies,
                   "a front end's IP address (repeatable): the client address is taken from its X-Forwarded-For")
        ->allow_extra_args(false);
    app.add_option("--request-timeout", args.requestTimeout, "seconds for a request's whole head and body")
        ->capture_default_str();
    app.add_option("--idle-timeout", args.idleTimeout, "seconds a kept-alive connection may wait for a request")
        ->capture_default_str();
    app.add_option("--stop-grace", args.stopGrace, "seconds requests in flight get after SIGTERM")
        ->capture_default_str();
    app.add_flag("--rebuild-figures", args.rebuildFigures,
                 "count every figure the dashboard shows again from the stored uploads, then exit");
}

// Every unexpected argument and every missing option, in one line; none when the command line
// can be used.
std::optional<std::string> CommandLineProblems(const CLI::App& app, bool requirementsUnmet, const Arguments& args) {
    std::vector<std::string> problems;
    if (!app.remaining().empty()) problems.push_back(UnexpectedArguments(app.remaining(), Tools::LongFlags(app)));
    std::vector<std::string> missing;
    // CLI11's exception stops at the first unmet requirement, so the options are walked again to
    // list every one that is missing.
    if (requirementsUnmet) {
        for (const CLI::Option* option : app.get_options()) {
            if (option->get_required() && option->count() == 0) missing.push_back(option->get_name());
        }
    }
    // Added by hand because "one of the two" is not a required option in CLI11's sense, so parse
    // can succeed without either.
    if (args.data.empty() && args.store.empty()) missing.push_back("--data or --store");
    if (!missing.empty()) {
        std::string list;
        // The separator depends on the position: none before the first name, " and " before the
        // last, a comma otherwise. With no arguments at all the result is "--control, --keys and
        // --data or --store are required".
        for (std::size_t i = 0; i < missing.size(); ++i)
            list += (i == 0 ? "" : i + 1 == missing.size() ? " and " : ", ") + missing[i];
        problems.push_back(list + (missing.size() == 1 ? " is required" : " are required"));
    }
    if (!problems.empty()) {
        std::string why;
        for (const std::string& problem : problems) why += (why.empty() ? "" : "; ") + problem;
        return why + " (see --help)";
    }
    return std::nullopt;
}

int main(int argc, char** argv) {
    CLI::App app{
        "orvane-server: serves the analytics control files and stores device uploads in SQLite (--data) or\n"
        "PostgreSQL (--store).\n"
        "GET  /file/advanced_analytics/velto_run/ControlParameters.dat and .../KeysIndices.dat\n"
        "POST /api/advanced_analytics/upload.v2.php?type=PlayerAnalytics&game=velto_run\n"
        "GET  /api/stats, /api/snapshots?player=ID[&limit=N][&after=SEQ.DIGEST], /healthz\n"
        "GET  / (the dashboard), /player?id=ID\n"
        "The read side (/, /player, /api/stats, /api/snapshots) needs the read token when one is\n"
        "given, as \"Authorization: Bearer TOKEN\" or through the dashboard's login form; without\n"
        "one it answers only on the loopback address."};
    Arguments args;
    AddOptions(app, args);
    // Unknown flags and every missing one are told together, in one line.
    app.allow_extras();
    bool requirementsUnmet = false;
    try {
        // RequiredError derives from ParseError and has to be caught first. It is only noted here,
        // so that the missing options can be told together with the unknown flags; other parse
        // errors, such as a word where a number belongs, end the program at once.
        app.parse(argc, argv);
    } catch (const CLI::RequiredError&) {
        requirementsUnmet = true;
    } catch (const CLI::ParseError& e) {
        if (e.get_exit_code() == 0) return app.exit(e);  // --help
        return Fail(e.what());
    }
    if (auto problems = CommandLineProblems(app, requirementsUnmet, args)) return Fail(*problems);
    // Branches off before the allocator settings and the signal mask, so during a rebuild Ctrl-C
    // keeps its default effect and ends the process.
    if (args.rebuildFigures) return RebuildFigures(args);

    // A failure here is logged and the server still starts.
    if (auto settings = Server::ApplyServerMallocSettings(argv); !settings) LogLine(settings.error().message);

    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // SIGUSR1 is part of the set so that Serve can wake its waiting thread. It has to be blocked
    // like the others, because its default action would end the process.
    sigaddset(&stopSignals, SIGUSR1);
    // New threads inherit the mask of the thread that makes them, so blocking here covers the
    // threads Serve starts later. A thread started before this line could still take SIGTERM and
    // end the process without a graceful stop.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);  // before any thread starts
    // Writing to a closed connection then fails with an error at the call, where the default
    // action would end the whole server.
    std::signal(SIGPIPE, SIG_IGN);                      // a client that hangs up is not fatal
    return Serve(args, stopSignals);
}
