/*
 * Keeps the account of which stream bytes are held: `keptStart` is the offset of the first, `kept`
 * holds the run from there, and gathered small buffers follow it until settleGather joins them.
 * Letting bytes go advances `keptStart` by the same amount, so offsets stay true to the stream. A
 * seek drops the whole run and restarts it at the plug-in's position, in the order
 * pushPrepareSeek, pushSendSeek, pushSeekDone. Apart from pushMode, pushBegin, pushLeave and
 * freePushStream, the functions taking a Host need `h.push` to exist already.
 */
#include "host/push_stream.h"

#include <algorithm>

#include "host/pull_file.h"

namespace wavgst {

guint64 keptEnd(const PushStream &p) { return p.keptStart + p.kept.available(); }

void settleGather(PushStream &p) {
    if (p.gathered > 0) {
        HeldBuffer held;
        // The wrapped buffer takes ownership of `gather`, which is why the pointer is only reset
        // below and not freed.
        if (mapHeld(gst_buffer_new_wrapped(p.gather, p.gathered), held)) {
            p.kept.push(held);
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

void discard(PushStream &p, gsize n) {
    n = std::min(n, p.kept.available());
    if (n == 0) {
        return;
    }
    // `head` grows only while it joins up with `keptStart`, so it never has a gap. With
    // `keptStart` and `head` both at 60000, letting 10000 bytes go copies 5536 and fills `head` to
    // 65536; `keptStart` becomes 70000 and copying ends.
    if (p.keptStart == p.head.size() && p.keptStart < kHead) {
        const gsize more = static_cast<gsize>(std::min<guint64>(n, kHead - p.keptStart));
        p.head.resize(p.head.size() + more);
        p.kept.copy(reinterpret_cast<guint8 *>(&p.head[p.keptStart]), 0, more);
    }
    p.kept.flush(n);
    p.keptStart += n;
}

void clearKept(PushStream &p) {
    p.kept.clear();
    dropGather(p);
}

void freePushStream(PushStream *p) {
    if (p != nullptr) {
        dropGather(*p);
        delete p;
    }
}

bool pushMode(const Host &h) { return h.push != nullptr && h.push->active; }

bool pushEnded(const Host &h) { return h.push->eos; }

void pushBegin(Host &h) {
    if (h.push == nullptr) {
        h.push = new PushStream;
    }
    h.files = pushFileTable();
    PushStream &p = *h.push;
    clearKept(p);
    p.head.clear();
    p.keptStart = 0;
    p.eos = p.jump = p.ownSeek = p.awaitSeek = false;
    p.readLimit = 0;
    p.peak = 0;
    p.active = true;
}

void pushLeave(Host &h) {
    h.files = pullFileTable();
    if (h.push != nullptr) {
        h.push->active = false;
    }
}

void pushStop(Host &h) {
    PushStream &p = *h.push;
    if (p.creating) {
        // Must be set before the resume, or the read would wait again instead of failing.
        p.aborting = true;
        p.creation.resume();  // its reads fail from now on: it runs to its end
        p.aborting = false;
    }
    clearKept(p);
    GST_INFO_OBJECT(h.sinkpad, "held at most %" G_GSIZE_FORMAT " bytes of the stream not yet read", p.peak);
}

guint64 pushHeldFromPos(const Host &h) {
    const PushStream &p = *h.push;
    // keptEnd leaves the gathered bytes out, so they are added: 500 kept from 1000, 100 gathered
    // and a position of 1200 give 400.
    const guint64 end = keptEnd(p) + p.gathered;
    return h.pos >= p.keptStart && h.pos < end ? end - h.pos : 0;
}

void pushLimitRead(Host &h, gsize n) {
    settleGather(*h.push);
    h.push->readLimit = n;
}

void pushRelease(Host &h) {
    PushStream &p = *h.push;
    if (h.pos < p.keptStart && !p.awaitSeek) {
        p.jump = true;  // upstream went elsewhere: ask it for the stream from here again
    }
    if (h.pos > p.keptStart) {
        discard(p, static_cast<gsize>(std::min<guint64>(h.pos - p.keptStart, p.kept.available())));
    }
}

bool pushJumpPending(const Host &h) { return h.push->jump; }

void pushStayPut(Host &h, guint64 at) {
    if (h.pos == at) {
        h.push->jump = false;
    }
}

void pushPrepareSeek(Host &h) {
    PushStream &p = *h.push;
    p.jump = false;
    p.ownSeek = p.awaitSeek = true;
    p.seekTarget = h.pos;
    // Worked out before clearKept, which empties both terms of the sum.
    p.resumeAt = keptEnd(p) + p.gathered;
    p.eos = false;
    clearKept(p);
    p.keptStart = h.pos;
}

bool pushSendSeek(Host &h) {
    // Taken from the state and not from `h.pos`, since the stream lock may not be held here.
    const guint64 offset = h.push->seekTarget;
    if (!pushSeekable(h)) {
        return false;
    }
    GST_DEBUG_OBJECT(h.sinkpad, "asking upstream for the stream from byte %" G_GUINT64_FORMAT, offset);
    GstEvent *seek = gst_event_new_seek(1.0, GST_FORMAT_BYTES,
                                        static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE),
                                        GST_SEEK_TYPE_SET, static_cast<gint64>(offset), GST_SEEK_TYPE_NONE, -1);
    return gst_pad_push_event(h.sinkpad, seek);
}

void pushSeekDone(Host &h, bool accepted) {
    PushStream &p = *h.push;
    if (accepted && p.ownSeek) {
        // Upstream did not flush: what it pushes from now on is of the new
        // place, if it took the seek.
        clearKept(p);
        p.keptStart = p.seekTarget;
        p.eos = false;
    }
    p.ownSeek = p.awaitSeek = false;
    if (!accepted) {
        clearKept(p);
        // With bytes held up to 5000, a refused seek to 1000 puts `keptStart` back at 5000, where
        // upstream's next buffer belongs.
        p.keptStart = p.resumeAt;
        GST_WARNING_OBJECT(h.sinkpad, "upstream refused to seek to byte %" G_GUINT64_FORMAT, p.seekTarget);
    }
}

bool pushSeekUpstream(Host &h) {
    pushPrepareSeek(h);
    const bool accepted = pushSendSeek(h);
    pushSeekDone(h, accepted);
    return accepted;
}

bool pushSeekable(Host &h) {
    GstQuery *query = gst_query_new_seeking(GST_FORMAT_BYTES);
    gboolean seekable = FALSE;
    // An unanswered query leaves `seekable` FALSE, so it counts as a no.
    if (gst_pad_peer_query(h.sinkpad, query)) {
        gst_query_parse_seeking(query, nullptr, &seekable, nullptr, nullptr);
    }
    gst_query_unref(query);
    return seekable != FALSE;
}

}  // namespace wavgst
