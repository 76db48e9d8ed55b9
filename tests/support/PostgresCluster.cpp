#include "support/PostgresCluster.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>

#include "support/FileBytes.h"
#include "support/LoopbackPort.h"

namespace Orvane::Testing {
namespace {

namespace fs = std::filesystem;

// The newest installed server programs (Debian keeps them per major version).
fs::path ServerBinFolder() {
    fs::path best;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/usr/lib/postgresql", error)) {
        if (fs::exists(entry.path() / "bin" / "initdb") && entry.path() > best) best = entry.path();
    }
    return best.empty() ? fs::path{} : best / "bin";
}

std::string Quoted(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'') {
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    return quoted + "'";
}

// Root may not run the server: the programs that touch the data folder run as this user.
const passwd* Owner() {
    if (geteuid() != 0) return nullptr;
    if (const passwd* user = getpwnam("postgres")) return user;
    return getpwnam("nobody");
}

bool Chown(const fs::path& path, const passwd* owner) {
    return !owner || chown(path.c_str(), owner->pw_uid, owner->pw_gid) == 0;
}

}  // namespace

PostgresCluster::PostgresCluster() {
    char pattern[] = "/tmp/orvane-pg-XXXXXX";
    if (!mkdtemp(pattern)) {
        failure_ = "cannot make a folder for the cluster";
        return;
    }
    folder_ = pattern;
    if (!Chown(folder_, Owner())) {
        failure_ = "cannot hand the cluster folder to the postgres user";
        return;
    }
    if (MakeDataFolder() && Start()) CreateDatabase("orvane");
}

PostgresCluster::~PostgresCluster() {
    if (running_) RunAsOwner("pg_ctl", "-D " + Quoted((folder_ / "data").string()) + " -m immediate -w stop", "stop");
    std::error_code error;
    if (!folder_.empty()) fs::remove_all(folder_, error);
}

// initdb once per build into a template kept under the build folder (under a lock, since
// tests run in parallel), then a copy of it for this cluster.
bool PostgresCluster::MakeDataFolder() {
    const fs::path bin = ServerBinFolder();
    if (bin.empty()) {
        failure_ = "PostgreSQL's server programs are not installed (/usr/lib/postgresql/*/bin)";
        return false;
    }
    const fs::path templateFolder = fs::path(ORVANE_BINARY_DIR) / "postgres-template";
    const int lock = open((templateFolder.string() + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (lock < 0 || flock(lock, LOCK_EX) != 0) {
        if (lock >= 0) close(lock);
        failure_ = "cannot lock the cluster template";
        return false;
    }
    std::error_code error;
    if (!fs::exists(templateFolder / "PG_VERSION")) {
        fs::remove_all(templateFolder, error);
        const std::string made = (folder_ / "template").string();
        if (RunAsOwner("initdb",
                       "-D " + Quoted(made) + " -U orvane -A trust -E UTF8 --locale=C --no-sync --no-instructions",
                       "initdb") &&
            std::system(("cp -a " + Quoted(made) + " " + Quoted(templateFolder.string())).c_str()) != 0) {
            failure_ = "cannot keep the cluster template";
        }
        fs::remove_all(made, error);
    }
    flock(lock, LOCK_UN);
    close(lock);
    if (!Ok()) return false;
    const fs::path data = folder_ / "data";
    if (std::system(("cp -a " + Quoted(templateFolder.string()) + " " + Quoted(data.string())).c_str()) != 0) {
        failure_ = "cannot copy the cluster template";
        return false;
    }
    return true;
}

bool PostgresCluster::RunAsOwner(const std::string& program, const std::string& args, const std::string& what) {
    const fs::path log = folder_ / (what + ".out");
    std::string command = Quoted((ServerBinFolder() / program).string()) + " " + args;
    if (const passwd* owner = Owner()) command = "runuser -u " + std::string(owner->pw_name) + " -- " + command;
    command = "cd / && " + command + " >" + Quoted(log.string()) + " 2>&1";
    if (std::system(command.c_str()) == 0) return true;
    failure_ = what + " failed: " + ReadText(log);
    return false;
}

bool PostgresCluster::Start() {
    if (running_) return true;
    const std::string data = Quoted((folder_ / "data").string());
    // A port found free may be taken before the server binds it: a few tries.
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (port_ == 0 || attempt > 0) port_ = FreeLoopbackPort();
        failure_.clear();
        const std::string options = "-p " + std::to_string(port_) + " -k " + folder_.string() +
                                    " -c listen_addresses=127.0.0.1 -c max_connections=200";
        if (RunAsOwner("pg_ctl",
                       "-D " + data + " -l " + Quoted((folder_ / "server.log").string()) + " -o " + Quoted(options) +
                           " -w -t 60 start",
                       "start")) {
            running_ = true;
            return true;
        }
        failure_ += ReadText(folder_ / "server.log");
    }
    return false;
}

bool PostgresCluster::Stop() {
    if (!running_) return true;
    running_ = false;
    return RunAsOwner("pg_ctl", "-D " + Quoted((folder_ / "data").string()) + " -m fast -w -t 60 stop", "stop");
}

bool PostgresCluster::Restart() {
    const int port = port_;
    if (!Stop()) return false;
    // The same port, so clients find it again; only a failure to bind moves it.
    port_ = port;
    return Start() && port_ == port;
}

std::string PostgresCluster::Uri(const std::string& database) const {
    return "postgresql://orvane@127.0.0.1:" + std::to_string(port_) + "/" + database;
}

std::string PostgresCluster::Psql(const std::string& sql, const std::string& database) {
    const fs::path out = folder_ / "psql.out";
    const std::string command = "psql -X -q -At -v ON_ERROR_STOP=1 " + Quoted(Uri(database)) + " -c " + Quoted(sql) +
                                " >" + Quoted(out.string()) + " 2>&1";
    if (std::system(command.c_str()) != 0) {
        failure_ = "psql failed: " + ReadText(out);
        return {};
    }
    return ReadText(out);
}

bool PostgresCluster::CreateDatabase(const std::string& name) {
    return Psql("CREATE DATABASE \"" + name + "\"", "postgres").empty() && Ok();
}

}  // namespace Orvane::Testing
