/*
 * Starts a child with posix_spawn, collects what it writes through pipes and turns its wait status
 * into an exit code. RunProgram opens the pipes, maps their write ends onto the child's output and
 * error, and closes its own copies right after the spawn. Drain then reads until end of file,
 * which can arrive only once no process holds a write end, so closing must come before draining.
 * The child is reaped last, after its output has been taken in.
 */
#include "support/RunProgram.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace Orvane::Testing {
namespace {

// A pipe whose ends are closed in any program started while it is open; the child's copies
// (made by dup2) stay open in it.
struct Pipe {
    // -1 marks an end that is not open, so the destructor can run on a Pipe whose Open was not
    // called or failed.
    int read = -1;
    int write = -1;
    bool Open() {
        int ends[2];
        if (pipe2(ends, O_CLOEXEC) != 0) return false;
        read = ends[0];
        write = ends[1];
        return true;
    }
    void CloseWrite() {
        if (write >= 0) close(write);
        write = -1;
    }
    ~Pipe() {
        CloseWrite();
        if (read >= 0) close(read);
    }
};

// Reads both pipes to their ends, so a child filling one while the other is read never blocks.
void Drain(Pipe& out, Pipe* err, CommandResult& result) {
    // poll skips negative descriptors, so -1 turns the second slot off when there is no error
    // pipe.
    pollfd fds[2] = {{out.read, POLLIN, 0}, {err ? err->read : -1, POLLIN, 0}};
    std::string* texts[2] = {&result.out, &result.err};
    int open = err ? 2 : 1;
    char buffer[4096];
    while (open > 0) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                texts[i]->append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                // End of file or a real read error retires the slot; an interrupted read leaves it
                // for the next poll.
                fds[i].fd = -1;
                --open;
            }
        }
    }
}

}  // namespace

int ExitCodeOf(int waitStatus) {
    if (WIFEXITED(waitStatus)) return WEXITSTATUS(waitStatus);
    // A process killed by signal 9 gives -9.
    if (WIFSIGNALED(waitStatus)) return -WTERMSIG(waitStatus);
    return -1;
}

CommandResult RunProgram(const std::string& program, const std::vector<std::string>& args, const RunOptions& options) {
    CommandResult result;
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    Pipe out, err;
    if (!out.Open() || (!options.errorIntoOutput && !err.Open())) {
        result.err = std::string("cannot open a pipe: ") + std::strerror(errno);
        return result;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out.write, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, options.errorIntoOutput ? out.write : err.write, STDERR_FILENO);
    if (!options.workingFolder.empty()) posix_spawn_file_actions_addchdir_np(&actions, options.workingFolder.c_str());
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    out.CloseWrite();
    err.CloseWrite();
    // posix_spawn returns the error number itself, so strerror gets rc and not errno; no child
    // exists to wait for.
    if (rc != 0) {
        result.err = "cannot start " + program + ": " + std::strerror(rc);
        return result;
    }
    Drain(out, options.errorIntoOutput ? nullptr : &err, result);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.exitCode = ExitCodeOf(status);
    return result;
}

}  // namespace Orvane::Testing
