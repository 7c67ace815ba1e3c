#include "media/pull_reader.h"

#include <string.h>

#include <algorithm>

#include "host/pull_file.h"

namespace wavgst {

namespace {

constexpr guint kBlock = 64 * 1024;

}  // namespace

// A stream of unknown length (pushed from a pipe) is walked until its
// reads end, as far as the RIFF sizes reach.
PullReader::PullReader(Host &h) : h_(h), size_(pluginStreamSize(h)) {}

PullReader::~PullReader() {
    if (block_ != nullptr) {
        gst_buffer_unmap(block_, &map_);
        gst_buffer_unref(block_);
    }
}

// Copies what of [offset, offset + n) a mapped block holds from its start.
bool PullReader::copyFrom(const GstMapInfo &map, uint64_t start, uint64_t offset, uint8_t *dst, size_t n,
                          size_t &got) {
    if (map.data == nullptr || offset < start || offset + n > start + map.size) {
        return false;
    }
    memcpy(dst, map.data + (offset - start), n);
    got = n;
    return true;
}

int64_t PullReader::readAt(uint64_t offset, void *dst, size_t n) {
    const int64_t got = readStream(offset, dst, n);
    if (got > 0) {
        h_.view.applyFields(offset, static_cast<uint8_t *>(dst), static_cast<size_t>(got));
    }
    return got;
}

int64_t PullReader::readStream(uint64_t offset, void *dst, size_t n) {
    uint8_t *out = static_cast<uint8_t *>(dst);
    if (size_ > 0) {
        n = static_cast<size_t>(std::min<uint64_t>(n, offset < size_ ? size_ - offset : 0));
    }
    if (n == 0) {
        return 0;
    }
    size_t got = 0;
    if ((h_.ahead.buffer != nullptr && copyFrom(h_.ahead.map, h_.ahead.start, offset, out, n, got)) ||
        (h_.walkBlock.buffer != nullptr && copyFrom(h_.walkBlock.map, h_.walkBlock.start, offset, out, n, got)) ||
        (block_ != nullptr && copyFrom(map_, blockStart_, offset, out, n, got))) {
        return static_cast<int64_t>(got);
    }
    if (block_ != nullptr) {
        gst_buffer_unmap(block_, &map_);
        gst_buffer_unref(block_);
        block_ = nullptr;
        map_ = GstMapInfo{};
    }
    const guint want = static_cast<guint>(std::min<size_t>(std::max<size_t>(n, kBlock), G_MAXINT32));
    GstBuffer *b = nullptr;
    if (!pull(h_, offset, want, &b)) {
        const bool eos = h_.pullFlow == GST_FLOW_EOS;
        // A failed pull of our own is no failure of the plug-in's reading.
        clearPullFlow(h_);
        return eos ? 0 : -1;
    }
    if (!gst_buffer_map(b, &map_, GST_MAP_READ)) {
        gst_buffer_unref(b);
        map_ = GstMapInfo{};
        return -1;
    }
    block_ = b;
    blockStart_ = offset;
    const size_t have = std::min<size_t>(n, map_.size);
    memcpy(out, map_.data, have);
    return static_cast<int64_t>(have);
}

}  // namespace wavgst
