#include "support/PostgresCluster.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <system_error>
#include <thread>
#include <vector>

#include "support/FileBytes.h"
#include "support/LoopbackPort.h"

namespace Orvane::Testing {
namespace {

namespace fs = std::filesystem;

// The newest installed server programs (Debian keeps them per major version).
fs::path ServerBinFolder() {
    // With the error code, a missing folder gives an empty loop instead of an exception. Paths
    // compare as text, so 17 wins over 15, and a version without initdb is passed over.
    fs::path best;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/usr/lib/postgresql", error)) {
        if (fs::exists(entry.path() / "bin" / "initdb") && entry.path() > best) best = entry.path();
    }
    return best.empty() ? fs::path{} : best / "bin";
}

// Makes one shell word of any text. A single quote cannot stand inside single quotes, so the word
// is closed, an escaped quote added and the word reopened: it's becomes 'it'\''s'.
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
    // Null means that no change of user is needed; Chown and RunAsOwner both read it so.
    if (geteuid() != 0) return nullptr;
    if (const passwd* user = getpwnam("postgres")) return user;
    return getpwnam("nobody");
}

bool Chown(const fs::path& path, const passwd* owner) {
    return !owner || chown(path.c_str(), owner->pw_uid, owner->pw_gid) == 0;
}

// State and parent of a running process, from /proc/PID/stat; false when it is gone.
bool ProcessState(pid_t pid, char& state, pid_t& parent) {
    // Read with plain calls: a process that ends meanwhile makes the read fail (ESRCH), which a
    // stream would throw.
    const int fd = open(("/proc/" + std::to_string(pid) + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char buffer[512];
    const ssize_t length = read(fd, buffer, sizeof buffer - 1);
    close(fd);
    if (length <= 0) return false;
    const std::string stat(buffer, static_cast<std::size_t>(length));
    // pid (comm) state ppid ...; comm may hold spaces and parentheses.
    const std::size_t end = stat.rfind(')');
    if (end == std::string::npos || end + 2 >= stat.size()) return false;
    int parentId = 0;
    if (std::sscanf(stat.c_str() + end + 2, "%c %d", &state, &parentId) != 2) return false;
    parent = parentId;
    return true;
}

// Whether the process still runs (a zombie, which nobody may reap here, runs no more).
bool Runs(pid_t pid) {
    char state = 0;
    pid_t parent = 0;
    return ProcessState(pid, state, parent) && state != 'Z' && state != 'X';
}

// The server's own processes: each of the postmaster's children is a session of its own.
std::vector<pid_t> ServerProcesses(pid_t postmaster) {
    std::vector<pid_t> processes{postmaster};
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        char state = 0;
        pid_t parent = 0;
        const pid_t pid = static_cast<pid_t>(std::atoi(name.c_str()));
        if (ProcessState(pid, state, parent) && parent == postmaster) processes.push_back(pid);
    }
    return processes;
}

// utime + stime (and, with `children`, cutime + cstime) of the process, in seconds; -1 when
// it cannot be read.
double ProcessCpu(pid_t pid, bool children) {
    const int fd = open(("/proc/" + std::to_string(pid) + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    char buffer[1024];
    const ssize_t length = read(fd, buffer, sizeof buffer - 1);
    close(fd);
    if (length <= 0) return -1;
    const std::string stat(buffer, static_cast<std::size_t>(length));
    const std::size_t end = stat.rfind(')');
    if (end == std::string::npos) return -1;
    // After the comm: state, then 10 fields up to utime (field 14 of the whole line).
    unsigned long long user = 0, system = 0;
    long long childUser = 0, childSystem = 0;
    if (std::sscanf(stat.c_str() + end + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu %lld %lld", &user,
                    &system, &childUser, &childSystem) != 4) {
        return -1;
    }
    const double ticks = static_cast<double>(sysconf(_SC_CLK_TCK));
    double total = static_cast<double>(user + system);
    if (children) total += static_cast<double>(childUser + childSystem);
    return total / ticks;
}

}  // namespace

double PostgresCluster::CpuSeconds() const {
    const pid_t postmaster = static_cast<pid_t>(std::atoi(ReadText(folder_ / "data" / "postmaster.pid").c_str()));
    if (postmaster <= 0) return -1;
    double total = 0;
    for (pid_t pid : ServerProcesses(postmaster)) {
        const double used = ProcessCpu(pid, pid == postmaster);
        if (pid == postmaster && used < 0) return -1;
        if (used > 0) total += used;
    }
    return total;
}

PostgresCluster::PostgresCluster(const std::string& database) {
    if (MakeFolder() && MakeDataFolder() && Start() && !database.empty()) CreateDatabase(database);
}

PostgresCluster::PostgresCluster(const PostgresCluster& primary, const std::string& name) {
    if (!primary.Ok()) {
        failure_ = "the primary did not start: " + primary.Failure();
        return;
    }
    if (MakeFolder() && MakeStandbyDataFolder(primary, name)) Start();
}

bool PostgresCluster::MakeFolder() {
    char pattern[] = "/tmp/orvane-pg-XXXXXX";
    if (!mkdtemp(pattern)) {
        failure_ = "cannot make a folder for the cluster";
        return false;
    }
    folder_ = pattern;
    if (!Chown(folder_, Owner())) {
        failure_ = "cannot hand the cluster folder to the postgres user";
        return false;
    }
    return true;
}

PostgresCluster::~PostgresCluster() {
    // An immediate stop skips the final checkpoint, which is wasted work on data about to be
    // deleted. -w waits for the server to end, so it is not writing while the folder is removed.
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

// A base backup of the running primary with the WAL it needs, set up to stream from it under
// `name`; the primary's loopback replication line of pg_hba.conf (initdb's default) lets it in.
bool PostgresCluster::MakeStandbyDataFolder(const PostgresCluster& primary, const std::string& name) {
    const fs::path data = folder_ / "data";
    if (!RunAsOwner("pg_basebackup",
                    "-h 127.0.0.1 -p " + std::to_string(primary.port()) + " -U orvane -D " + Quoted(data.string()) +
                        " -R -X stream -c fast --no-sync",
                    "basebackup")) {
        return false;
    }
    // -R wrote a primary_conninfo without a name; the later line wins.
    std::ofstream(data / "postgresql.auto.conf", std::ios::app)
        << "primary_conninfo = 'host=127.0.0.1 port=" << primary.port() << " user=orvane application_name=" << name
        << "'\n";
    return true;
}

// args goes to the shell as it stands, so callers quote its parts themselves; what names the
// output file and opens the failure text.
bool PostgresCluster::RunAsOwner(const std::string& program, const std::string& args, const std::string& what) {
    const fs::path log = folder_ / (what + ".out");
    std::string command = Quoted((ServerBinFolder() / program).string()) + " " + args;
    if (const passwd* owner = Owner()) command = "runuser -u " + std::string(owner->pw_name) + " -- " + command;
    // The server's user may have no access to the current folder, hence cd /. The outer shell
    // opens the output file, so that happens as the caller and not as the server's user.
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
                                    " -c listen_addresses=127.0.0.1 -c max_connections=200"
                                    // After a crash (or from a base backup) one syncfs of the
                                    // file system, not an fsync of every file: seconds less.
                                    " -c recovery_init_sync_method=syncfs";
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
    // A fast stop ends open sessions but shuts down in order, so the data folder is ready for the
    // next start.
    return RunAsOwner("pg_ctl", "-D " + Quoted((folder_ / "data").string()) + " -m fast -w -t 60 stop", "stop");
}

bool PostgresCluster::Kill() {
    if (!running_) return true;
    const std::string pidLine = ReadText(folder_ / "data" / "postmaster.pid");
    const pid_t postmaster = static_cast<pid_t>(std::atoi(pidLine.c_str()));
    if (postmaster <= 0) {
        failure_ = "no postmaster.pid to kill";
        return false;
    }
    // All at once, before the postmaster could see a child die and take the others down itself.
    const std::vector<pid_t> processes = ServerProcesses(postmaster);
    for (pid_t pid : processes) kill(pid, SIGKILL);
    running_ = false;
    // Gone only when its last process is: a start before that finds its shared memory in use.
    for (int waited = 0; std::any_of(processes.begin(), processes.end(), Runs); ++waited) {
        if (waited == 500) {
            failure_ = "the killed server's processes did not end";
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Where nothing reaps orphans (a container's first process may not), the dead postmaster
    // stays a zombie under its PID, which the next start would take for a server still running:
    // its lock files go with it.
    std::error_code error;
    fs::remove(folder_ / "data" / "postmaster.pid", error);
    const std::string socket = ".s.PGSQL." + std::to_string(port_);
    fs::remove(folder_ / (socket + ".lock"), error);
    fs::remove(folder_ / socket, error);
    return true;
}

bool PostgresCluster::Promote() {
    return RunAsOwner("pg_ctl", "-D " + Quoted((folder_ / "data").string()) + " -w -t 60 promote", "promote");
}

bool PostgresCluster::Restart() {
    const int port = port_;
    if (!Stop()) return false;
    // The same port, so clients find it again; only a failure to bind moves it.
    port_ = port;
    // A start that had to move to another port returns false although the server runs, because
    // clients still hold the old address.
    return Start() && port_ == port;
}

std::string PostgresCluster::Uri(const std::string& database) const {
    return "postgresql://orvane@127.0.0.1:" + std::to_string(port_) + "/" + database;
}

std::string PostgresCluster::Psql(const std::string& sql, const std::string& database) {
    const fs::path out = folder_ / "psql.out";
    // -X ignores the user's psqlrc, -q and -At leave bare rows without headers or status lines,
    // and ON_ERROR_STOP turns an SQL error into a failing exit code.
    const std::string command = "psql -X -q -At -v ON_ERROR_STOP=1 " + Quoted(Uri(database)) + " -c " + Quoted(sql) +
                                " >" + Quoted(out.string()) + " 2>&1";
    if (std::system(command.c_str()) != 0) {
        failure_ = "psql failed: " + ReadText(out);
        return {};
    }
    return ReadText(out);
}

bool PostgresCluster::CreateDatabase(const std::string& name) {
    // The statement runs in "postgres", which initdb creates. It prints nothing when it works, and
    // Psql also returns nothing on failure, so Ok() tells the two apart.
    return Psql("CREATE DATABASE \"" + name + "\"", "postgres").empty() && Ok();
}

}  // namespace Orvane::Testing
