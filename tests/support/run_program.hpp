// Runs a program, or a piece of the test itself, as a child process, and
// tells what it did: its standard output and error byte for byte, and how
// it ended.
#pragma once

#include "test_paths.hpp"  // the paths of the programs and files a test is given

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace test_support {

// Where the child's standard output goes.
enum class StandardOutput {
    Captured,    // a pipe, read into ProgramResult::out
    DevFull,     // /dev/full: every write fails with ENOSPC
    Closed,      // descriptor 1 closed: every write fails with EBADF
    BrokenPipe,  // a pipe whose reader is gone, SIGPIPE ignored: EPIPE
    File,        // ProgramRun::outputFile, opened for appending (`>> file`)
};

struct ProgramRun {
    std::string program;
    std::vector<std::string> arguments;
    // Changes to the inherited environment: a value sets the variable,
    // std::nullopt removes it.
    std::map<std::string, std::optional<std::string>> environment;
    // Address-space limit (RLIMIT_AS) in bytes for the child, when set.
    std::optional<unsigned long long> addressSpaceLimit;
    // File-size limit (RLIMIT_FSIZE) in bytes for the child, when set; with
    // SIGXFSZ ignored (unless told otherwise) so that a write past it fails
    // with EFBIG instead of ending the child.
    std::optional<unsigned long long> fileSizeLimit;
    bool fileSizeSignalIgnored = true;
    // User and group ids the child runs as (with the supplementary groups
    // given, none unless given), when set; needs root.  None needs an entry
    // in /etc/passwd.
    std::optional<unsigned> userId;
    std::optional<unsigned> groupId;
    std::vector<unsigned> supplementaryGroups;
    // Open-file limit (RLIMIT_NOFILE, ulimit -n) for the child, when set.
    std::optional<unsigned long long> openFileLimit;
    // Standard descriptors (0, 1, 2) the child starts without (`<&-`, `2>&-`).
    std::vector<int> closedDescriptors;
    // Working directory of the child; empty keeps the parent's.
    std::string workingDirectory;
    StandardOutput standardOutput = StandardOutput::Captured;
    std::string outputFile;  // with StandardOutput::File
    // Standard input: this file, opened for reading; empty: /dev/null.
    std::string inputFile;
};

struct ProgramResult {
    std::string out;
    std::string err;
    bool exited = false;  // ended by exit rather than by a signal
    int exitStatus = -1;  // valid when exited
    int signal = 0;       // valid when !exited
    bool coreDumped = false;
};

// Exit statuses of a child that never reached the program: 126 when it could
// not set itself up (redirections, limits, working directory), 127 when the
// program could not be executed.
inline constexpr int childSetupFailed = 126;
inline constexpr int programNotExecuted = 127;

// Starts the program, with no descriptor open but the three standard ones,
// waits for it and returns what it wrote and how it ended.  The program is opened before the child changes its user and
// executed from that descriptor, so that another user can run it wherever
// the build tree lives (inside a folder only its owner may enter, say).
// Throws std::system_error when the program cannot be opened or the pipes
// or the child process cannot be made; a program that cannot be executed
// shows as exit status programNotExecuted.
ProgramResult runProgram(const ProgramRun& run);

// How a child made by exitStatusInChild is set up before work() runs.
struct ChildSetup {
    std::optional<unsigned long long> fileSizeLimit;  // RLIMIT_FSIZE, SIGXFSZ ignored
    std::optional<unsigned> userId;                   // as in ProgramRun
    std::optional<unsigned> groupId;
    // A mount namespace of its own, with every mount private to it, so that
    // what work() mounts vanishes with the child; needs root.
    bool ownMounts = false;
};

// Exit status of a child that could not be set up as asked (not root, say).
inline constexpr int childSetupRefused = 124;

// Runs work() in a forked child set up as asked and returns the child's
// exit status, which is what work() returned: childSetupRefused when the
// set-up failed, -1 when the child did not exit normally (work() threw or a
// signal ended it).
int exitStatusInChild(const ChildSetup& setup, const std::function<int()>& work);

// Runs work() in a forked child under a file-size limit of `bytes`.
inline int exitStatusUnderFileSizeLimit(unsigned long long bytes, const std::function<int()>& work) {
    ChildSetup setup;
    setup.fileSizeLimit = bytes;
    return exitStatusInChild(setup, work);
}

// Whether this process may run children as other users (it is root).
bool canSwitchUsers();

}  // namespace test_support
