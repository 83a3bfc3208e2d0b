/* Preloaded into a program under test (LD_PRELOAD), this records the calls
 * that decide whether a replaced file survives a crash, in the order they
 * are made, one line each, to the file named by CALL_TRACE_FILE:
 *
 *     fsync <what the descriptor is open on>
 *     ftruncate <what> <length>
 *     rename <old name> <new name>      (renameat2, renameat and rename)
 *     flock <what> <operation>          (the operation as a number)
 *
 * "What the descriptor is open on" is its /proc/self/fd link.  Each call is
 * then made as usual, except that with CALL_FAIL_FOLDER_FSYNC set an fsync
 * of a folder fails with EIO, as on a failing disk. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <errno.h>
#include <unistd.h>

static void record(const char* format, ...) {
    const char* file = getenv("CALL_TRACE_FILE");
    if (file == NULL) {
        return;
    }
    char line[8192];
    va_list arguments;
    va_start(arguments, format);
    const int length = vsnprintf(line, sizeof line - 1, format, arguments);
    va_end(arguments);
    if (length < 0) {
        return;
    }
    size_t size = (size_t)length < sizeof line - 1 ? (size_t)length : sizeof line - 2;
    line[size++] = '\n';
    const int fd = open(file, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) {
        ssize_t ignored = write(fd, line, size);
        (void)ignored;
        close(fd);
    }
}

static const char* openOn(int fd, char* buffer, size_t size) {
    char link[64];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t length = readlink(link, buffer, size - 1);
    buffer[length < 0 ? 0 : length] = '\0';
    return buffer;
}

int fsync(int fd) {
    static int (*real)(int);
    if (real == NULL) {
        real = (int (*)(int))dlsym(RTLD_NEXT, "fsync");
    }
    char what[4096];
    record("fsync %s", openOn(fd, what, sizeof what));
    struct stat info;
    if (getenv("CALL_FAIL_FOLDER_FSYNC") != NULL && fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
        errno = EIO;
        return -1;
    }
    return real(fd);
}

int ftruncate(int fd, off_t length) {
    static int (*real)(int, off_t);
    if (real == NULL) {
        real = (int (*)(int, off_t))dlsym(RTLD_NEXT, "ftruncate");
    }
    char what[4096];
    record("ftruncate %s %lld", openOn(fd, what, sizeof what), (long long)length);
    return real(fd, length);
}

int renameat2(int oldFolder, const char* oldName, int newFolder, const char* newName, unsigned flags) {
    static int (*real)(int, const char*, int, const char*, unsigned);
    if (real == NULL) {
        real = (int (*)(int, const char*, int, const char*, unsigned))dlsym(RTLD_NEXT, "renameat2");
    }
    record("rename %s %s", oldName, newName);
    return real(oldFolder, oldName, newFolder, newName, flags);
}

int flock(int fd, int operation) {
    static int (*real)(int, int);
    if (real == NULL) {
        real = (int (*)(int, int))dlsym(RTLD_NEXT, "flock");
    }
    char what[4096];
    record("flock %s %d", openOn(fd, what, sizeof what), operation);
    return real(fd, operation);
}

int renameat(int oldFolder, const char* oldName, int newFolder, const char* newName) {
    static int (*real)(int, const char*, int, const char*);
    if (real == NULL) {
        real = (int (*)(int, const char*, int, const char*))dlsym(RTLD_NEXT, "renameat");
    }
    record("rename %s %s", oldName, newName);
    return real(oldFolder, oldName, newFolder, newName);
}

int rename(const char* oldName, const char* newName) {
    static int (*real)(const char*, const char*);
    if (real == NULL) {
        real = (int (*)(const char*, const char*))dlsym(RTLD_NEXT, "rename");
    }
    record("rename %s %s", oldName, newName);
    return real(oldName, newName);
}
