/*
 * Gives random access to one input, held in memory or read through a file descriptor. open() or
 * adopt() must come first and settles which: inMemory_ sends readAt() to the buffer, otherwise it
 * uses pread on fd_. The descriptor belongs to the object, with -1 meaning none, and goes when the
 * bytes are adopted, loaded whole, or the object is destroyed.
 */
#include "source.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

namespace wavprobe {

Source::~Source() {
    if (fd_ >= 0) {
        close(fd_);
    }
}

bool Source::open(const std::string &path, uint64_t maxStdin, std::string &error) {
    if (path == "-") {
        inMemory_ = true;
        uint8_t chunk[65536];
        for (;;) {
            const ssize_t n = read(STDIN_FILENO, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n < 0) {
                error = std::string("cannot read standard input: ") + strerror(errno);
                return false;
            }
            if (n == 0) {
                break;
            }
            // Tested before the bytes are added, so the buffer never outgrows the limit; input of
            // exactly maxStdin bytes is accepted.
            if (bytes_.size() + static_cast<size_t>(n) > maxStdin) {
                error = "standard input holds more than " + std::to_string(maxStdin) +
                        " bytes (--max-stdin raises the limit)";
                return false;
            }
            bytes_.insert(bytes_.end(), chunk, chunk + n);
        }
        size_ = bytes_.size();
        return true;
    }
    // O_NONBLOCK: opening a FIFO by name must not wait for a writer.
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd_ < 0) {
        error = std::string("cannot open: ") + strerror(errno);
        return false;
    }
    struct stat st;
    // The refusals from here on leave fd_ open for the destructor to close.
    if (fstat(fd_, &st) != 0) {
        error = std::string("cannot open: ") + strerror(errno);
        return false;
    }
    // A directory opens without error for reading, so it has to be told apart here.
    if (S_ISDIR(st.st_mode)) {
        error = "is a directory (--check walks directories)";
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        error = "not a regular file: a device or a pipe is read with '-' from standard input";
        return false;
    }
    size_ = static_cast<uint64_t>(st.st_size);
    // A small file in one read: its header fields, scan windows and chunk
    // headers then cost no system call each. A read that falls short
    // leaves the file to be read where it lies, and its error to be met
    // where it happens.
    if (size_ <= kWholeFile) {
        bytes_.resize(static_cast<size_t>(size_));
        if (readAt(0, bytes_.data(), bytes_.size()) == static_cast<int64_t>(size_)) {
            inMemory_ = true;
            close(fd_);
            fd_ = -1;
        } else {
            // readAt() may have recorded an error; clearing it keeps error() from reporting a
            // failure the caller has not met. fd_ stays open for the later reads.
            bytes_.clear();
            errno_ = 0;
        }
    }
    return true;
}

void Source::adopt(std::vector<uint8_t> bytes) {
    if (fd_ >= 0) {
        close(fd_);
        fd_ = -1;
    }
    bytes_ = std::move(bytes);
    size_ = bytes_.size();
    inMemory_ = true;
    errno_ = 0;
}

std::vector<uint8_t> Source::release() {
    std::vector<uint8_t> out;
    out.swap(bytes_);
    size_ = 0;
    return out;
}

bool Source::readAll(std::vector<uint8_t> &out) {
    if (inMemory_) {
        out = bytes_;
        return true;
    }
    out.resize(static_cast<size_t>(size_));
    return readAt(0, out.data(), out.size()) == static_cast<int64_t>(out.size());
}

int64_t Source::readAt(uint64_t offset, void *dst, size_t n) {
    if (inMemory_) {
        // Returning first keeps size_ - offset below from wrapping.
        if (offset >= size_) {
            return 0;
        }
        const size_t got = static_cast<size_t>(size_ - offset < n ? size_ - offset : n);
        memcpy(dst, bytes_.data() + offset, got);
        return static_cast<int64_t>(got);
    }
    size_t got = 0;
    // pread may return less than asked, so it is repeated until n bytes are in or the file ends.
    while (got < n) {
        const ssize_t r = pread(fd_, static_cast<uint8_t *>(dst) + got, n - got,
                                static_cast<off_t>(offset + got));
        if (r < 0 && errno == EINTR) {
            continue;
        }
        if (r < 0) {
            errno_ = errno;
            // Bytes read before the failure are still handed over; a caller that goes on from
            // there gets -1 if the error persists.
            return got > 0 ? static_cast<int64_t>(got) : -1;
        }
        if (r == 0) {
            break;
        }
        got += static_cast<size_t>(r);
    }
    return static_cast<int64_t>(got);
}

}  // namespace wavprobe
