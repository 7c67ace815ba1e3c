#include "host/push_file.h"

#include <string.h>

#include <algorithm>

#include "host/pull_file.h"
#include "host/push_stream.h"

namespace wavgst {

namespace {

// Reads what of [at, at + want) `mine` holds from `at` on, without the
// lock; 0 when `at` lies outside it, which is then let go.
uint32_t fromMine(PushStream &p, guint64 at, guint8 *dst, uint32_t want) {
    const gsize held = p.mine->available();
    if (at < p.mineStart || at >= p.mineStart + held) {
        clearMine(p, false);
        return 0;
    }
    const gsize skip = static_cast<gsize>(at - p.mineStart);
    const uint32_t n = static_cast<uint32_t>(std::min<gsize>(want, held - skip));
    p.mine->copy(dst, skip, n);
    p.mine->flush(skip + n, p.mineSpent);
    retire(p);
    p.mineStart = at + n;
    released(p, skip + n, false);
    return n;
}

void relax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// Nothing is held: the chain function copies what arrives straight into
// `dst`. Waits until it is full or the stream ends, flushes or stops; the
// lock is held on entry and on return. With processors to spare the wait
// starts without the lock, watching a flag only the chain function writes:
// woken from sleep for each piece, the task would cost upstream a system
// call and an interrupt of another processor per piece.
gsize fillFromUpstream(PushStream &p, guint8 *dst, gsize want) {
    p.fillTo = dst;
    p.fillWant = want;
    p.filled = 0;
    p.fillPending.store(true, std::memory_order_relaxed);
    if (p.spin) {
        g_mutex_unlock(&p.lock);
        const gint64 until = g_get_monotonic_time() + kFillSpinUs;
        while (p.fillPending.load(std::memory_order_acquire) && g_get_monotonic_time() < until) {
            relax();
        }
        g_mutex_lock(&p.lock);
    }
    p.fillSleeps = true;
    while (p.fillTo != nullptr && !p.eos && !p.flushing && !p.interrupted) {
        g_cond_wait(&p.data, &p.lock);
    }
    p.fillSleeps = false;
    p.fillTo = nullptr;
    p.fillPending = false;
    const gsize n = p.filled;
    p.filled = 0;
    return n;
}

// Asks upstream for the stream from `offset`; the lock is held on entry and
// on return, released meanwhile. Upstream's flush, on the sink pad, empties
// what is kept and sets where the next byte lies.
bool seekUpstream(Host &h, guint64 offset) {
    PushStream &p = *h.push;
    p.ownSeek = true;
    p.seekTarget = offset;
    g_mutex_unlock(&p.lock);
    if (!pushSeekable(h)) {
        g_mutex_lock(&p.lock);
        p.ownSeek = false;
        return false;
    }
    GST_DEBUG_OBJECT(h.sinkpad, "asking upstream for the stream from byte %" G_GUINT64_FORMAT, offset);
    GstEvent *seek = gst_event_new_seek(1.0, GST_FORMAT_BYTES,
                                        static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE),
                                        GST_SEEK_TYPE_SET, static_cast<gint64>(offset), GST_SEEK_TYPE_NONE, -1);
    const bool done = gst_pad_push_event(h.sinkpad, seek);
    g_mutex_lock(&p.lock);
    p.ownSeek = false;
    return done;
}

int32_t cbRead(void *stream, void *dst, uint32_t count, void *) {
    Host &h = hostOf(stream);
    recordFieldRead(h, count);
    h.afterTell = false;
    if (readsInto(h.lent, dst)) {
        h.lent.offset = h.pos;
    }
    PushStream &p = *h.push;
    // Until the parser exists every byte is kept: the scan steps back and
    // the element reads header chunks again. From then on, what is read
    // is let go.
    const bool keep = h.creating || !h.parsing;
    guint8 *out = static_cast<guint8 *>(dst);
    uint32_t done = 0;
    bool failed = false;
    if (keep && p.mine->available() > 0) {
        clearMine(p, false);  // a parser created again reads from the start
    }
    while (done < count) {
        const guint64 at = h.pos + done;
        if (!keep && p.mine->available() > 0) {
            const uint32_t n = fromMine(p, at, out + done, count - done);
            done += n;
            if (n > 0) {
                continue;
            }
        }
        Locked locked(p);
        settleGather(p);
        if (p.dropMine) {
            clearMine(p, true);
            p.dropMine = false;
        }
        if (p.interrupted) {
            h.pullFlow = GST_FLOW_FLUSHING;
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
        const gsize held = p.adapter->available();
        const guint64 end = p.keptStart + held;
        if (at < p.keptStart || p.jump) {
            const bool back = at < p.keptStart;
            p.jump = false;
            if (seekUpstream(h, at)) {
                continue;
            }
            if (back) {
                GST_WARNING_OBJECT(h.sinkpad, "byte %" G_GUINT64_FORMAT " is no longer held and upstream cannot seek",
                                   at);
                h.pullFlow = GST_FLOW_ERROR;
                failed = true;
                break;
            }
            continue;  // forward: what lies before it is discarded as it arrives
        }
        if (at < end) {
            const uint32_t n = static_cast<uint32_t>(std::min<guint64>(count - done, end - at));
            if (keep) {
                p.adapter->copy(out + done, static_cast<gsize>(at - p.keptStart), n);
                done += n;
                continue;
            }
            // All that arrived becomes the task's own, `mine` being empty.
            discard(p, static_cast<gsize>(at - p.keptStart));
            std::swap(p.adapter, p.mine);
            p.mineStart = at;
            p.mineHeld = p.mine->available();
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
        if (!keep && at == p.keptStart && at >= kHead) {
            done += fillFromUpstream(p, out + done, count - done);
            continue;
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
    coverDataSize(h, h.pos, out, done);
    h.pos += done;
    return failed ? -1 : static_cast<int32_t>(done);
}

int32_t cbSeek(void *stream, uint64_t offset, int32_t, void *) {
    Host &h = hostOf(stream);
    h.pos = offset;
    // Outside creation the plug-in seeks only for a WAVSeek.
    if (!h.creating) {
        Locked locked(*h.push);
        h.push->jump = true;
        clearMine(*h.push, true);  // the task is stopped: `mine` may be touched
    }
    return 0;
}

uint64_t cbTell(void *stream, void *) {
    Host &h = hostOf(stream);
    h.afterTell = true;  // a scan window's read follows
    return h.pos;
}

uint64_t cbGetSize(void *stream, void *) {
    const guint64 size = streamSize(hostOf(stream));
    return size > 0 ? size : kUnknownStreamSize;
}

}  // namespace

HostFileServices pushFileTable() {
    return HostFileServices{openStream, closeStream, cbRead, cbSeek, cbTell, cbGetSize, nullptr, nullptr, nullptr};
}

bool pushPull(Host &h, guint64 offset, guint size, GstBuffer **buffer) {
    PushStream &p = *h.push;
    Locked locked(p);
    settleGather(p);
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
        h.pullFlow = GST_FLOW_EOS;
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
        h.pullFlow = GST_FLOW_ERROR;
        return false;
    }
    const gsize fits = std::min(n, map.size);
    p.adapter->copy(map.data, from, fits);
    gst_buffer_unmap(*buffer, &map);
    gst_buffer_set_size(*buffer, static_cast<gssize>(fits));
    return true;
}

}  // namespace wavgst
