/*
 * Works a vector of mapped buffers as a byte queue: push appends, flush frees from the front, and
 * copy reads across buffer boundaries without consuming. Offsets given to copy count from the
 * first byte not yet flushed. Copy leaves a cursor for later forward reads, which flush resets
 * because the front has moved.
 */
#include "push/held_bytes.h"

#include <string.h>

#include <algorithm>

namespace wavgst {

void freeHeld(HeldBuffer &held) {
    gst_buffer_unmap(held.buffer, &held.map);
    gst_buffer_unref(held.buffer);
}

bool mapHeld(GstBuffer *buffer, HeldBuffer &held) {
    held.buffer = buffer;
    if (!gst_buffer_map(buffer, &held.map, GST_MAP_READ)) {
        gst_buffer_unref(buffer);
        return false;
    }
    return true;
}

void HeldBytes::push(const HeldBuffer &held) {
    if (held.map.size == 0) {
        HeldBuffer empty = held;
        freeHeld(empty);
        return;
    }
    held_.push_back(held);
    size_ += held.map.size;
}

void HeldBytes::copy(guint8 *dst, gsize offset, gsize n) const {
    offset += skip_;
    size_t i = first_;
    // With three 100-byte buffers, a copy at 150 leaves the cursor on the second, `cursorAt_` 100;
    // a next copy at 160 starts there, 60 bytes in.
    if (cursor_ > first_ && cursor_ < held_.size() && offset >= cursorAt_) {
        i = cursor_;
        offset -= cursorAt_;
    } else {
        cursorAt_ = 0;
    }
    gsize passed = 0;  // of the buffers walked over before the copy's first
    bool found = false;
    for (; n > 0 && i < held_.size(); ++i) {
        const gsize size = held_[i].map.size;
        if (offset >= size) {
            offset -= size;
            passed += size;
            continue;
        }
        if (!found) {
            found = true;
            cursorAt_ += passed;
            cursor_ = i;
        }
        const gsize part = std::min(n, size - offset);
        memcpy(dst, held_[i].map.data + offset, part);
        dst += part;
        n -= part;
        offset = 0;
    }
}

void HeldBytes::flush(gsize n) {
    n = std::min(n, size_);
    size_ -= n;
    // The first buffer's map size still counts the bytes skipped earlier, so they are added back:
    // 30 skipped and 80 flushed of a 100-byte buffer free it and skip 10 of the next.
    n += skip_;
    while (first_ < held_.size() && n >= held_[first_].map.size) {
        n -= held_[first_].map.size;
        freeHeld(held_[first_++]);
    }
    skip_ = n;
    // Let-go slots are reused once all are gone, or moved out once they
    // are most of the vector.
    if (first_ == held_.size()) {
        held_.clear();
        first_ = 0;
    } else if (first_ > 64 && first_ * 2 > held_.size()) {
        held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(first_));
        first_ = 0;
    }
    cursor_ = first_;
    cursorAt_ = 0;
}

}  // namespace wavgst
