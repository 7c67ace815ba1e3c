#include "host/push_file.h"

#include <gst/base/gstadapter.h>
#include <string.h>

#include <algorithm>

#include "host/pull_file.h"

namespace wavgst {

// One lock for both sides; the task waits on `data` for bytes, the chain
// function on `room`. Each side wakes the other only once it can go on (the
// bytes asked for arrived, half the bound is free), not per buffer: a wake
// costs more than the copy of a small buffer.
struct PushStream {
    GMutex lock;
    GCond data, room;
    GstAdapter *adapter = nullptr;
    bool active = false;
    guint64 keptStart = 0;  // the stream offset of the adapter's first byte
    bool eos = false;
    bool flushing = false;     // upstream flushes, or the pad stops: the chain refuses
    bool interrupted = false;  // the task must return (an element seek, a stop)
    bool jump = false;         // the plug-in's WAVSeek: the next read asks upstream
    bool chainWaits = false;   // the chain function waits for room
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

void wakeAll(PushStream &p) {
    g_cond_broadcast(&p.data);
    g_cond_broadcast(&p.room);
}

// Wakes the chain function once half the bound is free, or all of it.
void roomMade(PushStream &p) {
    const gsize held = gst_adapter_available(p.adapter);
    if (p.chainWaits && (held == 0 || held + std::max(p.chainNeeds, kPushBound / 2) <= kPushBound)) {
        g_cond_signal(&p.room);
    }
}

void discard(PushStream &p, gsize n) {
    if (n > 0) {
        gst_adapter_flush(p.adapter, n);
        p.keptStart += n;
        roomMade(p);
    }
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
    Locked locked(p);
    while (done < count) {
        const guint64 at = s.pos + done;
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
            // Taken out as upstream's buffers are (no copy), then copied
            // and released without the lock, so upstream pushes meanwhile.
            discard(p, static_cast<gsize>(at - p.keptStart));
            GstBuffer *taken = gst_adapter_take_buffer_fast(p.adapter, n);
            p.keptStart += n;
            roomMade(p);
            g_mutex_unlock(&p.lock);
            gst_buffer_extract(taken, 0, out + done, n);
            gst_buffer_unref(taken);
            g_mutex_lock(&p.lock);
            done += n;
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
    return p;
}

void freePushStream(PushStream *p) {
    if (p == nullptr) {
        return;
    }
    g_object_unref(p->adapter);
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
    while (!p.flushing && p.chainFlow == GST_FLOW_OK && gst_adapter_available(p.adapter) > 0 &&
           gst_adapter_available(p.adapter) + size > kPushBound) {
        p.chainWaits = true;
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
    p.peak = std::max(p.peak, gst_adapter_available(p.adapter));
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
    const guint64 end = keptEnd(p);
    if (offset < p.keptStart || offset >= end || size == 0) {
        s.pullFlow = GST_FLOW_EOS;
        return false;
    }
    const gsize n = static_cast<gsize>(std::min<guint64>(size, end - offset));
    const gsize from = static_cast<gsize>(offset - p.keptStart);
    if (*buffer == nullptr) {
        *buffer = gst_buffer_new_allocate(nullptr, n, nullptr);
    }
    GstMapInfo map;
    if (!gst_buffer_map(*buffer, &map, GST_MAP_WRITE)) {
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
