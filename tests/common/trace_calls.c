/* Preloaded into a program under test (LD_PRELOAD), this records the calls
 * that decide whether a replaced file survives a crash, in the order they
 * are made, one line each, to the file named by CALL_TRACE_FILE:
 *
 *     fsync <what the descriptor is open on>
 *     syncfs <what>                     (the flush of a whole file system)
 *     ftruncate <what> <length>
 *     rename <old name> <new name>      (renameat2, renameat and rename)
 *     link <old path> <new name>        (linkat)
 *     flock <what> <operation>          (the operation as a number)
 *     lock <what> <start>               (fcntl F_OFD_SETLK, F_SETLK, F_SETLKW)
 *
 * "What the descriptor is open on" is its /proc/self/fd link.  Each call is
 * then made as usual, except for the faults asked for, as on a failing or
 * full disk:
 *     CALL_FAIL_FOLDER_FSYNC   every fsync of a folder, and every syncfs,
 *                              fails with EIO;
 *     CALL_FAIL_FSYNC=K        the K-th fsync (counting from 1) fails with EIO;
 *     CALL_FAIL_WRITE_PAST=N   a write to a regular file stops at byte N of
 *                              it, and fails with ENOSPC when nothing fits
 *                              (N:EIO: with EIO, as on a failing disk);
 *     CALL_NO_TMPFILE          an open with O_TMPFILE fails with EOPNOTSUPP,
 *                              as on a file system without unnamed files;
 *     CALL_IGNORE_FCHMOD       fchmod succeeds and changes nothing, as on a
 *                              file system that keeps no permission bits.
 * And the process stops itself (SIGSTOP), for the test to act on its files
 * until it sends SIGCONT, where asked:
 *     CALL_STOP_AFTER_NAMING   after each link, and each exclusive create
 *                              (O_CREAT | O_EXCL), that succeeds;
 *     CALL_STOP_BEFORE_RENAME  before each rename;
 *     CALL_STOP_AFTER_FSYNC    after each fsync that succeeds. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <errno.h>
#include <unistd.h>

static ssize_t realWrite(int fd, const void* data, size_t size) {
    static ssize_t (*real)(int, const void*, size_t);
    if (real == NULL) {
        real = (ssize_t(*)(int, const void*, size_t))dlsym(RTLD_NEXT, "write");
    }
    return real(fd, data, size);
}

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
        ssize_t ignored = realWrite(fd, line, size);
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

static void stopIfAsked(const char* variable) {
    if (getenv(variable) != NULL) {
        raise(SIGSTOP);
    }
}

int fsync(int fd) {
    static int (*real)(int);
    if (real == NULL) {
        real = (int (*)(int))dlsym(RTLD_NEXT, "fsync");
    }
    char what[4096];
    record("fsync %s", openOn(fd, what, sizeof what));
    static int calls;
    const char* failing = getenv("CALL_FAIL_FSYNC");
    struct stat info;
    if ((getenv("CALL_FAIL_FOLDER_FSYNC") != NULL && fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) ||
        (failing != NULL && ++calls == atoi(failing))) {
        errno = EIO;
        return -1;
    }
    const int result = real(fd);
    if (result == 0) {
        stopIfAsked("CALL_STOP_AFTER_FSYNC");
    }
    return result;
}

int syncfs(int fd) {
    static int (*real)(int);
    if (real == NULL) {
        real = (int (*)(int))dlsym(RTLD_NEXT, "syncfs");
    }
    char what[4096];
    record("syncfs %s", openOn(fd, what, sizeof what));
    if (getenv("CALL_FAIL_FOLDER_FSYNC") != NULL) {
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
    stopIfAsked("CALL_STOP_BEFORE_RENAME");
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
    stopIfAsked("CALL_STOP_BEFORE_RENAME");
    return real(oldFolder, oldName, newFolder, newName);
}

int rename(const char* oldName, const char* newName) {
    static int (*real)(const char*, const char*);
    if (real == NULL) {
        real = (int (*)(const char*, const char*))dlsym(RTLD_NEXT, "rename");
    }
    record("rename %s %s", oldName, newName);
    stopIfAsked("CALL_STOP_BEFORE_RENAME");
    return real(oldName, newName);
}

int linkat(int oldFolder, const char* oldName, int newFolder, const char* newName, int flags) {
    static int (*real)(int, const char*, int, const char*, int);
    if (real == NULL) {
        real = (int (*)(int, const char*, int, const char*, int))dlsym(RTLD_NEXT, "linkat");
    }
    record("link %s %s", oldName, newName);
    const int linked = real(oldFolder, oldName, newFolder, newName, flags);
    if (linked == 0) {
        stopIfAsked("CALL_STOP_AFTER_NAMING");
    }
    return linked;
}

ssize_t write(int fd, const void* data, size_t size) {
    const char* limit = getenv("CALL_FAIL_WRITE_PAST");
    struct stat info;
    if (limit != NULL && fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        const off_t position = lseek(fd, 0, SEEK_CUR);
        const off_t room = (off_t)atoll(limit) - (position < 0 ? 0 : position);
        if (room <= 0) {
            errno = strstr(limit, ":EIO") != NULL ? EIO : ENOSPC;
            return -1;
        }
        if ((off_t)size > room) {
            size = (size_t)room;
        }
    }
    return realWrite(fd, data, size);
}

static int tracedFcntl(const char* name, int fd, int command, void* argument) {
    static int (*real[2])(int, int, ...);
    const int which = strcmp(name, "fcntl") == 0 ? 0 : 1;
    if (real[which] == NULL) {
        real[which] = (int (*)(int, int, ...))dlsym(RTLD_NEXT, name);
    }
    if (command == F_OFD_SETLK || command == F_SETLK || command == F_SETLKW) {
        char what[4096];
        record("lock %s %lld", openOn(fd, what, sizeof what), (long long)((struct flock*)argument)->l_start);
    }
    return real[which](fd, command, argument);
}

int fcntl(int fd, int command, ...) {
    va_list arguments;
    va_start(arguments, command);
    void* argument = va_arg(arguments, void*);
    va_end(arguments);
    return tracedFcntl("fcntl", fd, command, argument);
}

int fcntl64(int fd, int command, ...) {
    va_list arguments;
    va_start(arguments, command);
    void* argument = va_arg(arguments, void*);
    va_end(arguments);
    return tracedFcntl("fcntl64", fd, command, argument);
}

static int tracedOpenat(const char* name, int folder, const char* path, int flags, mode_t mode) {
    static int (*real[2])(int, const char*, int, ...);
    const int which = strcmp(name, "openat") == 0 ? 0 : 1;
    if (real[which] == NULL) {
        real[which] = (int (*)(int, const char*, int, ...))dlsym(RTLD_NEXT, name);
    }
    if (getenv("CALL_NO_TMPFILE") != NULL && (flags & O_TMPFILE) == O_TMPFILE) {
        errno = EOPNOTSUPP;
        return -1;
    }
    const int fd = real[which](folder, path, flags, mode);
    if (fd >= 0 && (flags & (O_CREAT | O_EXCL)) == (O_CREAT | O_EXCL)) {
        stopIfAsked("CALL_STOP_AFTER_NAMING");
    }
    return fd;
}

int openat(int folder, const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(arguments, mode_t) : 0;
    va_end(arguments);
    return tracedOpenat("openat", folder, path, flags, mode);
}

int openat64(int folder, const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(arguments, mode_t) : 0;
    va_end(arguments);
    return tracedOpenat("openat64", folder, path, flags, mode);
}

int fchmod(int fd, mode_t mode) {
    static int (*real)(int, mode_t);
    if (real == NULL) {
        real = (int (*)(int, mode_t))dlsym(RTLD_NEXT, "fchmod");
    }
    return getenv("CALL_IGNORE_FCHMOD") != NULL ? 0 : real(fd, mode);
}
