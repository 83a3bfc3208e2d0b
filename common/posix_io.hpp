// File descriptors and the read and write loops around them, written once: an owning descriptor that closes
// itself and never sits on 0, 1 or 2, and whole reads and writes that go on after a signal or a short count.
// Each loop reports the system's reason (an errno value) instead of raising.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <string_view>
#include <utility>

namespace common {

// An open file descriptor, closed when it goes.
class Descriptor {
public:
    Descriptor() = default;
    // One on 0, 1 or 2 (closed at the start) moves above them at once, so
    // that nothing meant for the standard streams reaches its file.
    explicit Descriptor(int fd) : fd_(fd) {
        if (fd_ >= 0 && fd_ <= STDERR_FILENO) {
            const int moved = ::fcntl(fd_, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
            const int reason = errno;
            ::close(std::exchange(fd_, moved));
            errno = reason;
        }
    }
    Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Descriptor& operator=(Descriptor&& other) noexcept {
        if (this != &other) {
            close();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() { close(); }

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }

    // Closes now; 0, or the errno of a failing close (not EINTR: Linux has closed the descriptor all the same).
    int close() {
        const int fd = std::exchange(fd_, -1);
        return fd >= 0 && ::close(fd) != 0 && errno != EINTR ? errno : 0;
    }

private:
    int fd_ = -1;
};

// Calls `call` again for as long as it fails with EINTR; what the first call not interrupted returned.
template <typename Call>
auto retryOnInterrupt(Call call) {
    for (;;) {
        const auto result = call();
        if (result >= 0 || errno != EINTR) {
            return result;
        }
    }
}

// Writes all of data to fd at its position; 0, or the errno of the first write that fails, `done` the bytes before it.
inline int writeAll(int fd, std::string_view data, std::size_t& done) {
    done = 0;
    while (done < data.size()) {
        const ssize_t written = retryOnInterrupt([&] { return ::write(fd, data.data() + done, data.size() - done); });
        if (written < 0) {
            return errno;
        }
        done += static_cast<std::size_t>(written);
    }
    return 0;
}

inline int writeAll(int fd, std::string_view data) {
    std::size_t done = 0;
    return writeAll(fd, data, done);
}

// Reads up to `count` bytes into `into`, at `offset` on or, with `offset` -1, from the current position (files
// that cannot seek), stopping early only at the end; 0, or the errno of the first read that fails, `done` the
// bytes read.
inline int readAllAt(int fd, char* into, std::size_t count, off_t offset, std::size_t& done) {
    done = 0;
    while (done < count) {
        const ssize_t got = retryOnInterrupt([&] {
            return offset < 0 ? ::read(fd, into + done, count - done)
                              : ::pread(fd, into + done, count - done, offset + static_cast<off_t>(done));
        });
        if (got <= 0) {
            return got < 0 ? errno : 0;
        }
        done += static_cast<std::size_t>(got);
    }
    return 0;
}

}  // namespace common
