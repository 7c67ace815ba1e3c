#include "element/pieces.h"

#include <algorithm>

#include "element/bursts.h"
#include "element/downstream.h"
#include "element/seeks.h"
#include "element/stream.h"
#include "media/timing.h"
#include "host/lent_buffer.h"
#include "host/view.h"
#include "push/push_mode.h"

namespace wavgst {

namespace {

void pauseOn(GstWavPluginParse *self, GstFlowReturn flow) {
    State &s = *self->state;
    stopStream(s, flow);
    if (flow == GST_FLOW_EOS) {
        gst_pad_push_event(s.srcpad, withSeqnum(s, gst_event_new_eos()));
    } else if (flow == GST_FLOW_NOT_LINKED || flow < GST_FLOW_EOS) {
        GST_ELEMENT_FLOW_ERROR(self, flow);
        gst_pad_push_event(s.srcpad, gst_event_new_eos());
    }
}

// Before the EOS of a stream that went out in no buffer at all: decodebin3
// makes no output for such a stream, and its EOS would reach no sink; a
// gap of no length stands in for the audio.
void beforeEos(GstWavPluginParse *self) {
    State &s = *self->state;
    if (s.out.needDiscont) {
        gst_pad_push_event(s.srcpad, withSeqnum(s, gst_event_new_gap(s.out.segment.position, 0)));
    }
}

// The end of the segment: segment-done after a segment seek, else EOS. A
// segment goes first even when no audio did, so positions can be answered.
void finish(GstWavPluginParse *self) {
    State &s = *self->state;
    sendSegment(s);
    if ((s.out.segment.flags & GST_SEGMENT_FLAG_SEGMENT) == 0) {
        beforeEos(self);
        pauseOn(self, GST_FLOW_EOS);
        return;
    }
    const gint64 stop = static_cast<gint64>(GST_CLOCK_TIME_IS_VALID(s.out.segment.stop) ? s.out.segment.stop : durationNs(s.track));
    GstMessage *m = gst_message_new_segment_done(GST_OBJECT(self), GST_FORMAT_TIME, stop);
    gst_message_set_seqnum(m, s.out.seqnum);
    gst_element_post_message(GST_ELEMENT(self), m);
    gst_pad_push_event(s.srcpad, withSeqnum(s, gst_event_new_segment_done(GST_FORMAT_TIME, stop)));
    stopStream(s, GST_FLOW_OK);
}

// Where a piece begins and ends, in bytes of the data, once cut.
struct Cut {
    guint64 lo, hi;
    bool last;  // the piece reaches the end of the segment
};

// A piece of `size` bytes at file offset `at`, timed by bytes: what of it
// lies in the data and in the segment, in whole units where the coding has
// them.
Cut cut(GstWavPluginParse *self, guint64 at, gsize size) {
    const State &s = *self->state;
    const Timing &t = s.track.timing;
    const guint64 whole = t.dataLength - t.dataLength % t.unitBytes;
    const guint64 end = std::min<guint64>(s.out.toOffset, whole);
    const guint64 begin = at >= s.track.dataStart ? at - s.track.dataStart : 0;
    const guint64 pieceEnd = at + size > s.track.dataStart ? at + size - s.track.dataStart : 0;
    Cut c{};
    if (t.unitSamples == 0) {
        // A coding of its own framing: whole pieces, none wholly before
        // the segment's start, none after its end.
        c.lo = begin;
        c.hi = std::min(pieceEnd, t.dataLength);
        if (c.hi <= s.out.fromOffset || c.lo >= end) {
            c.hi = c.lo;
        }
        c.last = c.hi >= end || pieceEnd >= t.dataLength;
        return c;
    }
    c.lo = std::max((begin + t.unitBytes - 1) / t.unitBytes * t.unitBytes, s.out.fromOffset);
    c.hi = std::min(pieceEnd, end);
    const guint64 partial = c.hi > c.lo ? (c.hi - c.lo) % t.unitBytes : 0;
    if (partial > 0) {
        GST_DEBUG_OBJECT(self, "dropping a partial %s of %" G_GUINT64_FORMAT " bytes at the end of the audio",
                         t.unitSamples == 1 ? "frame" : "block", partial);
        c.hi -= partial;
    }
    c.last = c.hi >= end || pieceEnd >= end;
    return c;
}

// Times the audio [lo, hi) of the data that `b` holds.
void stamp(const State &s, GstBuffer *b, guint64 lo, guint64 hi) {
    GST_BUFFER_PTS(b) = timeAt(s.track, lo);
    GST_BUFFER_DURATION(b) = timeAt(s.track, hi) - GST_BUFFER_PTS(b);
    const Timing &t = s.track.timing;
    if (t.unitSamples > 0) {
        // Audio counts its offsets in samples.
        GST_BUFFER_OFFSET(b) = lo / t.unitBytes * t.unitSamples;
        GST_BUFFER_OFFSET_END(b) = hi / t.unitBytes * t.unitSamples;
    } else {
        GST_BUFFER_OFFSET(b) = s.track.dataStart + lo;
        GST_BUFFER_OFFSET_END(b) = s.track.dataStart + hi;
    }
}

// Sends the next part of what is left of a piece: the rest itself once it
// is no longer than a part, else a buffer that shares the rest's memory.
// GST_FLOW_EOS once the segment is done.
GstFlowReturn sendRest(State &s) {
    PieceRest &r = s.rest;
    const guint64 lo = r.lo, hi = std::min(r.hi, lo + s.partBytes);
    const bool done = hi >= r.hi, last = r.last;
    GstBuffer *part;
    if (done) {
        part = r.buffer;
        r = PieceRest{};
    } else {
        part = gst_buffer_copy_region(r.buffer, GST_BUFFER_COPY_MEMORY, 0, hi - lo);
        gst_buffer_resize(r.buffer, static_cast<gssize>(hi - lo), -1);
        r.lo = hi;
    }
    stamp(s, part, lo, hi);
    const GstFlowReturn flow = sendBuffer(s, part);
    return flow == GST_FLOW_OK && done && last ? GST_FLOW_EOS : flow;
}

// Times, cuts and sends one piece, or its first part; GST_FLOW_EOS once
// the segment is done.
GstFlowReturn handlePiece(GstWavPluginParse *self, GstBuffer *b, guint64 at, gsize size, GstClockTime ts,
                          GstClockTime dur) {
    State &s = *self->state;
    bool last = false;
    if (s.track.burstBytes > 0 && timedByBytes(s.track)) {
        GstBuffer *frames = burstFrames(s, b, at, size, last);
        if (frames == nullptr) {
            return last ? GST_FLOW_EOS : GST_FLOW_OK;
        }
        const GstFlowReturn flow = sendBuffer(s, frames);
        return flow == GST_FLOW_OK && last ? GST_FLOW_EOS : flow;
    }
    if (timedByBytes(s.track)) {
        Cut c = cut(self, at, size);
        last = c.last;
        if (c.hi <= c.lo) {
            gst_buffer_unref(b);
            return last ? GST_FLOW_EOS : GST_FLOW_OK;
        }
        const guint64 head = c.lo + s.track.dataStart > at ? c.lo + s.track.dataStart - at : 0;
        gst_buffer_resize(b, static_cast<gssize>(head), static_cast<gssize>(c.hi - c.lo));
        if (s.partBytes > 0 && c.hi - c.lo > s.partBytes) {
            // The piece itself goes as its first part; the rest shares its
            // memory.
            const guint64 first = c.lo + s.partBytes;
            s.rest = PieceRest{gst_buffer_copy_region(b, GST_BUFFER_COPY_MEMORY, s.partBytes, c.hi - first), first,
                               c.hi, last};
            gst_buffer_resize(b, 0, static_cast<gssize>(s.partBytes));
            last = false;
            c.hi = first;
        }
        stamp(s, b, c.lo, c.hi);
    } else {
        // No rate is known: the plug-in's times, whole pieces.
        gst_buffer_resize(b, 0, static_cast<gssize>(size));
        GST_BUFFER_PTS(b) = ts;
        GST_BUFFER_DURATION(b) = dur;
        GST_BUFFER_OFFSET(b) = at;
        GST_BUFFER_OFFSET_END(b) = at + size;
        const GstSegment &g = s.out.segment;
        if (ts + dur <= g.start && dur > 0) {
            gst_buffer_unref(b);
            return GST_FLOW_OK;
        }
        if (GST_CLOCK_TIME_IS_VALID(g.stop) && ts >= g.stop) {
            gst_buffer_unref(b);
            return GST_FLOW_EOS;
        }
    }
    const GstFlowReturn flow = sendBuffer(s, b);
    return flow == GST_FLOW_OK && last ? GST_FLOW_EOS : flow;
}

}  // namespace

void stopStream(State &s, GstFlowReturn flow) {
    if (s.push != nullptr) {
        s.push->halt(flow);
    } else {
        gst_pad_pause_task(s.sinkpad);
    }
}

void openFailed(GstWavPluginParse *self) {
    State &s = *self->state;
    const bool flushing = s.host.pullFlow == GST_FLOW_FLUSHING;
    stopStream(s, flushing ? GST_FLOW_FLUSHING : GST_FLOW_EOS);
    if (!flushing) {
        gst_pad_push_event(s.srcpad, gst_event_new_eos());
    }
}

void streamOpened(GstWavPluginParse *self) {
    State &s = *self->state;
    GST_OBJECT_LOCK(self);
    s.opened = true;
    GST_OBJECT_UNLOCK(self);
    applyStoredSeek(self);
}

namespace {

// What a send's `flow` does to the stream: false once it stopped, the
// stop handled.
bool sent(GstWavPluginParse *self, GstFlowReturn flow) {
    if (flow == GST_FLOW_EOS) {
        finish(self);
        return false;
    }
    if (flow != GST_FLOW_OK) {
        pauseOn(self, flow);
        return false;
    }
    return true;
}

}  // namespace

// The pull task's loop runs it for every piece, or every part of a long
// one, push mode's chain function too.
bool nextPiece(GstWavPluginParse *self) {
    State &s = *self->state;
    if (s.rest.buffer != nullptr) {
        return sent(self, sendRest(s));
    }
    uint32_t track = 0, size = 0, flags = 0;
    uint8_t *data8 = nullptr;
    uint64_t ts = 0, dur = 0;
    clearPullFlow(s.host);
    const WavResult r = s.plugin.nextSample(s.handle, &track, &data8, &s.host, &size, &ts, &dur, &flags);
    if (r == WAV_END_OF_TRACK && windowEnded(s.host)) {
        // The audio goes on past the plug-in's reach: its next window.
        if (!openWindow(self, s.host.windows.index + 1)) {
            pauseOn(self, GST_FLOW_ERROR);
            return false;
        }
        return true;
    }
    if (r == WAV_END_OF_TRACK || (r == WAV_ERR_READ_FAILED && s.host.pullFlow == GST_FLOW_EOS)) {
        finish(self);
        return false;
    }
    if (r != WAV_OK) {
        if (s.host.pullFlow == GST_FLOW_FLUSHING) {
            stopStream(s, GST_FLOW_FLUSHING);
            return false;
        }
        GST_ELEMENT_ERROR(self, RESOURCE, READ, ("Could not read the audio."),
                          ("WAVGetFileNextSample returned %s%s%s", wavplugin::resultName(r),
                           s.host.pullFlow != GST_FLOW_OK ? ", pulling from upstream: " : "",
                           s.host.pullFlow != GST_FLOW_OK ? gst_flow_get_name(s.host.pullFlow) : ""));
        pauseOn(self, GST_FLOW_ERROR);
        return false;
    }
    GstBuffer *b = takeLent(s.host.lent);
    return sent(self, handlePiece(self, b, s.host.lent.offset, size, ts * kNsPerUs, dur * kNsPerUs));
}

void dropRest(State &s) {
    if (s.rest.buffer != nullptr) {
        gst_buffer_unref(s.rest.buffer);
    }
    s.rest = PieceRest{};
}

void loop(gpointer data) {
    GstWavPluginParse *self = GST_WAV_PLUGIN_PARSE(data);
    if (self->state->handle == nullptr) {
        if (!openParser(self)) {
            openFailed(self);
            return;
        }
        streamOpened(self);
    }
    nextPiece(self);
}

}  // namespace wavgst
