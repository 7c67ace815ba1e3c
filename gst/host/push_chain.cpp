// What upstream's thread does in push mode: the chain function adds what
// arrives to the store or straight into the task's waiting read, and
// upstream's events end, flush or place the stream.
#include "host/push_stream.h"

#include <string.h>

#include <algorithm>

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

// Copies what of the buffer the task's waiting read still wants straight
// into it; true when that took all of the buffer.
bool fillRead(PushStream &p, HeldBuffer &arrived) {
    const gsize size = arrived.map.size;
    const gsize n = std::min(size, p.fillWant - p.filled);
    memcpy(p.fillTo + p.filled, arrived.map.data, n);
    p.filled += n;
    p.filledAll += n;
    p.keptStart += n;
    if (p.filled == p.fillWant) {
        p.fillTo = nullptr;
        p.fillPending.store(false, std::memory_order_release);
        if (p.fillSleeps) {
            g_cond_signal(&p.data);
        }
    }
    if (n == size) {
        freeHeld(arrived);
        return true;
    }
    p.adapter->push(arrived);
    p.adapter->flush(n, p.spent);
    p.anySpent = true;
    return false;
}

}  // namespace

GstFlowReturn pushAdd(Host &h, GstBuffer *buffer) {
    PushStream &p = *h.push;
    if (p.anySpent.load()) {
        g_mutex_lock(&p.lock);
        std::swap(p.spent, p.freeing);
        p.anySpent = false;
        g_mutex_unlock(&p.lock);
        freeHeld(p.freeing);
    }
    // Mapped before the lock is taken, and unmapped by this thread again.
    HeldBuffer arrived;
    if (!mapHeld(buffer, arrived)) {
        return GST_FLOW_ERROR;
    }
    const gsize size = arrived.map.size;
    Locked locked(p);
    // Room for the buffer, or nothing held: a buffer larger than the bound
    // is taken alone.
    while (!p.flushing && p.chainFlow == GST_FLOW_OK) {
        const auto fits = [&p, size] {
            const gsize held = heldAll(p);
            return held == 0 || held + size <= kPushBound;
        };
        if (fits()) {
            break;
        }
        // Set before the count is read again: the task reads it after
        // freeing, so one of the two sees the other.
        p.chainWaits = true;
        if (fits()) {
            break;
        }
        p.chainNeeds = size;
        // The task may want more than the bound lets in: it must make room.
        g_cond_signal(&p.data);
        g_cond_wait(&p.room, &p.lock);
    }
    if (p.chainWaits.load(std::memory_order_relaxed)) {
        p.chainWaits = false;
    }
    if (p.flushing || p.chainFlow != GST_FLOW_OK) {
        freeHeld(arrived);
        return p.flushing ? GST_FLOW_FLUSHING : p.chainFlow;
    }
    if (p.fillTo != nullptr && p.adapter->available() == 0 && p.gathered == 0) {
        if (fillRead(p, arrived)) {
            return GST_FLOW_OK;
        }
    } else if (size < kGatherBelow) {
        gatherBuffer(p, arrived);
    } else {
        settleGather(p);
        p.adapter->push(arrived);
    }
    p.peak = std::max(p.peak, heldAll(p));
    if (p.taskWaits && keptEnd(p) + p.gathered >= p.wantEnd) {
        // Once: the task may take a while to get the lock back, and each
        // signal while it does is a system call of its own.
        p.taskWaits = false;
        g_cond_signal(&p.data);
    }
    return GST_FLOW_OK;
}

void pushEos(Host &h) {
    PushStream &p = *h.push;
    Locked locked(p);
    settleGather(p);
    p.eos = true;
    wakeAll(p);
}

void pushFlushStart(Host &h) {
    PushStream &p = *h.push;
    Locked locked(p);
    p.flushing = true;
    wakeAll(p);
}

void pushFlushStop(Host &h) {
    PushStream &p = *h.push;
    Locked locked(p);
    p.adapter->clear(p.spent);
    p.anySpent = true;
    dropGather(p);
    if (p.ownSeek) {
        p.keptStart = p.seekTarget;
    } else {
        p.dropMine = true;  // the task's own, dropped when it next looks
    }
    p.eos = false;
    p.flushing = false;
    wakeAll(p);
}

void pushSegment(Host &h, const GstSegment &segment) {
    PushStream &p = *h.push;
    Locked locked(p);
    // Where the bytes that follow lie, when upstream says so in bytes.
    if (segment.format == GST_FORMAT_BYTES && p.adapter->available() == 0 && p.gathered == 0) {
        p.keptStart = segment.start;
    }
}

}  // namespace wavgst
