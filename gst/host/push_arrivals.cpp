#include "host/push_arrivals.h"

#include <string.h>

#include <algorithm>

#include "host/push_stream.h"

namespace wavgst {

namespace {

// Copies a small buffer into the gathered one, a new one when it is full.
void gatherBuffer(PushStream &p, HeldBuffer &small) {
    const gsize size = small.map.size;
    if (p.gathered + size > kGatherSize) {
        settleGather(p);
    }
    if (p.gather == nullptr) {
        p.gather = static_cast<guint8 *>(g_malloc(kGatherSize));
    }
    memcpy(p.gather + p.gathered, small.map.data, size);
    p.gathered += size;
    freeHeld(small);
}

}  // namespace

bool pushAdd(Host &h, GstBuffer *buffer, guint64 &end) {
    PushStream &p = *h.push;
    if (p.awaitSeek) {
        // Of the place before our seek, which upstream has not flushed yet.
        p.resumeAt += gst_buffer_get_size(buffer);
        gst_buffer_unref(buffer);
        end = 0;
        return true;
    }
    HeldBuffer arrived;
    if (!mapHeld(buffer, arrived)) {
        return false;
    }
    if (arrived.map.size < kGatherBelow) {
        gatherBuffer(p, arrived);
    } else {
        settleGather(p);
        p.kept.push(arrived);
    }
    const gsize held = p.kept.available() + p.gathered;
    p.peak = std::max(p.peak, held);
    end = p.keptStart + held;
    return true;
}

bool pushEos(Host &h) {
    PushStream &p = *h.push;
    if (p.awaitSeek) {
        return false;
    }
    settleGather(p);
    p.eos = true;
    return true;
}

bool pushFlushStop(Host &h) {
    PushStream &p = *h.push;
    clearKept(p);
    const bool own = p.ownSeek;
    if (own) {
        p.keptStart = p.seekTarget;
        p.ownSeek = p.awaitSeek = false;
    }
    p.eos = false;
    return own;
}

bool pushOwnSeek(const Host &h) { return h.push->ownSeek; }

void pushSegment(Host &h, const GstSegment &segment) {
    PushStream &p = *h.push;
    // Where the bytes that follow lie, when upstream says so in bytes.
    if (segment.format == GST_FORMAT_BYTES && p.kept.available() == 0 && p.gathered == 0) {
        p.keptStart = segment.start;
    }
}

}  // namespace wavgst
