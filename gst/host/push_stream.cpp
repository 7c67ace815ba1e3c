#include "host/push_stream.h"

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

void dropGather(PushStream &p) {
    g_free(p.gather);
    p.gather = nullptr;
    p.gathered = 0;
}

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

namespace {

// Frees what the chain function has not; neither side runs.
void freeSpent(PushStream &p) {
    freeHeld(p.spent);
    freeHeld(p.mineSpent);
}

}  // namespace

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

bool pushMode(const Host &h) { return h.push != nullptr && h.push->active; }

void pushBegin(Host &h) {
    if (h.push == nullptr) {
        h.push = newPushStream();
    }
    h.files = pushFileTable();
    PushStream &p = *h.push;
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

void pushLeave(Host &h) {
    h.files = pullFileTable();
    if (h.push != nullptr) {
        Locked locked(*h.push);
        h.push->active = false;
    }
}

void pushStop(Host &h) {
    PushStream &p = *h.push;
    Locked locked(p);
    p.flushing = p.interrupted = true;
    wakeAll(p);
    GST_INFO_OBJECT(h.sinkpad,
                    "held at most %" G_GSIZE_FORMAT " bytes of the stream not yet read; %" G_GUINT64_FORMAT
                    " bytes went straight into the plug-in's reads",
                    p.peak, p.filledAll);
}

void pushInterrupt(Host &h) {
    if (!pushMode(h)) {
        return;
    }
    PushStream &p = *h.push;
    Locked locked(p);
    p.interrupted = true;
    wakeAll(p);
}

void pushResume(Host &h) {
    if (!pushMode(h)) {
        return;
    }
    PushStream &p = *h.push;
    Locked locked(p);
    p.interrupted = false;
    p.chainFlow = GST_FLOW_OK;
}

void pushTaskPaused(Host &h, GstFlowReturn flow) {
    if (!pushMode(h) || flow == GST_FLOW_OK || flow == GST_FLOW_FLUSHING) {
        return;
    }
    PushStream &p = *h.push;
    Locked locked(p);
    p.chainFlow = flow;
    wakeAll(p);
}

bool pushSeekable(Host &h) {
    GstQuery *query = gst_query_new_seeking(GST_FORMAT_BYTES);
    gboolean seekable = FALSE;
    if (gst_pad_peer_query(h.sinkpad, query)) {
        gst_query_parse_seeking(query, nullptr, &seekable, nullptr, nullptr);
    }
    gst_query_unref(query);
    return seekable != FALSE;
}

}  // namespace wavgst
