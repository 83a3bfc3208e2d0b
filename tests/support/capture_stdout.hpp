// Captures what std::cout receives while the object lives.
#pragma once

#include <iostream>
#include <sstream>
#include <string>

namespace test_support {

// Swaps the buffer of std::cout for that of its own string stream and puts the old one back on
// destruction, so nested captures must end in reverse order.
class CaptureStdout {
public:
    CaptureStdout() : previous_(std::cout.rdbuf(captured_.rdbuf())) {}
    ~CaptureStdout() { std::cout.rdbuf(previous_); }
    CaptureStdout(const CaptureStdout&) = delete;
    CaptureStdout& operator=(const CaptureStdout&) = delete;

    std::string text() const { return captured_.str(); }

private:
    // Declared before previous_, because its buffer must exist when that member is initialised.
    std::ostringstream captured_;
    std::streambuf* previous_;
};

}  // namespace test_support
