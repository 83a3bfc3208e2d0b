// A program around common::replaceFile, for the tests that must run it as
// another user, under limits or with its calls traced:
//
//     replace_file_driver PATH TEXT [COPIES]
//
// Writes "before\n" to standard output, replaces the file at PATH with TEXT
// (COPIES times over, 1 unless given), writes "after\n", and exits 0; when
// the replacement fails it writes the error to standard error instead of
// "after" and exits 1.  (The two lines show where the contents went when
// PATH leads to standard output.)
#include "common/replace_file.hpp"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: %s PATH TEXT [COPIES]\n", argv[0]);
        return 2;
    }
    const long copies = argc == 4 ? std::strtol(argv[3], nullptr, 10) : 1;
    std::string contents;
    for (long i = 0; i < copies; ++i) {
        contents += argv[2];
    }
    std::fputs("before\n", stdout);
    std::fflush(stdout);
    try {
        common::replaceFile(argv[1], contents, "the test file");
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    std::fputs("after\n", stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
}
