// Standard output that tells when it was lost.  While a CheckedStandardOutput
// lives, std::cout writes straight to file descriptor 1 through it, and the
// first write that fails (a full device, a closed descriptor, a pipe whose
// reader is gone while SIGPIPE is ignored) is remembered with the system's
// reason.  Each flush (std::endl) writes the buffered line out at once.
// finish() delivers what is left and, when anything was lost, says so on
// standard error, naming the program and the reason: exit status 1.  With
// `stopAtLoss` the first loss ends the process so at once, so that a long
// table is not computed for nobody.  As the first object of main, so that it
// outlives every object whose destructor still writes:
//     common::CheckedStandardOutput console("euler_decay");
//     { ...the program's objects... }
//     return console.finish();
#pragma once

#include "posix_io.hpp"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <streambuf>
#include <string>
#include <string_view>
#include <utility>

namespace common {

class CheckedStandardOutput : public std::streambuf {
public:
    explicit CheckedStandardOutput(std::string program, bool stopAtLoss = false)
        : program_(std::move(program)), stopAtLoss_(stopAtLoss), previous_(std::cout.rdbuf(this)) {
        setp(buffer_.data(), buffer_.data() + buffer_.size());
    }
    ~CheckedStandardOutput() override {
        deliver();
        std::cout.rdbuf(previous_);
    }
    CheckedStandardOutput(const CheckedStandardOutput&) = delete;
    CheckedStandardOutput& operator=(const CheckedStandardOutput&) = delete;

    int finish() {
        deliver();
        if (reason_ == 0 && !std::cout.fail()) {
            return 0;
        }
        std::cerr << program_ << ": cannot write to standard output: " << std::strerror(reason_ != 0 ? reason_ : EIO)
                  << std::endl;
        return 1;
    }

protected:
    int_type overflow(int_type ch) override {
        if (!deliver()) {
            return traits_type::eof();
        }
        if (!traits_type::eq_int_type(ch, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(ch);
            pbump(1);
        }
        return traits_type::not_eof(ch);
    }
    int sync() override { return deliver() ? 0 : -1; }

private:
    // Writes out the buffer; false once anything has been lost.  What cannot
    // be delivered is dropped, as stdio drops it.
    bool deliver() {
        if (reason_ == 0) {
            reason_ =
                common::writeAll(STDOUT_FILENO, std::string_view(pbase(), static_cast<std::size_t>(pptr() - pbase())));
            if (reason_ != 0 && stopAtLoss_) {
                std::_Exit(finish());
            }
        }
        setp(buffer_.data(), buffer_.data() + buffer_.size());
        return reason_ == 0;
    }

    std::string program_;
    bool stopAtLoss_;
    std::streambuf* previous_;
    std::array<char, 4096> buffer_{};
    int reason_ = 0;
};

}  // namespace common
