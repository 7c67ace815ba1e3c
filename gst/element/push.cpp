#include "element/push.h"

#include <gst/base/gstbasesink.h>
#include <time.h>

#include <algorithm>

#include "element/stream.h"
#include "element/task.h"
#include "host/push_file.h"
#include "host/view.h"
#include "media/timing.h"

namespace wavgst {

namespace {

// Of a live producer, or any upstream slower than the grant: once about this
// much audio is held, and it took about as long to come while the process
// mostly waited for it, it goes out rather than waiting for the rest of the
// grant. A process that was busy all along (a slow processor, upstream's
// tiny buffers under emulation) is not waiting for a producer: its pieces
// stay whole.
constexpr GstClockTime kTrickle = 100 * GST_MSECOND;
// A wait this long times the next one from its start.
constexpr gint64 kSlowWaitUs = 10000;
// Pieces into a sink that may play in real time, and how much audio shows
// that it does not.
constexpr GstClockTime kPacedPiece = 250 * GST_MSECOND;
constexpr GstClockTime kPacedProof = GST_SECOND;

gint64 processorUs() {
    struct timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<gint64>(t.tv_sec) * G_USEC_PER_SEC + t.tv_nsec / 1000;
}

void createBody(void *data) {
    State &s = *GST_WAV_PLUGIN_PARSE(data)->state;
    s.created = createParser(s);
}

void pieceGoes(State &s, gsize n) {
    pushLimitRead(s.host, n);
    s.waitSince = 0;
}

void pace(State &s) {
    s.paced = true;
    s.pacedAudio = 0;
    s.pacedTook = 0;
}

// After a push of `lasts` of audio that took `us`: downstream may pace the stream
// where the push took half the time the piece lasts or more. It does not
// where the pushes of a second of audio took under an eighth of it: one
// quick push is no proof, as a clocked sink takes the first piece at once
// and waits only for the next. Pieces are the grant again once it does not.
void notePace(State &s, gint64 us, GstClockTime lasts) {
    const Track &t = s.track;
    if (!timedByBytes(t) || lasts == 0 || s.clockedSink) {
        return;
    }
    const GstClockTime took = static_cast<GstClockTime>(us) * GST_USECOND;
    if (!s.paced) {
        if (took >= lasts / 2) {
            pace(s);
        }
        return;
    }
    s.pacedAudio += lasts;
    s.pacedTook += took;
    if (s.pacedAudio < kPacedProof) {
        return;
    }
    if (s.pacedTook < s.pacedAudio / 8) {
        s.paced = false;
    }
    s.pacedAudio = 0;
    s.pacedTook = 0;
}

bool reachesClockedSink(GstPad *pad, int depth);

// Whether the pads that `pad`'s data goes on to (an element's source pads, a
// ghost pad's inside or outside) lead to a sink that syncs to the clock.
bool passesOnToClockedSink(GstPad *pad, int depth) {
    GstIterator *it = gst_pad_iterate_internal_links(pad);
    if (it == nullptr) {
        return false;
    }
    bool found = false;
    GValue item = G_VALUE_INIT;
    bool more = true;
    while (more && !found) {
        switch (gst_iterator_next(it, &item)) {
        case GST_ITERATOR_OK: {
            GstPad *out = GST_PAD(g_value_get_object(&item));
            if (GstPad *peer = gst_pad_get_peer(out)) {
                found = reachesClockedSink(peer, depth + 1);
                gst_object_unref(peer);
            }
            g_value_reset(&item);
            break;
        }
        case GST_ITERATOR_RESYNC:
            gst_iterator_resync(it);
            break;
        default:
            more = false;
            break;
        }
    }
    g_value_unset(&item);
    gst_iterator_free(it);
    return found;
}

// Whether data into `pad` reaches a sink that plays in real time (a base
// sink that syncs to the clock), through the elements and bins that pass it
// on. A latency query would tell only once a sink has prerolled, after the
// first piece; the walk is bounded, as a pipeline's graph may change under it.
bool reachesClockedSink(GstPad *pad, int depth) {
    constexpr int kMostHops = 32;
    if (depth > kMostHops) {
        return false;
    }
    GstElement *e = gst_pad_get_parent_element(pad);
    if (e != nullptr && GST_IS_BASE_SINK(e)) {
        const bool sync = gst_base_sink_get_sync(GST_BASE_SINK(e));
        gst_object_unref(e);
        return sync;
    }
    if (e != nullptr) {
        gst_object_unref(e);
    }
    return passesOnToClockedSink(pad, depth);
}

// Once the stream is open, before its first piece: into a sink that plays
// in real time, the pieces are short from the first and stay so, as an
// application's EOS waits for the sink to play all it took, and for a
// queue between to empty (which takes the first pieces at once).
void paceFromTheStart(State &s) {
    GstPad *peer = gst_pad_get_peer(s.srcpad);
    if (peer == nullptr) {
        return;
    }
    if (reachesClockedSink(peer, 0)) {
        GST_DEBUG_OBJECT(s.srcpad, "a sink downstream syncs to the clock: pieces are short from the start");
        pace(s);
        s.clockedSink = true;
    }
    gst_object_unref(peer);
}

// Whether upstream is slower than the grant, `held` bytes of the piece
// kept: looked at each time about 100 ms more of audio has come, so a quick
// upstream costs no clock and no division but once a piece. The process's
// processor time is a system call: counted from a wait's start only where
// the wait before was slow (or the stream starts), else from the first look
// that finds the audio coming slowly. Sets how much goes out: whole units
// only, so the next piece starts on one.
bool slowerThanTheGrant(State &s, guint64 held) {
    if (held < s.checkAt) {
        return false;
    }
    s.checkAt = held + s.trickleStep;
    const Host &h = s.host;
    const Track &t = s.track;
    const gint64 now = g_get_monotonic_time();
    const GstClockTime waited = static_cast<GstClockTime>(now - s.waitSince) * GST_USECOND;
    if (now - s.waitSince >= kSlowWaitUs) {
        s.slowWait = true;
    }
    if (waited < kTrickle) {
        return false;
    }
    const guint64 into = h.pos + held - t.dataStart;
    const guint64 end = t.dataStart + into / t.timing.unitBytes * t.timing.unitBytes;
    const guint64 whole = end > h.pos ? end - h.pos : 0;
    if (whole < s.trickleStep || timeAt(t, whole) > waited * 3 / 2) {
        return false;
    }
    if (s.cpuSince < 0) {
        s.cpuSince = processorUs();
        s.cpuWallSince = now;
        return false;
    }
    if ((processorUs() - s.cpuSince) * 2 > now - s.cpuWallSince) {
        return false;
    }
    GST_LOG_OBJECT(h.sinkpad, "upstream is slower than the grant: %" G_GUINT64_FORMAT " bytes go out", whole);
    pieceGoes(s, static_cast<gsize>(whole));
    return true;
}

// Whether the next piece may be asked for, its bytes kept; sets how much
// of them the plug-in's read gives.
bool pieceReady(State &s) {
    Host &h = s.host;
    const Track &t = s.track;
    const guint64 held = pushHeldFromPos(h);
    guint64 want = std::min<guint64>(h.lent.size, kPushBound);
    // Where the header says the data ends, the last piece goes as soon as
    // its bytes are here, whatever upstream does after (a pipe left open,
    // a server that promised more).
    const guint64 dataEnd = std::min(t.dataStart + t.timing.dataLength, windowEnd(h));
    if (t.dataStart > 0 && t.timing.dataLength > 0 && h.pos < dataEnd) {
        want = std::min(want, dataEnd - h.pos);
    }
    if (s.paced) {
        if (s.pacedBytes == 0) {
            // A part (element/task.h) where parts are cut: pushed whole.
            s.pacedBytes = s.partBytes > 0 ? s.partBytes : std::max<guint64>(offsetAt(t, kPacedPiece, true), t.timing.unitBytes);
        }
        want = std::min(want, s.pacedBytes);
    }
    if (held >= want || pushEnded(h)) {
        pieceGoes(s, static_cast<gsize>(want));
        return true;
    }
    if (!timedByBytes(t)) {
        s.wakeAt = h.pos + want;
        return false;
    }
    if (s.waitSince == 0) {
        s.waitSince = g_get_monotonic_time();
        s.cpuSince = s.slowWait ? processorUs() : -1;
        s.cpuWallSince = s.waitSince;
        s.slowWait = false;
        if (s.trickleStep == 0) {
            s.trickleStep = std::max<guint64>(offsetAt(t, kTrickle, true), 1);
        }
        s.checkAt = held + s.trickleStep;
    } else if (slowerThanTheGrant(s, held)) {
        return true;
    }
    s.wakeAt = h.pos + std::min(want, s.checkAt);
    return false;
}

// Drives the plug-in as far as what is kept takes it: its creation, then
// pieces while their bytes are here. What the chain function answers.
GstFlowReturn drive(GstWavPluginParse *self) {
    State &s = *self->state;
    Host &h = s.host;
    s.wakeAt = 0;
    while (!s.halted) {
        if (s.handle == nullptr) {
            const Creation c = pushCreating(h) ? pushContinueCreate(h) : pushCreate(h, createBody, self);
            if (c == Creation::Waiting) {
                return GST_FLOW_OK;
            }
            if (!announceParser(self, s.created)) {
                openFailed(self);
                break;
            }
            streamOpened(self);
            paceFromTheStart(s);
            continue;
        }
        if (!restToGo(s)) {
            pushRelease(h);
            if (pushJumpPending(h)) {
                // A seek applied on this thread (one stored before the header),
                // or upstream flushed to another place by itself.
                if (!pushSeekUpstream(h)) {
                    seekRefused(self);
                    break;
                }
                return GST_FLOW_OK;
            }
            if (!pieceReady(s)) {
                return GST_FLOW_OK;
            }
        }
        // A piece, or the next part of one (element/task.h), each push timed
        // by the audio it carried.
        const gint64 before = g_get_monotonic_time();
        const GstClockTime from = s.segment.position;
        if (nextPiece(self)) {
            notePace(s, g_get_monotonic_time() - before, s.segment.position > from ? s.segment.position - from : 0);
        }
    }
    return s.answer;
}


// Holds a sticky event of upstream's that came before stream-start, which
// must go first downstream; false once stream-start has gone.
bool held(GstObject *parent, State &s, GstEvent *event) {
    if (!GST_EVENT_IS_STICKY(event)) {
        return false;
    }
    GST_OBJECT_LOCK(parent);
    const bool hold = !s.startSent;
    if (hold) {
        s.heldEvents = g_list_append(s.heldEvents, event);
    }
    GST_OBJECT_UNLOCK(parent);
    return hold;
}

}  // namespace

GstFlowReturn pushChain(GstPad *, GstObject *parent, GstBuffer *buffer) {
    // The pad's parent is ours: no type check for every buffer.
    GstWavPluginParse *self = reinterpret_cast<GstWavPluginParse *>(parent);
    State &s = *self->state;
    if (s.halted) {
        gst_buffer_unref(buffer);
        return s.answer;
    }
    guint64 end = 0;
    if (!pushAdd(s.host, buffer, end)) {
        GST_ELEMENT_ERROR(self, RESOURCE, READ, ("Could not read the stream."), ("a buffer from upstream cannot be mapped"));
        return GST_FLOW_ERROR;
    }
    // Most buffers only add to a piece still short of its bytes.
    if (end < s.wakeAt) {
        return GST_FLOW_OK;
    }
    return drive(self);
}

// Upstream's events end here: the element makes its own stream-start, caps
// and segments downstream, and its task its own EOS.
gboolean pushSinkEvent(GstPad *pad, GstObject *parent, GstEvent *event) {
    State &s = *GST_WAV_PLUGIN_PARSE(parent)->state;
    switch (GST_EVENT_TYPE(event)) {
    case GST_EVENT_EOS:
        // Of the old place while our seek is under way: upstream starts again.
        if (pushEos(s.host)) {
            drive(GST_WAV_PLUGIN_PARSE(parent));
        }
        break;
    case GST_EVENT_FLUSH_START:
        // Upstream flushing by itself flushes downstream too, where its
        // thread may wait in a push of ours. Our own seek's flush is ours:
        // the element flushed downstream itself, if the seek asked it to.
        if (!pushOwnSeek(s.host)) {
            return gst_pad_push_event(s.srcpad, event);
        }
        break;
    case GST_EVENT_FLUSH_STOP:
        s.wakeAt = 0;
        dropRest(s);
        if (!pushFlushStop(s.host)) {
            s.needSegment = true;
            s.needDiscont = true;
            return gst_pad_push_event(s.srcpad, event);
        }
        break;
    case GST_EVENT_SEGMENT: {
        const GstSegment *segment = nullptr;
        gst_event_parse_segment(event, &segment);
        pushSegment(s.host, *segment);
        s.wakeAt = 0;
        break;
    }
    case GST_EVENT_STREAM_START: {
        guint group = 0;
        const bool named = gst_event_parse_group_id(event, &group);
        GST_OBJECT_LOCK(parent);
        s.upstreamGroup = group;
        s.haveUpstreamGroup = named;
        GST_OBJECT_UNLOCK(parent);
        break;
    }
    case GST_EVENT_CAPS:
    case GST_EVENT_TAG:
    case GST_EVENT_GAP:
    case GST_EVENT_SEGMENT_DONE:
        break;
    default:
        return held(parent, s, event) || gst_pad_event_default(pad, parent, event);
    }
    gst_event_unref(event);
    return TRUE;
}

void pushStreamStart(GstWavPluginParse *self) {
    State &s = *self->state;
    GST_OBJECT_LOCK(self);
    const guint group = s.haveUpstreamGroup ? s.upstreamGroup : gst_util_group_id_next();
    GST_OBJECT_UNLOCK(self);
    gchar *id = gst_pad_create_stream_id(s.srcpad, GST_ELEMENT(self), nullptr);
    GstEvent *start = gst_event_new_stream_start(id);
    g_free(id);
    gst_event_set_group_id(start, group);
    gst_pad_push_event(s.srcpad, start);
    GST_OBJECT_LOCK(self);
    GList *events = s.heldEvents;
    s.heldEvents = nullptr;
    s.startSent = true;
    GST_OBJECT_UNLOCK(self);
    for (GList *e = events; e != nullptr; e = e->next) {
        gst_pad_push_event(s.srcpad, GST_EVENT(e->data));
    }
    g_list_free(events);
}

void dropHeldEvents(State &s) {
    g_list_free_full(s.heldEvents, reinterpret_cast<GDestroyNotify>(gst_event_unref));
    s.heldEvents = nullptr;
    s.haveUpstreamGroup = false;
}

gboolean activatePush(GstWavPluginParse *self, gboolean active) {
    State &s = *self->state;
    if (!active) {
        // Once upstream's thread has left the chain function, no one else
        // enters it: a creation that waits is ended here.
        GST_PAD_STREAM_LOCK(s.sinkpad);
        pushStop(s.host);
        GST_PAD_STREAM_UNLOCK(s.sinkpad);
        return TRUE;
    }
    pushBegin(s.host);
    GST_OBJECT_LOCK(self);
    s.startSent = false;
    GST_OBJECT_UNLOCK(self);
    s.needStart = true;
    s.needDiscont = true;
    restartStream(s);
    s.slowWait = true;
    s.trickleStep = 0;
    s.paced = false;
    s.pacedBytes = 0;
    s.clockedSink = false;
    GST_INFO_OBJECT(self, "upstream pushes: the stream is read as it arrives, on its thread");
    return TRUE;
}

void seekRefused(GstWavPluginParse *self) {
    State &s = *self->state;
    GST_ELEMENT_ERROR(self, RESOURCE, SEEK, ("Could not seek in the stream."),
                      ("upstream refused a seek to byte %" G_GUINT64_FORMAT, s.host.pos));
    pauseTask(s, GST_FLOW_ERROR);
    gst_pad_push_event(s.srcpad, gst_event_new_eos());
}

void restartStream(State &s) {
    s.halted = false;
    s.answer = GST_FLOW_OK;
    s.waitSince = 0;
    s.wakeAt = 0;
}

void pauseTask(State &s, GstFlowReturn flow) {
    if (!pushMode(s.host)) {
        gst_pad_pause_task(s.sinkpad);
        return;
    }
    // Upstream stops too, rather than pushing what no one reads: a
    // segment's end asks for a seek to go on.
    s.halted = true;
    s.answer = flow == GST_FLOW_OK ? GST_FLOW_EOS : flow;
}

}  // namespace wavgst
