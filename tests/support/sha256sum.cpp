/*
 * Pipes a block of memory through the `sha256sum` found on PATH and hands back the digest it
 * prints. Two pipes join parent and child: one becomes the child's standard input, the other its
 * standard output. The order matters: the parent drops the child's ends, writes everything, closes
 * its writing end, reads the answer to its end, and only then waits and judges the outcome.
 */
#include "sha256sum.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <system_error>

extern char** environ;

namespace test_support {

namespace {

[[noreturn]] void fail(int error, const std::string& what) {
    throw std::system_error(error, std::generic_category(), what);
}

// A pipe's two ends, closed when it goes.
struct Pipe {
    int ends[2] = {-1, -1};
    Pipe() {
        // O_CLOEXEC keeps the original descriptors out of the child, which gets only the copies on
        // 0 and 1. A leaked writing end would keep its input from ever ending.
        if (pipe2(ends, O_CLOEXEC) != 0) {
            fail(errno, "sha256sum: cannot make a pipe");
        }
    }
    ~Pipe() {
        closeEnd(0);
        closeEnd(1);
    }
    // The -1 left behind makes a second call harmless, so the destructor can follow an early
    // close.
    void closeEnd(int end) {
        if (ends[end] >= 0) {
            close(ends[end]);
            ends[end] = -1;
        }
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
};

}  // namespace

std::string sha256sum(const void* data, std::size_t bytes) {
    Pipe input;
    Pipe output;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input.ends[0], 0);
    posix_spawn_file_actions_adddup2(&actions, output.ends[1], 1);
    char name[] = "sha256sum";
    char* const arguments[] = {name, nullptr};
    pid_t child = -1;
    const int spawned = posix_spawnp(&child, name, &actions, nullptr, arguments, environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawnp returns its error number instead of setting errno.
    if (spawned != 0) {
        fail(spawned, "cannot run sha256sum");
    }
    input.closeEnd(0);
    // While the parent held this writing end, the read loop would never see the end.
    output.closeEnd(1);

    // sha256sum reads all of its input before it writes, so the bytes go
    // first and its answer is read after.  SIGPIPE is held off while they
    // go, so that a sha256sum that ends early shows as an error here.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction before {};
    sigaction(SIGPIPE, &ignore, &before);
    const char* next = static_cast<const char*>(data);
    std::size_t left = bytes;
    int writeError = 0;
    while (left > 0) {
        const ssize_t written = write(input.ends[1], next, left);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            writeError = errno;
            break;
        }
        next += written;
        left -= static_cast<std::size_t>(written);
    }
    sigaction(SIGPIPE, &before, nullptr);
    // This is the end of input sha256sum waits for before it answers.
    input.closeEnd(1);

    std::string answer;
    char buffer[256];
    for (;;) {
        const ssize_t got = read(output.ends[0], buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        answer.append(buffer, static_cast<std::size_t>(got));
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            fail(errno, "cannot wait for sha256sum");
        }
    }
    // Checked after the wait, so that the child is reaped even when feeding it failed.
    if (writeError != 0) {
        fail(writeError, "cannot feed sha256sum");
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || answer.size() < 64) {
        throw std::runtime_error("sha256sum failed: " + answer);
    }
    // Drops the file name printed after the digits.
    return answer.substr(0, 64);
}

}  // namespace test_support
