#include "element/push.h"

#include <gst/base/gstbasesink.h>

#include <algorithm>

#include "element/downstream.h"
#include "element/pacing.h"
#include "element/pieces.h"
#include "element/stream.h"
#include "host/push_arrivals.h"
#include "host/push_file.h"
#include "host/view.h"

namespace wavgst {

namespace {

void createBody(void *data) {
    State &s = *GST_WAV_PLUGIN_PARSE(data)->state;
    s.created = createParser(s);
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
        s.pacing.clockedSink();
    }
    gst_object_unref(peer);
}

// Whether the next piece may be asked for, its bytes kept (element/pacing.h);
// sets how much of them the plug-in's read gives.
bool pieceReady(State &s) {
    Host &h = s.host;
    Held in;
    in.pos = h.pos;
    in.held = pushHeldFromPos(h);
    in.grant = std::min<guint64>(h.lent.size, kPushBound);
    in.windowEnd = windowEnd(h);
    in.partBytes = s.partBytes;
    in.ended = pushEnded(h);
    const Verdict v = s.pacing.pieceReady(s.track, in, systemClocks());
    if (!v.ready) {
        s.wakeAt = v.wakeAt;
        return false;
    }
    if (v.early) {
        GST_LOG_OBJECT(h.sinkpad, "upstream is slower than the grant: %" G_GUINT64_FORMAT " bytes go out", v.goes);
    }
    pushLimitRead(h, static_cast<gsize>(v.goes));
    return true;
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
        // A piece, or the next part of one (element/pieces.h), each send
        // timed by the audio it carried.
        Clocks &clocks = systemClocks();
        const gint64 before = clocks.monotonicUs();
        const GstClockTime from = s.out.segment.position;
        if (nextPiece(self)) {
            s.pacing.notePace(s.track, clocks.monotonicUs() - before,
                              s.out.segment.position > from ? s.out.segment.position - from : 0);
        }
    }
    return s.answer;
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
            flushedDownstream(s);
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
        upstreamStarted(GST_WAV_PLUGIN_PARSE(parent), group, named);
        break;
    }
    case GST_EVENT_CAPS:
    case GST_EVENT_TAG:
    case GST_EVENT_GAP:
    case GST_EVENT_SEGMENT_DONE:
        break;
    default:
        return holdUntilStart(GST_WAV_PLUGIN_PARSE(parent), event) || gst_pad_event_default(pad, parent, event);
    }
    gst_event_unref(event);
    return TRUE;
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
    streamBegins(self);
    restartStream(s);
    s.pacing = Pacing{};
    GST_INFO_OBJECT(self, "upstream pushes: the stream is read as it arrives, on its thread");
    return TRUE;
}

void seekRefused(GstWavPluginParse *self) {
    State &s = *self->state;
    GST_ELEMENT_ERROR(self, RESOURCE, SEEK, ("Could not seek in the stream."),
                      ("upstream refused a seek to byte %" G_GUINT64_FORMAT, s.host.pos));
    stopStream(s, GST_FLOW_ERROR);
    gst_pad_push_event(s.srcpad, gst_event_new_eos());
}

void restartStream(State &s) {
    s.halted = false;
    s.answer = GST_FLOW_OK;
    s.pacing.restart();
    s.wakeAt = 0;
}

void haltPush(State &s, GstFlowReturn flow) {
    // Upstream stops too, rather than pushing what no one reads: a
    // segment's end asks for a seek to go on.
    s.halted = true;
    s.answer = flow == GST_FLOW_OK ? GST_FLOW_EOS : flow;
}

}  // namespace wavgst
