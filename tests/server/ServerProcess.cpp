/*
 * Starts programs with posix_spawn and collects their exit status and output. A server started by
 * Start sends its standard output through a pipe, from which the port is read, while its standard
 * error goes straight to the log file. RunProgram sends both streams to files and reads them back
 * once the program has ended. Stop reaps the child and sets exited_, which keeps the destructor
 * from signalling or waiting for the same process twice.
 */
#include "ServerProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>

extern char** environ;

namespace Orvane::Testing {
namespace {

std::string ReadFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Exit codes are never negative, so the sign tells the cases apart: exit(3) gives 3, death by
// SIGKILL gives -9.
int DecodeStatus(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return -WTERMSIG(status);
    return -1;
}

// The pointers borrow from `program` and `args`, so both must stay alive and unchanged until
// posix_spawn returns. The closing nullptr marks the end of the list.
std::vector<char*> Argv(const std::string& program, const std::vector<std::string>& args) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    return argv;
}

// Reads the stdout pipe until the "listening on HOST:PORT" line; 0 on failure or time-out.
int ReadListeningPort(int fd, std::string& seen) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        // Looked for before each read, because one read may deliver only part of the line.
        if (auto end = seen.find('\n'); end != std::string::npos) {
            auto colon = seen.rfind(':', end);
            if (seen.find("listening on") == std::string::npos || colon == std::string::npos) return 0;
            return std::atoi(seen.substr(colon + 1, end - colon - 1).c_str());
        }
        pollfd p{fd, POLLIN, 0};
        // Waits in slices of 100 ms so that the deadline is checked again even when the server
        // prints nothing.
        if (poll(&p, 1, 100) <= 0) continue;
        char buffer[256];
        ssize_t n = read(fd, buffer, sizeof buffer);
        // End of file here means the server closed its output, usually by exiting, before a full
        // line came.
        if (n <= 0) return 0;
        seen.append(buffer, static_cast<std::size_t>(n));
    }
    return 0;
}

}  // namespace

std::string ServerBinary() { return ORVANE_BINARY_DIR "/orvane-server"; }

std::unique_ptr<ServerProcess> ServerProcess::Start(const std::vector<std::string>& args,
                                                    const std::filesystem::path& logFile, std::string& failure) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) {
        failure = "pipe failed";
        return nullptr;
    }
    // Port 0 lets the system choose a free port, so servers running side by side don't collide.
    std::vector<std::string> all = {"--listen", "127.0.0.1:0"};
    all.insert(all.end(), args.begin(), args.end());
    const std::string program = ServerBinary();
    auto argv = Argv(program, all);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // These run in the child in the order added: the write end must be copied to standard output
    // before it is closed.
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    posix_spawn_file_actions_addclose(&actions, pipeFds[1]);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    pid_t pid = 0;
    int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent has to drop its copy of the write end, or a server that dies early would never
    // show as end of file.
    close(pipeFds[1]);
    if (rc != 0) {
        close(pipeFds[0]);
        failure = "cannot start " + program;
        return nullptr;
    }
    // From here the object owns the process and the read end, so the failure return below also
    // kills the server and closes the pipe.
    std::unique_ptr<ServerProcess> server(new ServerProcess(pid, pipeFds[0], logFile));
    std::string seen;
    server->port_ = ReadListeningPort(pipeFds[0], seen);
    if (server->port_ <= 0) {
        failure = "the server did not start: " + seen + ReadFile(logFile);
        return nullptr;
    }
    return server;
}

ServerProcess::~ServerProcess() {
    if (!exited_) Stop(SIGKILL);
    close(stdoutPipe_);
}

int ServerProcess::Stop(int signal) {
    // Once reaped, the process id may belong to another process, so it must not be signalled
    // again.
    if (exited_) return -1;
    kill(pid_, signal);
    int status = 0;
    waitpid(pid_, &status, 0);
    exited_ = true;
    return DecodeStatus(status);
}

std::string ServerProcess::Log() const { return ReadFile(logFile_); }

CommandResult ServerProcess::Run(const std::vector<std::string>& args, const std::filesystem::path& scratch) {
    return RunProgram(ServerBinary(), args, scratch);
}

CommandResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                         const std::filesystem::path& scratch) {
    auto argv = Argv(program, args);
    const auto outFile = scratch / "run.out";
    const auto errFile = scratch / "run.err";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The file names are fixed and truncated on each run, so runs at the same time need separate
    // scratch folders.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    CommandResult result;
    // A program that could not be started leaves exitCode at -1 and both texts empty.
    if (rc != 0) return result;
    int status = 0;
    waitpid(pid, &status, 0);
    result.exitCode = DecodeStatus(status);
    result.out = ReadFile(outFile);
    result.err = ReadFile(errFile);
    return result;
}

}  // namespace Orvane::Testing
