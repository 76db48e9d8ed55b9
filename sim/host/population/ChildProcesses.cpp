/*
 * Starts programs with posix_spawn and keeps each child's pid with the caller's key until the
 * child has been reaped. Start prepares the file actions and signal attributes, spawns, and
 * records the pid only on success. Reap polls the recorded pids, translates each wait status and
 * removes the entry, so one ended child is reported once. SignalAll and the destructor work from
 * the same map, which is why an entry must stay until its wait is done.
 */
#include "sim/host/population/ChildProcesses.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

extern char** environ;

namespace Orvane::Sim {

namespace {

// Folds both ways of ending into one number: exit(2) gives 2, while a child ended by SIGKILL gives
// -9. Zero therefore means a normal exit with success.
int ExitCodeOf(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return -WTERMSIG(status);
    return -1;
}

// posix_spawn's file actions, freed however the start ends.
class FileActions {
public:
    FileActions() { posix_spawn_file_actions_init(&actions_); }
    ~FileActions() { posix_spawn_file_actions_destroy(&actions_); }
    FileActions(const FileActions&) = delete;
    FileActions& operator=(const FileActions&) = delete;
    posix_spawn_file_actions_t* get() { return &actions_; }

private:
    posix_spawn_file_actions_t actions_;
};

// A child's signals: none blocked, and the default action for those the run waits for.
class CleanSignals {
public:
    CleanSignals() {
        posix_spawnattr_init(&attributes_);
        sigset_t none, defaults;
        sigemptyset(&none);
        sigemptyset(&defaults);
        for (int signal : {SIGINT, SIGTERM, SIGCHLD, SIGPIPE}) sigaddset(&defaults, signal);
        posix_spawnattr_setsigmask(&attributes_, &none);
        posix_spawnattr_setsigdefault(&attributes_, &defaults);
        // The mask and the default set take effect only when their flags are set. Without them the
        // child would inherit the mask of the thread that starts it.
        posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    }
    ~CleanSignals() { posix_spawnattr_destroy(&attributes_); }
    CleanSignals(const CleanSignals&) = delete;
    CleanSignals& operator=(const CleanSignals&) = delete;
    const posix_spawnattr_t* get() const { return &attributes_; }

private:
    posix_spawnattr_t attributes_;
};

}  // namespace

ChildProcesses::~ChildProcesses() {
    // SIGKILL cannot be caught or blocked, so the blocking waits that follow are sure to end and
    // leave no zombies.
    SignalAll(SIGKILL);
    for (const auto& [pid, key] : running_) waitpid(pid, nullptr, 0);
}

Platform::Status ChildProcesses::Start(int key, const ChildProgram& child) {
    // The actions run in the child in the order they are added, before the program is executed.
    // The folder change is among them, so a relative program path containing a slash is looked up
    // from workingFolder.
    FileActions actions;
    posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(actions.get(), STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    // The error file's path is opened after the change of folder, so it is made absolute first.
    const std::string errorFile = std::filesystem::absolute(child.errorFile).string();
    posix_spawn_file_actions_addopen(actions.get(), STDERR_FILENO, errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addchdir_np(actions.get(), child.workingFolder.c_str());

    // The pointers borrow the strings in `child`, which must stay unchanged until posix_spawn
    // returns. The list has to end with a null pointer.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(child.program.c_str()));
    for (const auto& argument : child.arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    CleanSignals signals;
    // posix_spawn returns the error number itself, so the message is made from that value and not
    // from errno.
    const int error = posix_spawn(&pid, child.program.c_str(), actions.get(), signals.get(), argv.data(), environ);
    if (error != 0) return Platform::MakeError("cannot start " + child.program + ": " + std::strerror(error));
    running_[pid] = key;
    return Platform::Ok();
}

std::vector<EndedChild> ChildProcesses::Reap() {
    std::vector<EndedChild> ended;
    for (auto it = running_.begin(); it != running_.end();) {
        int status = 0;
        // Asks for each pid by name, so children started by other code are left to it.
        const pid_t pid = waitpid(it->first, &status, WNOHANG);
        if (pid == 0) {
            ++it;
            continue;
        }
        // Gone without a status (reaped elsewhere) counts as a failure.
        ended.push_back({it->second, pid < 0 ? -1 : ExitCodeOf(status)});
        it = running_.erase(it);
    }
    return ended;
}

void ChildProcesses::SignalAll(int signal) {
    for (const auto& [pid, key] : running_) kill(pid, signal);
}

}  // namespace Orvane::Sim
