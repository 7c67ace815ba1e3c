#include "host/push_file.h"

#include <gst/base/gstadapter.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <string>

#include "host/pull_file.h"

namespace wavgst {

// The chain function adds to `adapter` under the lock; the task takes over
// all of it at once as `mine` (the two are swapped) and reads that without
// the lock, so the two threads meet once per batch rather than per buffer.
// The task waits on `data` for bytes, the chain function on `room`; each
// wakes the other only once it can go on (a batch arrived, half the bound
// is free): a wake costs more than the copy of a small buffer.
struct PushStream {
    GMutex lock;
    GCond data, room;
    GstAdapter *adapter = nullptr;
    GstAdapter *mine = nullptr;         // the task's own, from `mineStart`
    guint64 mineStart = 0;
    std::atomic<gsize> mineHeld{0};     // bytes in `mine`, for the bound
    bool dropMine = false;              // upstream flushed what `mine` holds
    // The stream's first bytes, once let go: the fmt chunk the element reads
    // again after the plug-in, when a long header made the bound drop it.
    std::string head;
    bool active = false;
    guint64 keptStart = 0;  // the stream offset of the adapter's first byte
    bool eos = false;
    bool flushing = false;     // upstream flushes, or the pad stops: the chain refuses
    bool interrupted = false;  // the task must return (an element seek, a stop)
    bool jump = false;         // the plug-in's WAVSeek: the next read asks upstream
    std::atomic<bool> chainWaits{false};  // the chain function waits for room
    gsize chainNeeds = 0;      // for a buffer of this size
    bool taskWaits = false;    // the task waits for bytes
    guint64 wantEnd = 0;       // up to this offset
    guint64 seekTarget = 0;    // of the BYTES seek asked of upstream
    bool ownSeek = false;      // upstream's flush answers our own seek
    GstFlowReturn chainFlow = GST_FLOW_OK;  // answered upstream once the task ended
    gsize peak = 0;
};

namespace {

constexpr guint64 kWakeBatch = kPushBound / 2;
constexpr guint64 kHead = 64 * 1024;
constexpr gint64 kWakeWaitUs = 2000;

class Locked {
public:
    explicit Locked(PushStream &p) : p_(p) { g_mutex_lock(&p_.lock); }
    ~Locked() { g_mutex_unlock(&p_.lock); }
    Locked(const Locked &) = delete;
    Locked &operator=(const Locked &) = delete;

private:
    PushStream &p_;
};

guint64 keptEnd(const PushStream &p) { return p.keptStart + gst_adapter_available(p.adapter); }

gsize heldAll(const PushStream &p) { return gst_adapter_available(p.adapter) + p.mineHeld.load(); }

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
            gst_adapter_copy(p.adapter, &p.head[p.keptStart], 0, more);
        }
        gst_adapter_flush(p.adapter, n);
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

void clearMine(PushStream &p, bool locked) {
    const gsize n = gst_adapter_available(p.mine);
    gst_adapter_clear(p.mine);
    released(p, n, locked);
}

// Reads what of [at, at + want) `mine` holds from `at` on, without the
// lock; 0 when `at` lies outside it, which is then let go.
uint32_t fromMine(PushStream &p, guint64 at, guint8 *dst, uint32_t want) {
    const gsize held = gst_adapter_available(p.mine);
    if (at < p.mineStart || at >= p.mineStart + held) {
        clearMine(p, false);
        return 0;
    }
    const gsize skip = static_cast<gsize>(at - p.mineStart);
    const uint32_t n = static_cast<uint32_t>(std::min<gsize>(want, held - skip));
    gst_adapter_copy(p.mine, dst, skip, n);
    gst_adapter_flush(p.mine, skip + n);
    p.mineStart = at + n;
    released(p, skip + n, false);
    return n;
}

// Asks upstream for the stream from `offset`; the lock is held on entry and
// on return, released meanwhile. Upstream's flush, on the sink pad, empties
// what is kept and sets where the next byte lies.
bool seekUpstream(State &s, guint64 offset) {
    PushStream &p = *s.push;
    p.ownSeek = true;
    p.seekTarget = offset;
    g_mutex_unlock(&p.lock);
    if (!pushSeekable(s)) {
        g_mutex_lock(&p.lock);
        p.ownSeek = false;
        return false;
    }
    GST_DEBUG_OBJECT(s.sinkpad, "asking upstream for the stream from byte %" G_GUINT64_FORMAT, offset);
    GstEvent *seek = gst_event_new_seek(1.0, GST_FORMAT_BYTES,
                                        static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE),
                                        GST_SEEK_TYPE_SET, static_cast<gint64>(offset), GST_SEEK_TYPE_NONE, -1);
    const bool done = gst_pad_push_event(s.sinkpad, seek);
    g_mutex_lock(&p.lock);
    p.ownSeek = false;
    return done;
}

void *cbOpen(const char *, const char *, void *app) {
    State &s = stateOf(app);
    s.pos = 0;
    return &s;
}

int32_t cbClose(void *, void *) { return 0; }

int32_t cbRead(void *stream, void *dst, uint32_t count, void *) {
    State &s = stateOf(stream);
    recordFieldRead(s, count);
    s.afterTell = false;
    if (s.lent != nullptr && dst == s.lentMap.data) {
        s.lentOffset = s.pos;
    }
    PushStream &p = *s.push;
    // Until the parser exists every byte is kept: the scan steps back and
    // the element reads header chunks again. From then on, what is read
    // is let go.
    const bool keep = s.creating || s.handle == nullptr;
    guint8 *out = static_cast<guint8 *>(dst);
    uint32_t done = 0;
    bool failed = false;
    if (keep && gst_adapter_available(p.mine) > 0) {
        clearMine(p, false);  // a parser created again reads from the start
    }
    while (done < count) {
        const guint64 at = s.pos + done;
        if (!keep && gst_adapter_available(p.mine) > 0) {
            const uint32_t n = fromMine(p, at, out + done, count - done);
            done += n;
            if (n > 0) {
                continue;
            }
        }
        Locked locked(p);
        if (p.dropMine) {
            clearMine(p, true);
            p.dropMine = false;
        }
        if (p.interrupted) {
            s.pullFlow = GST_FLOW_FLUSHING;
            failed = true;
            break;
        }
        if (p.flushing) {
            // Upstream flushes: the stream goes on where its segment says.
            p.taskWaits = true;
            p.wantEnd = 0;
            g_cond_wait(&p.data, &p.lock);
            p.taskWaits = false;
            continue;
        }
        const gsize held = gst_adapter_available(p.adapter);
        const guint64 end = p.keptStart + held;
        if (at < p.keptStart || p.jump) {
            const bool back = at < p.keptStart;
            p.jump = false;
            if (seekUpstream(s, at)) {
                continue;
            }
            if (back) {
                GST_WARNING_OBJECT(s.sinkpad, "byte %" G_GUINT64_FORMAT " is no longer held and upstream cannot seek",
                                   at);
                s.pullFlow = GST_FLOW_ERROR;
                failed = true;
                break;
            }
            continue;  // forward: what lies before it is discarded as it arrives
        }
        if (at < end) {
            const uint32_t n = static_cast<uint32_t>(std::min<guint64>(count - done, end - at));
            if (keep) {
                gst_adapter_copy(p.adapter, out + done, static_cast<gsize>(at - p.keptStart), n);
                done += n;
                continue;
            }
            // All that arrived becomes the task's own, `mine` being empty.
            discard(p, static_cast<gsize>(at - p.keptStart));
            std::swap(p.adapter, p.mine);
            p.mineStart = at;
            p.mineHeld = gst_adapter_available(p.mine);
            p.keptStart = at + p.mineHeld.load();
            continue;
        }
        if (p.eos) {
            break;
        }
        // Bytes not yet arrived. What lies before them goes once the parser
        // exists, and always when upstream waits for room, which it would
        // otherwise wait for forever.
        if (!keep || p.chainWaits) {
            discard(p, held);
        }
        // Woken for a batch of bytes rather than for each piece, or once a
        // short while has passed: a wake per piece costs more than all the
        // copying when upstream is quick, and a slow source is not kept
        // waiting for a batch.
        p.taskWaits = true;
        p.wantEnd = std::max<guint64>(at + (count - done), at + kWakeBatch);
        g_cond_wait_until(&p.data, &p.lock, g_get_monotonic_time() + kWakeWaitUs);
        p.taskWaits = false;
    }
    s.pos += done;
    return failed ? -1 : static_cast<int32_t>(done);
}

int32_t cbSeek(void *stream, uint64_t offset, int32_t, void *) {
    State &s = stateOf(stream);
    s.pos = offset;
    // Outside creation the plug-in seeks only for a WAVSeek.
    if (!s.creating) {
        Locked locked(*s.push);
        s.push->jump = true;
        clearMine(*s.push, true);  // the task is stopped: `mine` may be touched
    }
    return 0;
}

uint64_t cbTell(void *stream, void *) {
    State &s = stateOf(stream);
    s.afterTell = true;  // a scan window's read follows
    return s.pos;
}

uint64_t cbGetSize(void *stream, void *) {
    const guint64 size = streamSize(stateOf(stream));
    return size > 0 ? size : kUnknownStreamSize;
}

}  // namespace

HostFileServices pushFileTable() {
    return HostFileServices{cbOpen, cbClose, cbRead, cbSeek, cbTell, cbGetSize, nullptr, nullptr, nullptr};
}

PushStream *newPushStream() {
    PushStream *p = new PushStream;
    g_mutex_init(&p->lock);
    g_cond_init(&p->data);
    g_cond_init(&p->room);
    p->adapter = gst_adapter_new();
    p->mine = gst_adapter_new();
    return p;
}

void freePushStream(PushStream *p) {
    if (p == nullptr) {
        return;
    }
    g_object_unref(p->adapter);
    g_object_unref(p->mine);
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
    gst_adapter_clear(p.adapter);
    gst_adapter_clear(p.mine);
    p.head.clear();
    p.mineHeld = 0;
    p.mineStart = 0;
    p.dropMine = false;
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
}

GstFlowReturn pushAdd(State &s, GstBuffer *buffer) {
    PushStream &p = *s.push;
    const gsize size = gst_buffer_get_size(buffer);
    Locked locked(p);
    // Room for the buffer, or nothing held: a buffer larger than the bound
    // is taken alone.
    while (!p.flushing && p.chainFlow == GST_FLOW_OK) {
        // Set before the count is read: the task reads it after freeing.
        p.chainWaits = true;
        const gsize held = heldAll(p);
        if (held == 0 || held + size <= kPushBound) {
            break;
        }
        p.chainNeeds = size;
        // The task may want more than the bound lets in: it must make room.
        g_cond_signal(&p.data);
        g_cond_wait(&p.room, &p.lock);
    }
    p.chainWaits = false;
    if (p.flushing || p.chainFlow != GST_FLOW_OK) {
        gst_buffer_unref(buffer);
        return p.flushing ? GST_FLOW_FLUSHING : p.chainFlow;
    }
    gst_adapter_push(p.adapter, buffer);
    p.peak = std::max(p.peak, heldAll(p));
    if (p.taskWaits && keptEnd(p) >= p.wantEnd) {
        g_cond_signal(&p.data);
    }
    return GST_FLOW_OK;
}

void pushEos(State &s) {
    PushStream &p = *s.push;
    Locked locked(p);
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
    gst_adapter_clear(p.adapter);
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
    if (segment.format == GST_FORMAT_BYTES && gst_adapter_available(p.adapter) == 0) {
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

bool pushPull(State &s, guint64 offset, guint size, GstBuffer **buffer) {
    PushStream &p = *s.push;
    Locked locked(p);
    if (offset < p.head.size() && offset < p.keptStart && size > 0) {
        const gsize n = static_cast<gsize>(std::min<guint64>(size, p.head.size() - offset));
        if (*buffer == nullptr) {
            *buffer = gst_buffer_new_memdup(p.head.data() + offset, n);
        } else {
            gst_buffer_set_size(*buffer, static_cast<gssize>(gst_buffer_fill(*buffer, 0, p.head.data() + offset, n)));
        }
        return true;
    }
    const guint64 end = keptEnd(p);
    if (offset < p.keptStart || offset >= end || size == 0) {
        s.pullFlow = GST_FLOW_EOS;
        return false;
    }
    const gsize n = static_cast<gsize>(std::min<guint64>(size, end - offset));
    const gsize from = static_cast<gsize>(offset - p.keptStart);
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
        s.pullFlow = GST_FLOW_ERROR;
        return false;
    }
    const gsize fits = std::min(n, map.size);
    gst_adapter_copy(p.adapter, map.data, from, fits);
    gst_buffer_unmap(*buffer, &map);
    gst_buffer_set_size(*buffer, static_cast<gssize>(fits));
    return true;
}

gsize pushPeakHeld(const State &s) {
    PushStream &p = *s.push;
    Locked locked(p);
    return p.peak;
}

}  // namespace wavgst
