#include "host/push_stream.h"

#include <string.h>

#include <algorithm>

#include "host/pull_file.h"

namespace wavgst {

guint64 keptEnd(const PushStream &p) { return p.keptStart + p.adapter->available(); }

gsize heldAll(const PushStream &p) { return p.adapter->available() + p.gathered + p.mineHeld.load(); }

void settleGather(PushStream &p) {
    if (p.gathered > 0) {
        HeldBuffer held;
        if (mapHeld(gst_buffer_new_wrapped(p.gather, p.gathered), held)) {
            p.adapter->push(held);
        }
        p.gather = nullptr;
        p.gathered = 0;
    }
}

namespace {

void dropGather(PushStream &p) {
    g_free(p.gather);
    p.gather = nullptr;
    p.gathered = 0;
}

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

void wakeAll(PushStream &p) {
    g_cond_broadcast(&p.data);
    g_cond_broadcast(&p.room);
}

// Wakes the chain function once half the bound is free, or all of it.
void roomMade(PushStream &p) {
    const gsize held = heldAll(p);
    if (p.chainWaits && (held == 0 || held + std::max(p.chainNeeds, kPushBound / 2) <= kPushBound)) {
        g_cond_signal(&p.room);
    }
}

void discard(PushStream &p, gsize n) {
    if (n > 0) {
        if (p.keptStart == p.head.size() && p.keptStart < kHead) {
            const gsize more = static_cast<gsize>(std::min<guint64>(n, kHead - p.keptStart));
            p.head.resize(p.head.size() + more);
            p.adapter->copy(reinterpret_cast<guint8 *>(&p.head[p.keptStart]), 0, more);
        }
        p.adapter->flush(n, p.spent);
        p.anySpent = true;
        p.keptStart += n;
        roomMade(p);
    }
}

// The task let `n` bytes of `mine` go; `locked` when it holds the lock.
void released(PushStream &p, gsize n, bool locked) {
    p.mineHeld -= n;
    // Read after the count fell: a chain function that set it before sees
    // the room itself, or is woken here.
    if (p.chainWaits.load()) {
        if (!locked) {
            g_mutex_lock(&p.lock);
        }
        roomMade(p);
        if (!locked) {
            g_mutex_unlock(&p.lock);
        }
    }
}

// Frees what the chain function has not; neither side runs.
void freeSpent(PushStream &p) {
    freeHeld(p.spent);
    freeHeld(p.mineSpent);
}

void retire(PushStream &p) {
    Locked locked(p);
    p.spent.insert(p.spent.end(), p.mineSpent.begin(), p.mineSpent.end());
    p.mineSpent.clear();
    p.anySpent = true;
}

void clearMine(PushStream &p, bool locked) {
    const gsize n = p.mine->available();
    if (locked) {
        p.mine->clear(p.spent);
        p.anySpent = true;
    } else {
        p.mine->clear(p.mineSpent);
        retire(p);
    }
    released(p, n, locked);
}

PushStream *newPushStream() {
    PushStream *p = new PushStream;
    g_mutex_init(&p->lock);
    g_cond_init(&p->data);
    g_cond_init(&p->room);
    p->adapter = new HeldBytes;
    p->mine = new HeldBytes;
    return p;
}

void freePushStream(PushStream *p) {
    if (p == nullptr) {
        return;
    }
    p->adapter->clear(p->spent);
    p->mine->clear(p->spent);
    freeSpent(*p);
    dropGather(*p);
    delete p->adapter;
    delete p->mine;
    g_cond_clear(&p->data);
    g_cond_clear(&p->room);
    g_mutex_clear(&p->lock);
    delete p;
}

bool pushMode(const State &s) { return s.push != nullptr && s.push->active; }

GstPad *taskPad(const State &s) { return pushMode(s) ? s.srcpad : s.sinkpad; }

void pushBegin(State &s) {
    s.files = pushFileTable();
    PushStream &p = *s.push;
    Locked locked(p);
    p.adapter->clear(p.spent);
    p.mine->clear(p.spent);
    freeSpent(p);
    dropGather(p);
    p.head.clear();
    p.mineHeld = 0;
    p.mineStart = 0;
    p.dropMine = false;
    p.fillTo = nullptr;
    p.filled = 0;
    p.fillPending = false;
    p.fillSleeps = false;
    p.spin = g_get_num_processors() > 1;
    p.filledAll = 0;
    p.active = true;
    p.keptStart = 0;
    p.eos = p.flushing = p.interrupted = p.jump = p.chainWaits = p.taskWaits = p.ownSeek = false;
    p.chainFlow = GST_FLOW_OK;
    p.peak = 0;
}

void pushLeave(State &s) {
    s.files = pullFileTable();
    if (s.push != nullptr) {
        Locked locked(*s.push);
        s.push->active = false;
    }
}

void pushStop(State &s) {
    PushStream &p = *s.push;
    Locked locked(p);
    p.flushing = p.interrupted = true;
    wakeAll(p);
    GST_INFO_OBJECT(s.sinkpad,
                    "held at most %" G_GSIZE_FORMAT " bytes of the stream not yet read; %" G_GUINT64_FORMAT
                    " bytes went straight into the plug-in's reads",
                    p.peak, p.filledAll);
}

GstFlowReturn pushAdd(State &s, GstBuffer *buffer) {
    PushStream &p = *s.push;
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

void pushEos(State &s) {
    PushStream &p = *s.push;
    Locked locked(p);
    settleGather(p);
    p.eos = true;
    wakeAll(p);
}

void pushFlushStart(State &s) {
    PushStream &p = *s.push;
    Locked locked(p);
    p.flushing = true;
    wakeAll(p);
}

void pushFlushStop(State &s) {
    PushStream &p = *s.push;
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

void pushSegment(State &s, const GstSegment &segment) {
    PushStream &p = *s.push;
    Locked locked(p);
    // Where the bytes that follow lie, when upstream says so in bytes.
    if (segment.format == GST_FORMAT_BYTES && p.adapter->available() == 0 && p.gathered == 0) {
        p.keptStart = segment.start;
    }
}

void pushInterrupt(State &s) {
    if (!pushMode(s)) {
        return;
    }
    PushStream &p = *s.push;
    Locked locked(p);
    p.interrupted = true;
    wakeAll(p);
}

void pushResume(State &s) {
    if (!pushMode(s)) {
        return;
    }
    PushStream &p = *s.push;
    Locked locked(p);
    p.interrupted = false;
    p.chainFlow = GST_FLOW_OK;
}

void pushTaskPaused(State &s, GstFlowReturn flow) {
    if (!pushMode(s) || flow == GST_FLOW_OK || flow == GST_FLOW_FLUSHING) {
        return;
    }
    PushStream &p = *s.push;
    Locked locked(p);
    p.chainFlow = flow;
    wakeAll(p);
}

bool pushSeekable(State &s) {
    GstQuery *query = gst_query_new_seeking(GST_FORMAT_BYTES);
    gboolean seekable = FALSE;
    if (gst_pad_peer_query(s.sinkpad, query)) {
        gst_query_parse_seeking(query, nullptr, &seekable, nullptr, nullptr);
    }
    gst_query_unref(query);
    return seekable != FALSE;
}

}  // namespace wavgst
