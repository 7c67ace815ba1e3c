/*
 * Answers a parser's file, memory and buffer callbacks from one Source. The constructor fills the
 * tables with static functions, which get back to their object through the context or stream
 * pointer. Reads, seeks and tells share one position, and small reads pass through a cached block.
 * Output buffers move between a free list and a lent list, so the host owns them throughout.
 */
#include "file_host.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>

namespace wavprobe {
namespace {

constexpr size_t kPoolSize = 2;
constexpr uint32_t kBlockSize = 64 * 1024;
// Reads below this go through the block; pieces (16384 bytes or more) go
// straight into the plug-in's buffer.
constexpr uint32_t kSmallRead = 4096;

// The cast holds because the contexts and the stream from cbOpen are all the FileHost itself.
FileHost &host(void *app) { return *static_cast<FileHost *>(app); }

void *allocZeroed(uint32_t count, uint32_t size) { return calloc(count, size); }
void *allocate(uint32_t size) { return malloc(size); }
void release(void *p) { free(p); }

}  // namespace

FileHost::FileHost(Source &source, uint32_t grant) : source_(source), grant_(grant) {
    files_ = HostFileServices{&cbOpen, &cbClose,   &cbRead,  &cbSeek, &cbTell,
                              &cbGetSize, nullptr, nullptr, nullptr};
    memory_ = HostMemoryServices{&allocZeroed, &allocate, &release, nullptr};
    buffers_ = HostBufferServices{&cbRequest, &cbRelease};
    for (size_t i = 0; i < kPoolSize; ++i) {
        pool_.emplace_back(new uint8_t[grant_]);
    }
}

// A pointer not on loan is ignored, so handing a buffer back twice does not put it in the pool
// twice.
void FileHost::recycle(uint8_t *buffer) {
    auto it = std::find_if(lent_.begin(), lent_.end(),
                           [&](const auto &b) { return b.get() == buffer; });
    if (it != lent_.end()) {
        pool_.push_back(std::move(*it));
        lent_.erase(it);
    }
}

void *FileHost::cbOpen(const char *, const char *, void *app) {
    FileHost &h = host(app);
    h.pos_ = 0;
    return &h;
}

int32_t FileHost::cbClose(void *, void *) { return 0; }

int32_t FileHost::readBlocked(uint8_t *dst, uint32_t count) {
    // The whole range must lie in the block: with bytes 0 to 65535 held, 128 bytes at 65500 refill
    // it from 65500.
    if (pos_ < blockStart_ || pos_ + count > blockStart_ + blockLength_) {
        if (block_.empty()) {
            block_.resize(kBlockSize);
        }
        const int64_t n = source_.readAt(pos_, block_.data(), kBlockSize);
        if (n < 0) {
            // Emptied so that the old range is not served after a failed refill.
            blockLength_ = 0;
            return -1;
        }
        blockStart_ = pos_;
        blockLength_ = static_cast<uint32_t>(n);
    }
    // Near the end of the input this falls below count and the read comes back short.
    const uint64_t inBlock = blockStart_ + blockLength_ - pos_;
    const uint32_t got = static_cast<uint32_t>(std::min<uint64_t>(count, inBlock));
    memcpy(dst, block_.data() + (pos_ - blockStart_), got);
    return static_cast<int32_t>(got);
}

int32_t FileHost::cbRead(void *stream, void *dst, uint32_t count, void *) {
    FileHost &h = host(stream);
    // The count is returned as int32_t, where negative means failure.
    const uint32_t want = std::min<uint32_t>(count, INT32_MAX);
    h.fieldReads_.read(h.pos_, want);
    int64_t got;
    if (want < kSmallRead) {
        got = h.readBlocked(static_cast<uint8_t *>(dst), want);
    } else {
        got = h.source_.readAt(h.pos_, dst, want);
    }
    if (got < 0) {
        // Only the first failure is kept; EIO stands in for a missing errno, since 0 means no read
        // failed.
        if (h.readErrno_ == 0) {
            h.readErrno_ = h.source_.error() != 0 ? h.source_.error() : EIO;
        }
        return -1;
    }
    h.pos_ += static_cast<uint64_t>(got);
    return static_cast<int32_t>(got);
}

int32_t FileHost::cbSeek(void *stream, uint64_t offset, int32_t, void *) {
    host(stream).pos_ = offset;
    return 0;
}

uint64_t FileHost::cbTell(void *stream, void *) {
    FileHost &h = host(stream);
    h.fieldReads_.told();
    return h.pos_;
}

uint64_t FileHost::cbGetSize(void *stream, void *) { return host(stream).source_.size(); }

uint8_t *FileHost::cbRequest(uint32_t, uint32_t *size, void *bufferContext, void *) {
    FileHost &h = host(bufferContext);
    if (h.pool_.empty()) {
        return nullptr;
    }
    // Moving the owner leaves the address unchanged, so the pointer returned stays valid until
    // recycle and beyond.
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
