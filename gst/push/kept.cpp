/*
 * Maps stream offsets onto the held buffers: add appends at the end, copy and fill read, and
 * releaseBefore moves the start forward. Bytes wait either in `held_` or, after them in stream
 * order, in the gather block. Reads and releases therefore settle that block first, so that
 * `held_` alone covers everything from `start_` to the end.
 */
#include "push/kept.h"

#include <string.h>

#include <algorithm>

namespace wavgst {

namespace {

constexpr guint64 kHead = 64 * 1024;
constexpr gsize kGatherBelow = 1024;
constexpr gsize kGatherSize = 4096;

}  // namespace

bool Kept::add(GstBuffer *buffer) {
    HeldBuffer arrived;
    if (!mapHeld(buffer, arrived)) {
        return false;
    }
    if (arrived.map.size < kGatherBelow) {
        gatherSmall(arrived);
    } else {
        // The small buffers gathered so far came earlier, so they must join `held_` before this
        // one.
        settle();
        held_.push(arrived);
    }
    peak_ = std::max(peak_, size());
    return true;
}

void Kept::gatherSmall(HeldBuffer &small) {
    const gsize size = small.map.size;
    if (size == 0) {
        freeHeld(small);  // an empty buffer, its data perhaps none at all
        return;
    }
    if (gathered_ + size > kGatherSize) {
        settle();
    }
    if (gather_ == nullptr) {
        gather_ = static_cast<guint8 *>(g_malloc(kGatherSize));
    }
    memcpy(gather_ + gathered_, small.map.data, size);
    gathered_ += size;
    freeHeld(small);
}

void Kept::settle() {
    if (gathered_ > 0) {
        HeldBuffer held;
        if (mapHeld(gst_buffer_new_wrapped(gather_, gathered_), held)) {
            held_.push(held);
        }
        // The wrapped buffer now owns the block and frees it, so the next small buffer allocates a
        // new one.
        gather_ = nullptr;
        gathered_ = 0;
    }
}

guint32 Kept::copy(guint64 at, guint8 *dst, guint32 want) {
    settle();
    // A read served from the copied head stops at its end, even if more is wanted: 100 bytes asked
    // at 65500 of a 65536-byte head give 36.
    if (at < start_ && at < head_.size()) {
        const guint32 n = static_cast<guint32>(std::min<guint64>(want, head_.size() - at));
        memcpy(dst, head_.data() + at, n);
        return n;
    }
    if (at < start_ || at >= end()) {
        return 0;
    }
    const guint32 n = static_cast<guint32>(std::min<guint64>(want, end() - at));
    held_.copy(dst, static_cast<gsize>(at - start_), n);
    return n;
}

GstFlowReturn Kept::fill(guint64 offset, guint size, GstBuffer **buffer) {
    settle();
    const bool fromHead = offset < start_ && offset < head_.size();
    if (size == 0 || (!fromHead && (offset < start_ || offset >= end()))) {
        return GST_FLOW_EOS;
    }
    const gsize n = static_cast<gsize>(std::min<guint64>(size, (fromHead ? head_.size() : end()) - offset));
    const bool fresh = *buffer == nullptr;
    if (fresh) {
        *buffer = gst_buffer_new_allocate(nullptr, n, nullptr);
    }
    GstMapInfo map;
    if (!gst_buffer_map(*buffer, &map, GST_MAP_WRITE)) {
        if (fresh) {
            gst_buffer_unref(*buffer);
            *buffer = nullptr;
        }
        return GST_FLOW_ERROR;
    }
    const guint32 fits = copy(offset, map.data, static_cast<guint32>(std::min(n, map.size)));
    gst_buffer_unmap(*buffer, &map);
    // The caller's buffer may be smaller or larger than the bytes served, so its size is set to
    // what was copied.
    gst_buffer_set_size(*buffer, static_cast<gssize>(fits));
    return GST_FLOW_OK;
}

void Kept::releaseBefore(guint64 at) {
    settle();
    if (at <= start_) {
        return;
    }
    const gsize n = static_cast<gsize>(std::min(at, end()) - start_);
    if (n == 0) {
        return;
    }
    // The head grows only while it runs unbroken from offset 0 up to `start_`, and must be copied
    // before the flush frees the bytes. Releasing 10000 bytes from 60000 copies 5536 and moves the
    // start to 70000.
    if (start_ == head_.size() && start_ < kHead) {
        const gsize more = static_cast<gsize>(std::min<guint64>(n, kHead - start_));
        head_.resize(head_.size() + more);
        held_.copy(reinterpret_cast<guint8 *>(&head_[start_]), 0, more);
    }
    held_.flush(n);
    start_ += n;
}

void Kept::restartAt(guint64 at) {
    clear();
    start_ = at;
}

void Kept::placeNext(guint64 at) {
    // Moving the start under kept bytes would give them wrong offsets.
    if (size() == 0) {
        start_ = at;
    }
}

void Kept::clear() {
    held_.clear();
    g_free(gather_);
    gather_ = nullptr;
    gathered_ = 0;
}

}  // namespace wavgst
