/*
 * Serves a parser's file, memory and buffer callbacks from one FileHost object. The constructor
 * fills the callback tables and allocates the buffer pool; the callbacks are static, so each file
 * or buffer callback recovers the object from a void pointer. Reads, seeks and tells share pos_,
 * which opening resets to zero. Buffers move between pool_ and lent_, so the host owns them
 * throughout and frees them when it is destroyed.
 */
#include "file_host.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

namespace wavprobe {
namespace {

constexpr size_t kPoolSize = 2;

FileHost &host(void *app) { return *static_cast<FileHost *>(app); }

void *allocZeroed(uint32_t count, uint32_t size) { return calloc(count, size); }
void *allocate(uint32_t size) { return malloc(size); }
void release(void *p) { free(p); }

}  // namespace

FileHost::FileHost(std::string path, uint32_t grant)
    : path_(std::move(path)), grant_(grant) {
    files_ = HostFileServices{&cbOpen, &cbClose,   &cbRead,  &cbSeek, &cbTell,
                              &cbGetSize, nullptr, nullptr, nullptr};
    memory_ = HostMemoryServices{&allocZeroed, &allocate, &release, nullptr};
    buffers_ = HostBufferServices{&cbRequest, &cbRelease};
    for (size_t i = 0; i < kPoolSize; ++i) {
        pool_.emplace_back(new uint8_t[grant_]);
    }
}

FileHost::~FileHost() {
    if (fd_ >= 0) {
        close(fd_);
    }
}

void FileHost::recycle(uint8_t *buffer) {
    // Matches by address; a pointer not currently on loan is ignored, so returning a buffer twice
    // leaves the pool unchanged.
    auto it = std::find_if(lent_.begin(), lent_.end(),
                           [&](const auto &b) { return b.get() == buffer; });
    if (it != lent_.end()) {
        // Ownership must move out before the erase, which would otherwise free the buffer.
        pool_.push_back(std::move(*it));
        lent_.erase(it);
    }
}

void *FileHost::cbOpen(const char *, const char *, void *app) {
    FileHost &h = host(app);
    h.fd_ = open(h.path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (h.fd_ < 0) {
        h.openErrno_ = errno;
        return nullptr;
    }
    h.pos_ = 0;
    // The host itself is the stream handle, which is why later callbacks can cast stream back.
    return &h;
}

int32_t FileHost::cbClose(void *stream, void *) {
    FileHost &h = host(stream);
    if (h.fd_ >= 0) {
        close(h.fd_);
        // Keeps the destructor from closing the same descriptor again.
        h.fd_ = -1;
    }
    return 0;
}

// Fills as much of count as the file holds: a plain read() may stop short.
int32_t FileHost::cbRead(void *stream, void *dst, uint32_t count, void *) {
    FileHost &h = host(stream);
    // The byte count is returned as int32_t, so a request for 3000000000 is cut to 2147483647.
    const uint32_t want = std::min<uint32_t>(count, INT32_MAX);
    uint32_t got = 0;
    while (got < want) {
        // If 60 of 100 bytes arrive, the next pass asks for 40 at pos_ + 60.
        const ssize_t n = pread(h.fd_, static_cast<uint8_t *>(dst) + got,
                                want - got, static_cast<off_t>(h.pos_ + got));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            if (h.readErrno_ == 0) {
                h.readErrno_ = errno;
            }
            return got > 0 ? static_cast<int32_t>(got) : -1;
        }
        if (n == 0) {
            break;
        }
        got += static_cast<uint32_t>(n);
    }
    h.pos_ += got;
    return static_cast<int32_t>(got);
}

int32_t FileHost::cbSeek(void *stream, uint64_t offset, int32_t, void *) {
    // No I/O happens here, so an offset past the end succeeds and the next read returns 0.
    host(stream).pos_ = offset;
    return 0;
}

uint64_t FileHost::cbTell(void *stream, void *) { return host(stream).pos_; }

uint64_t FileHost::cbGetSize(void *stream, void *) {
    struct stat st;
    if (fstat(host(stream).fd_, &st) != 0 || st.st_size < 0) {
        return 0;
    }
    return static_cast<uint64_t>(st.st_size);
}

uint8_t *FileHost::cbRequest(uint32_t, uint32_t *size, void *bufferContext, void *) {
    FileHost &h = host(bufferContext);
    // With both buffers on loan, a third request gets null until one is recycled.
    if (h.pool_.empty()) {
        return nullptr;
    }
    h.lent_.push_back(std::move(h.pool_.back()));
    h.pool_.pop_back();
    *size = h.grant_;
    return h.lent_.back().get();
}

int32_t FileHost::cbRelease(uint32_t, uint8_t *buffer, void *bufferContext, void *) {
    host(bufferContext).recycle(buffer);
    return 0;
}

}  // namespace wavprobe
