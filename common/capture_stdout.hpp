// Captures what std::cout receives while it lives, optionally at a chosen
// precision, both restored when it goes: for code that reads what a class
// prints (the tests, the convergence study and the benchmarks).
#pragma once

#include <iostream>
#include <sstream>
#include <string>

namespace common {

class CaptureStdout {
public:
    CaptureStdout() : previous_(std::cout.rdbuf(captured_.rdbuf())), precision_(std::cout.precision()) {}
    explicit CaptureStdout(std::streamsize precision) : CaptureStdout() { std::cout.precision(precision); }
    ~CaptureStdout() {
        std::cout.precision(precision_);
        std::cout.rdbuf(previous_);
    }
    CaptureStdout(const CaptureStdout&) = delete;
    CaptureStdout& operator=(const CaptureStdout&) = delete;

    std::string text() const { return captured_.str(); }

private:
    std::ostringstream captured_;
    std::streambuf* previous_;
    std::streamsize precision_;
};

}  // namespace common
