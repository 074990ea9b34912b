// Runs a program from outside, as a shell would, and collects what it did: its exit status or
// the signal that ended it, and its standard output and standard error, each on its own.
// Standard input is /dev/null. Header-only; POSIX.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

struct ProgramResult
{
    bool started = false; // false when the program could not be run at all (see out/err)
    bool exited = false;  // ended through exit; exitStatus is then its status (0 to 255)
    int exitStatus = -1;
    int signal = 0;        // the signal that ended it, when it did not exit
    bool timedOut = false; // killed after the time limit
    std::string out;
    std::string err;
};

// Whether a program's output holds `part`.
inline bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// A signal sent to the program once its standard error holds `text`.
struct SignalOnError
{
    int signal = 0; // 0 for none
    std::string text;
};

// Runs argv[0] (looked up as a path, not in PATH) with argv, in the environment of this process
// plus `extraEnv` entries of the form "NAME=value" (which replace entries of the same name); an
// entry "NAME" alone removes the variable.
// With timeoutSeconds above 0 the program is killed with SIGKILL once that time has passed.
// SIGINT and SIGTERM start with their default actions, as in a program started from a terminal.
inline ProgramResult RunProgram(const std::vector<std::string>& argv,
                                const std::vector<std::string>& extraEnv = {},
                                int timeoutSeconds = 0, const SignalOnError& trigger = {})
{
    ProgramResult result;
    if (argv.empty()) {
        result.err = "no program given";
        return result;
    }

    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    std::vector<char*> env;
    for (const std::string& e : extraEnv)
        if (e.find('=') != std::string::npos)
            env.push_back(const_cast<char*>(e.c_str()));
    for (char** e = environ; *e; e++) {
        const char* equals = std::strchr(*e, '=');
        size_t nameLength = equals ? static_cast<size_t>(equals - *e) : std::strlen(*e);
        bool replaced = false;
        for (const std::string& x : extraEnv)
            replaced = replaced || (x.compare(0, nameLength, *e, nameLength) == 0 &&
                                    (x.size() == nameLength || x[nameLength] == '='));
        if (!replaced)
            env.push_back(*e);
    }
    env.push_back(nullptr);

    int outPipe[2], errPipe[2];
    if (pipe2(outPipe, O_CLOEXEC) != 0) {
        result.err = std::strerror(errno);
        return result;
    }
    if (pipe2(errPipe, O_CLOEXEC) != 0) {
        result.err = std::strerror(errno);
        close(outPipe[0]);
        close(outPipe[1]);
        return result;
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
    // A process group of its own, so that a timeout also ends anything the program started.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF);
    posix_spawnattr_setpgroup(&attributes, 0);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    pid_t pid;
    int spawnError = posix_spawn(&pid, args[0], &actions, &attributes, args.data(), env.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    close(outPipe[1]);
    close(errPipe[1]);
    if (spawnError != 0) {
        close(outPipe[0]);
        close(errPipe[0]);
        result.err = argv[0] + ": " + std::strerror(spawnError);
        return result;
    }
    result.started = true;

    // Both streams are drained together, so that a program filling one pipe never blocks.
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(timeoutSeconds);
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open = 2;
    bool signalled = false;
    while (open > 0) {
        int waitMs = -1;
        if (timeoutSeconds > 0 && !result.timedOut) {
            auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            waitMs = left.count() > 0 ? static_cast<int>(left.count()) : 0;
        }
        int ready = poll(fds, 2, waitMs);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready == 0) {
            result.timedOut = true;
            kill(-pid, SIGKILL);
            continue;
        }
        if (ready < 0)
            break;
        for (int i = 0; i < 2; i++) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            char chunk[4096];
            ssize_t got = read(fds[i].fd, chunk, sizeof chunk);
            if (got > 0) {
                sinks[i]->append(chunk, static_cast<size_t>(got));
                if (i == 1 && trigger.signal != 0 && !signalled &&
                    result.err.find(trigger.text) != std::string::npos) {
                    kill(pid, trigger.signal);
                    signalled = true;
                }
            } else if (got == 0 || errno != EINTR) {
                close(fds[i].fd);
                fds[i].fd = -1;
                open--;
            }
        }
    }
    for (pollfd& p : fds)
        if (p.fd >= 0)
            close(p.fd);

    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) {
        result.exited = true;
        result.exitStatus = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.signal = WTERMSIG(status);
    }
    return result;
}
