// The command line of the benchmark programs that take one output file:
//
//   PROGRAM OUTPUT_FILE | --help | --version
//
// --help prints the usage on standard output, --version the version, both
// with exit status 0; any other argument that starts with "-", or a wrong
// number of arguments, is refused with one line on standard error and exit
// status 2, before anything is written.
#pragma once

#include <cstdio>
#include <cstring>
#include <optional>

namespace bench {

// The program's name as its messages give it: argv[0] without its folder.
inline const char* programName(int argc, char** argv, const char* fallback) {
    if (argc < 1 || argv[0][0] == '\0') {
        return fallback;
    }
    const char* const slash = std::strrchr(argv[0], '/');
    return slash ? slash + 1 : argv[0];
}

// The exit status when the program is to stop here, or std::nullopt when
// argv[1] is the output file to go on with.  `what` is one line saying what
// the program measures.
inline std::optional<int> readArguments(int argc, char** argv, const char* what) {
    const char* const program = programName(argc, argv, "benchmark");
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        std::printf("usage: %s OUTPUT_FILE\n       %s --help | --version\n%s\n", program, program, what);
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("%s (ode-exercises) %s\n", program, ODE_VERSION);
        return 0;
    }
    if (argc != 2) {
        std::fprintf(stderr, "%s: takes one OUTPUT_FILE; see %s --help\n", program, program);
        return 2;
    }
    if (argv[1][0] == '-') {
        std::fprintf(stderr, "%s: unknown option \"%s\"; see %s --help\n", program, argv[1], program);
        return 2;
    }
    return std::nullopt;
}

}  // namespace bench
