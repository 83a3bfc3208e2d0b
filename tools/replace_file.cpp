// replace-file: the file step that writes bvp_solver's profile, as a command
// for the project's scripts (ode-plot's pictures, scripts/run's table):
//
//     replace-file [--name NAME] [--noun NOUN] PATH [FILE]
//     replace-file --help | --version
//
// Makes the file at PATH hold exactly what FILE holds, or standard input
// read to its end (as moreutils' sponge reads it), by common::replaceFile:
// wherever `> PATH` would write, whole where it can be, flushed before it
// exits.  Nothing is written when the contents cannot be read.  PATH "-"
// is standard output.  Messages are the file step's, with NOUN ("the file"
// unless given), after NAME (its caller's, as getopt -n takes it;
// replace-file unless given); exit status 1 for a failure, 2 for a wrong
// call.
#include "common/posix_io.hpp"
#include "common/replace_file.hpp"
#include "common/standard_output.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <iomanip>
#include <iostream>
#include <new>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr const char* program = "replace-file";
std::string name = program;  // the messages' first word

int complain(int status, const std::string& what) {
    // One write, so that the lines of runs sharing a standard error do not mix.
    std::cerr << name + ": " + what + (status == 2 ? std::string("; see ") + program + " --help" : "") + "\n"
              << std::flush;
    return status;
}

// What fd holds from its position to its end; 0, or the errno of a read.
int readWhole(int fd, std::string& into) {
    constexpr std::size_t chunk = 1 << 16;
    for (std::size_t got = chunk; got == chunk;) {
        into.resize(into.size() + chunk);
        const int reason = common::readAllAt(fd, into.data() + into.size() - chunk, chunk, -1, got);
        into.resize(into.size() - chunk + got);
        if (reason != 0) {
            return reason;
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    if (arguments.size() == 1 && (arguments[0] == "--help" || arguments[0] == "--version")) {
        common::CheckedStandardOutput console(program);
        if (arguments[0] == "--version") {
            std::cout << program << " (ode-exercises) " << ODE_VERSION << std::endl;
        } else {
            std::cout << "usage: " << program << " [--name NAME] [--noun NOUN] PATH [FILE]\n"
                      << "       " << program << " --help | --version\n"
                      << "Makes the file at PATH hold exactly what FILE holds, or standard input read to\n"
                      << "its end, wherever `> PATH` would write it: whole where it can be, flushed before\n"
                      << "it exits, as bvp_solver writes its profile.  Nothing is written when the\n"
                      << "contents cannot be read.  PATH - is standard output.  NOUN names the file in\n"
                      << "messages (\"the file\" unless given), NAME begins them (replace-file unless\n"
                      << "given).  Exit status 1 for a failure, 2 for a wrong call." << std::endl;
        }
        return console.finish();
    }
    std::string noun = "the file";
    std::size_t next = 0;
    for (; next < arguments.size() && arguments[next].size() > 1 && arguments[next][0] == '-'; ++next) {
        const std::string& option = arguments[next];
        if (option == "--") {
            ++next;
            break;
        }
        if ((option != "--noun" && option != "--name") || next + 1 == arguments.size()) {
            return complain(2, option == "--noun" || option == "--name"      ? option + " takes a value"
                               : option == "--help" || option == "--version" ? option + " takes no arguments"
                                                                             : "unknown option \"" + option + "\"");
        }
        (option == "--noun" ? noun : name) = arguments[++next];
    }
    if (arguments.size() - next != 1 && arguments.size() - next != 2) {
        return complain(2, "takes PATH [FILE]");
    }
    const std::string path = arguments[next];
    const std::string from = arguments.size() - next == 2 ? arguments[next + 1] : "-";
    try {
        const common::Descriptor file(from == "-" ? -1 : ::open(from.c_str(), O_RDONLY | O_CLOEXEC));
        std::string contents;
        if (const int reason = from != "-" && !file ? errno : readWhole(file ? file.get() : STDIN_FILENO, contents)) {
            std::ostringstream source;
            if (from == "-") {
                source << "standard input";
            } else {
                source << std::quoted(from);
            }
            return complain(1, "cannot read " + source.str() + ": " + std::strerror(reason));
        }
        if (path == "-") {
            const int reason = common::writeAll(STDOUT_FILENO, contents);
            return reason == 0 ? 0
                               : complain(1, std::string("cannot write to standard output: ") + std::strerror(reason));
        }
        common::replaceFile(path, contents, noun);
    } catch (const std::bad_alloc&) {
        std::ostringstream where;
        where << std::quoted(path);
        return complain(
            1, "cannot hold the new contents of " + noun + " " + where.str() + " in memory: " + std::strerror(ENOMEM));
    } catch (const std::exception& error) {  // the file step's message
        return complain(1, error.what());
    }
    return 0;
}
