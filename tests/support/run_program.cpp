/*
 * Runs a program, or a function of the test, in a forked child and reports how it ended. For a
 * program, the parent prepares arguments, environment and pipes, the child applies the requested
 * setup and executes, and the parent drains both pipes before reaping the child. Failures in the
 * parent throw std::system_error; a child that cannot finish its setup can only say so through a
 * reserved exit status.
 */
#include "run_program.hpp"

#include <fcntl.h>
#include <linux/close_range.h>
#include <grp.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <system_error>

extern char** environ;

namespace test_support {

namespace {

[[noreturn]] void fail(const std::string& what) { throw std::system_error(errno, std::generic_category(), what); }

// In a child process: at most `bytes` per file, SIGXFSZ ignored or not.
bool limitFileSize(unsigned long long bytes, bool ignoreSignal) {
    // The hard limit is lowered along with the soft one, so an unprivileged program cannot raise
    // it again.
    const rlimit limit{bytes, bytes};
    // With SIGXFSZ ignored, a write past the limit fails with EFBIG instead of killing the
    // process; an ignored signal stays ignored across exec.
    return setrlimit(RLIMIT_FSIZE, &limit) == 0 && (!ignoreSignal || signal(SIGXFSZ, SIG_IGN) != SIG_ERR);
}

// In a child process: become the given user and group, with the given
// supplementary groups (none unless given).
bool becomeUser(const std::optional<unsigned>& user, const std::optional<unsigned>& group,
                const std::vector<gid_t>& groups = {}) {
    // Groups are changed before the user, since setuid away from root gives up the right to change
    // them. Without a group, the supplementary groups are left as they are.
    if (group && (setgroups(groups.size(), groups.data()) != 0 || setgid(*group) != 0)) {
        return false;
    }
    return !user || setuid(*user) == 0;
}

// Returns the exit status, or -1 when a signal ended the child; callers that need to know which
// signal pass rawStatus. A wait interrupted by a signal is repeated.
int waitFor(pid_t child, const std::string& what, int* rawStatus) {
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            fail("cannot wait for " + what);
        }
    }
    if (rawStatus != nullptr) {
        *rawStatus = status;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Starts from the caller's environment and applies the run's changes on top: a value sets or
// replaces a variable, nullopt removes it. Going through a map leaves one entry per name.
std::vector<std::string> childEnvironment(const ProgramRun& run) {
    std::map<std::string, std::string> variables;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text(*entry);
        const auto equals = text.find('=');
        if (equals != std::string::npos) {
            variables[text.substr(0, equals)] = text.substr(equals + 1);
        }
    }
    for (const auto& [name, value] : run.environment) {
        if (value) {
            variables[name] = *value;
        } else {
            variables.erase(name);
        }
    }
    std::vector<std::string> result;
    for (const auto& [name, value] : variables) {
        result.push_back(name + "=" + value);
    }
    return result;
}

// The pointers refer into the given strings, which must outlive the result and stay unchanged. The
// final null ends the list, as exec requires.
std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> result;
    for (auto& text : strings) {
        result.push_back(text.data());
    }
    result.push_back(nullptr);
    return result;
}

}  // namespace

ProgramResult runProgram(const ProgramRun& run) {
    // Everything the child needs is prepared before fork: after it, only
    // async-signal-safe calls are made.
    std::vector<std::string> argumentStrings{run.program};
    argumentStrings.insert(argumentStrings.end(), run.arguments.begin(), run.arguments.end());
    std::vector<std::string> environmentStrings = childEnvironment(run);
    std::vector<char*> argv = pointers(argumentStrings);
    std::vector<char*> envp = pointers(environmentStrings);
    const std::vector<gid_t> groups(run.supplementaryGroups.begin(), run.supplementaryGroups.end());

    // Opened here, as the caller, and executed from the descriptor: the
    // kernel then checks only that the file may be executed, not that the
    // child's user may walk the path to it.
    const int program = open(run.program.c_str(), O_PATH | O_CLOEXEC);
    if (program < 0) {
        fail("cannot open the program " + run.program);
    }
    int outPipe[2];
    int errPipe[2];
    // Close-on-exec keeps the original pipe ends out of the program; the copies dup2 makes at 1
    // and 2 do not inherit the flag and stay open.
    if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0) {
        fail("cannot create the pipes for " + run.program);
    }
    const pid_t child = fork();
    if (child < 0) {
        fail("cannot fork for " + run.program);
    }
    if (child == 0) {
        // Input and output files are opened before chdir and the change of user, so relative names
        // count from the caller's folder and the caller's rights apply.
        const int input = open(run.inputFile.empty() ? "/dev/null" : run.inputFile.c_str(), O_RDONLY);
        if (input < 0 || dup2(input, 0) < 0 || dup2(errPipe[1], 2) < 0) {
            _exit(childSetupFailed);
        }
        switch (run.standardOutput) {
        case StandardOutput::Captured:
            if (dup2(outPipe[1], 1) < 0) {
                _exit(childSetupFailed);
            }
            break;
        case StandardOutput::DevFull: {
            const int full = open("/dev/full", O_WRONLY);
            if (full < 0 || dup2(full, 1) < 0) {
                _exit(childSetupFailed);
            }
            break;
        }
        case StandardOutput::Closed:
            close(1);
            break;
        case StandardOutput::File: {
            const int file = open(run.outputFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
            if (file < 0 || dup2(file, 1) < 0) {
                _exit(childSetupFailed);
            }
            break;
        }
        case StandardOutput::BrokenPipe: {
            int lost[2];
            // SIGPIPE is ignored so that writing to the pipe without a reader returns EPIPE to the
            // program rather than ending it.
            if (pipe(lost) != 0 || dup2(lost[1], 1) < 0 || signal(SIGPIPE, SIG_IGN) == SIG_ERR) {
                _exit(childSetupFailed);
            }
            close(lost[0]);  // no reader left
            // If descriptor 1 was free, pipe may have returned it as lost[1]; dup2 then did
            // nothing, and closing it would leave no standard output at all.
            if (lost[1] != 1) {
                close(lost[1]);
            }
            break;
        }
        }
        if (!run.workingDirectory.empty() && chdir(run.workingDirectory.c_str()) != 0) {
            _exit(childSetupFailed);
        }
        if (run.fileSizeLimit && !limitFileSize(*run.fileSizeLimit, run.fileSizeSignalIgnored)) {
            _exit(childSetupFailed);
        }
        if (run.addressSpaceLimit) {
            const rlimit limit{*run.addressSpaceLimit, *run.addressSpaceLimit};
            if (setrlimit(RLIMIT_AS, &limit) != 0) {
                _exit(childSetupFailed);
            }
        }
        if (run.openFileLimit) {
            const rlimit limit{*run.openFileLimit, *run.openFileLimit};
            if (setrlimit(RLIMIT_NOFILE, &limit) != 0) {
                _exit(childSetupFailed);
            }
        }
        // No core files from a child that aborts: the result says so anyway.
        const rlimit noCore{0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
        // Comes after the limits, because raising a hard limit needs the privileges that are given
        // up here.
        if (!becomeUser(run.userId, run.groupId, groups)) {
            _exit(childSetupFailed);
        }
        for (const int closed : run.closedDescriptors) {
            close(closed);
        }
        // The program starts with the three standard descriptors only,
        // whatever the test's runner left open (ctest does).
        if (close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
            _exit(childSetupFailed);
        }
        // Returns only on failure, so reaching the next statement means the program did not start.
        fexecve(program, argv.data(), envp.data());
        // A script cannot be run from a descriptor that closes on exec (its
        // interpreter would find nothing to read): by its path, then.
        execve(run.program.c_str(), argv.data(), envp.data());
        _exit(programNotExecuted);
    }
    close(program);
    // The parent must drop its copies of the write ends, or the reads below would never see end of
    // file.
    close(outPipe[1]);
    close(errPipe[1]);

    ProgramResult result;
    // Both pipes are watched together: reading one to its end first could deadlock with a child
    // blocked on the other, full one.
    std::array<pollfd, 2> streams{{{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}}};
    std::array<std::string*, 2> sinks{&result.out, &result.err};
    int openStreams = 2;
    while (openStreams > 0) {
        if (poll(streams.data(), streams.size(), -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            fail("cannot poll the output of " + run.program);
        }
        for (std::size_t i = 0; i < streams.size(); ++i) {
            // A hang-up without POLLIN also sets revents, so the test is for any event; the read
            // then returns the end of file.
            if (streams[i].fd < 0 || streams[i].revents == 0) {
                continue;
            }
            char buffer[65536];
            const ssize_t got = read(streams[i].fd, buffer, sizeof buffer);
            if (got > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                close(streams[i].fd);
                // poll skips negative descriptors, so a finished stream stays in the array without
                // waking it again.
                streams[i].fd = -1;
                --openStreams;
            }
        }
    }

    int status = 0;
    // Waiting comes after both streams have ended, so a child with much output is never left
    // blocked on a full pipe.
    waitFor(child, run.program, &status);
    result.exited = WIFEXITED(status);
    if (result.exited) {
        result.exitStatus = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.signal = WTERMSIG(status);
        result.coreDumped = WCOREDUMP(status);
    }
    return result;
}

// The work runs on a copy of the caller's memory, so only its result comes back, cut to the low 8
// bits: 256 arrives as 0. The result is -1 when a signal ends the child.
int exitStatusInChild(const ChildSetup& setup, const std::function<int()>& work) {
    const pid_t child = fork();
    if (child < 0) {
        fail("cannot fork");
    }
    if (child == 0) {
        const rlimit noCore{0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
        // Marking the whole tree private keeps mounts made in the child from spreading to the
        // caller's namespace. This needs root, hence its place before becomeUser.
        if (setup.ownMounts &&
            (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)) {
            _exit(childSetupRefused);
        }
        if ((setup.fileSizeLimit && !limitFileSize(*setup.fileSizeLimit, true)) ||
            !becomeUser(setup.userId, setup.groupId)) {
            _exit(childSetupRefused);
        }
        int status = -1;
        try {
            status = work();
        } catch (...) {
            _exit(125);
        }
        // _exit skips the exit handlers and stream buffers copied from the test runner, which
        // would otherwise run or be flushed twice.
        _exit(status);
    }
    const int status = waitFor(child, "the child", nullptr);
    // 125 is reserved for an exception that escaped work, so work must not return it as a result
    // of its own.
    return status == 125 ? -1 : status;
}

bool canSwitchUsers() { return geteuid() == 0; }

}  // namespace test_support
