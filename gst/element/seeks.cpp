#include "element/seeks.h"

#include <algorithm>

#include "element/downstream.h"
#include "element/pieces.h"
#include "element/stream.h"
#include "media/timing.h"
#include "host/view.h"
#include "push/push_mode.h"

namespace wavgst {

namespace {

struct Seek {
    gdouble rate;
    GstFormat format;
    GstSeekFlags flags;
    GstSeekType startType, stopType;
    gint64 start, stop;
    guint32 seqnum;
};

Seek parse(GstEvent *event) {
    Seek k{};
    gst_event_parse_seek(event, &k.rate, &k.format, &k.flags, &k.startType, &k.start, &k.stopType, &k.stop);
    k.seqnum = gst_event_get_seqnum(event);
    return k;
}

// Refuses what cannot be played: reverse or zero rates, a stop before the
// start, an instant rate change. Positive rates are set on the segment, as
// wavparse does.
bool acceptable(GstWavPluginParse *self, const Seek &k) {
    if ((k.flags & GST_SEEK_FLAG_INSTANT_RATE_CHANGE) != 0) {
        // It would need an instant-rate-change event downstream and a
        // running time kept across it: a rate is set by a seek that starts
        // a new segment.
        GST_DEBUG_OBJECT(self, "refusing an instant rate change: a rate is set by a seek with a new segment");
        return false;
    }
    if (k.rate <= 0.0) {
        GST_DEBUG_OBJECT(self, "refusing a seek at rate %f: only forward playback", k.rate);
        return false;
    }
    if (k.startType == GST_SEEK_TYPE_SET && k.stopType == GST_SEEK_TYPE_SET && k.stop != -1 && k.start >= 0 &&
        k.stop < k.start) {
        GST_DEBUG_OBJECT(self, "refusing a seek whose stop lies before its start");
        return false;
    }
    return true;
}

// The seek's positions in time; false when they cannot be converted.
bool inTime(const State &s, Seek &k) {
    if (k.format == GST_FORMAT_TIME) {
        return true;
    }
    if ((k.startType != GST_SEEK_TYPE_NONE && !convert(s.track, k.format, k.start, GST_FORMAT_TIME, &k.start)) ||
        (k.stopType != GST_SEEK_TYPE_NONE && !convert(s.track, k.format, k.stop, GST_FORMAT_TIME, &k.stop))) {
        return false;
    }
    k.format = GST_FORMAT_TIME;
    return true;
}

// Sends the plug-in to the whole second at or before `from` (bytes into
// the data) and gives where it put the stream, in whole units: at or before
// `from` too, unless the plug-in's byte rate (the header's) runs ahead of
// the element's clock, when an earlier second is taken. False where the
// plug-in cannot be created over the window that holds `from`.
bool landBefore(GstWavPluginParse *self, guint64 from, guint64 &landed) {
    State &s = *self->state;
    const Timing &t = s.track.timing;
    const guint64 whole = t.dataLength - t.dataLength % t.unitBytes;
    // Audio past the plug-in's reach: the window that holds `from`, its
    // seconds counted from the window's start.
    GstClockTime windowAt = 0;
    if (s.host.windows.on) {
        const guint64 window = windowOf(s.host, from);
        if (window != s.host.windows.index && !openWindow(self, window)) {
            return false;
        }
        windowAt = timeAt(s.track, window * s.host.windows.span);
    }
    const GstClockTime at = timeAt(s.track, from);
    guint64 second = (at - std::min(at, windowAt)) / GST_SECOND;
    for (;;) {
        uint64_t us = second * 1000000;
        s.plugin.seek(s.handle, 0, &us);  // clamped to the duration past the end
        const guint64 into = s.host.pos > s.track.dataStart ? s.host.pos - s.track.dataStart : 0;
        const guint64 aligned = std::min((into + t.unitBytes - 1) / t.unitBytes * t.unitBytes, whole);
        if (aligned <= from || second == 0) {
            landed = aligned;
            return true;
        }
        second = second > 8 ? second - second / 8 : second - 1;
    }
}

// Whether the seek's start, as `seg` will take it, lies at or before its
// stop: a start past a stop kept from an earlier seek (a stop of NONE), or
// one moved past it by the conversion to time, is no seek to make (and a
// precondition of gst_segment_do_seek).
bool ordered(const GstSegment &seg, const Seek &k) {
    const auto absolute = [&seg](GstSeekType type, gint64 value, guint64 current, guint64 &out) {
        switch (type) {
        case GST_SEEK_TYPE_NONE: out = current; return true;
        case GST_SEEK_TYPE_SET: out = static_cast<guint64>(value); return true;
        case GST_SEEK_TYPE_END:
            if (!GST_CLOCK_TIME_IS_VALID(seg.duration)) {
                return false;  // gst_segment_do_seek refuses it itself
            }
            out = static_cast<guint64>(std::max<gint64>(0, static_cast<gint64>(seg.duration) + value));
            return true;
        default: return false;
        }
    };
    guint64 start = 0, stop = 0;
    if (!absolute(k.startType, k.start, seg.start, start) || !absolute(k.stopType, k.stop, seg.stop, stop)) {
        return true;
    }
    return stop == GST_CLOCK_TIME_NONE || start <= stop;
}

// Sends the plug-in to the seek's whole second and sets the segment; the
// stream lock is held and the parser open.
bool seekTo(GstWavPluginParse *self, Seek k) {
    State &s = *self->state;
    if (!inTime(s, k)) {
        GST_DEBUG_OBJECT(self, "refusing a seek in %s", gst_format_get_name(k.format));
        return false;
    }
    GstSegment seg = s.out.segment;
    seg.duration = durationNs(s.track);
    if (!ordered(seg, k)) {
        GST_DEBUG_OBJECT(self, "refusing a seek whose start lies after its stop");
        return false;
    }
    gboolean update = FALSE;
    if (!gst_segment_do_seek(&seg, k.rate, GST_FORMAT_TIME, k.flags, k.startType, k.start, k.stopType, k.stop,
                             &update)) {
        return false;
    }
    // Every frame of raw audio is a key unit, and every ADPCM block: a
    // KEY_UNIT seek lands on the one that holds the time asked, as
    // wavparse's does, whatever its snap flags; any other seek on the first
    // at or after it. A coding of its own framing starts at the piece that
    // holds the time, for its parser downstream to find the frame.
    const bool keyUnit = (k.flags & GST_SEEK_FLAG_KEY_UNIT) != 0 && (k.flags & GST_SEEK_FLAG_ACCURATE) == 0;
    const GstClockTime target = seg.start;
    dropRest(s);
    guint64 fromOffset = s.out.fromOffset, toOffset = s.out.toOffset;
    if (timedByBytes(s.track)) {
        const guint64 from = keyUnit ? keyUnitAt(s.track, target) : offsetAt(s.track, target, true);
        guint64 landed = 0;
        if (!landBefore(self, from, landed)) {
            return false;
        }
        fromOffset = std::max(landed, from);
        toOffset = GST_CLOCK_TIME_IS_VALID(seg.stop) ? offsetAt(s.track, seg.stop, true) : G_MAXUINT64;
    } else {
        // No rate is known: the plug-in's whole second, where a key unit
        // starts the segment.
        uint64_t us = target / GST_SECOND * 1000000;
        s.plugin.seek(s.handle, 0, &us);
        if (keyUnit) {
            seg.start = seg.time = seg.position = std::min<GstClockTime>(us / 1000000 * GST_SECOND, seg.duration);
        }
    }
    seekSegment(s, seg, k.seqnum, fromOffset, toOffset);
    if ((seg.flags & GST_SEGMENT_FLAG_SEGMENT) != 0) {
        gst_element_post_message(GST_ELEMENT(self), gst_message_new_segment_start(GST_OBJECT(self), GST_FORMAT_TIME,
                                                                                  static_cast<gint64>(seg.start)));
    }
    return true;
}

void flushStart(State &s, const Seek &k) {
    GstEvent *start = gst_event_new_flush_start();
    gst_event_set_seqnum(start, k.seqnum);
    gst_pad_push_event(s.srcpad, start);
}

void flushStop(State &s, const Seek &k) {
    GstEvent *stop = gst_event_new_flush_stop(TRUE);
    gst_event_set_seqnum(stop, k.seqnum);
    gst_pad_push_event(s.srcpad, stop);
    // The flush took the segment downstream, even for a seek refused.
    flushedDownstream(s);
}

// In push mode: the plug-in goes to the seek's second under the stream
// lock, then upstream is asked for the stream from there without it, so
// that upstream's thread can stop and flush.
gboolean pushSeek(GstWavPluginParse *self, GstEvent *event, const Seek &k) {
    State &s = *self->state;
    // Before the header is read (upstream may not have started yet, and
    // cannot answer whether it seeks), the seek waits for it, as one sent
    // in READY does.
    GST_OBJECT_LOCK(self);
    const bool waits = !s.opened;
    if (waits) {
        gst_event_replace(&s.storedSeek, event);
    }
    GST_OBJECT_UNLOCK(self);
    if (waits) {
        GST_DEBUG_OBJECT(self, "the stream's header is not read yet: the seek is applied once it is");
        return TRUE;
    }
    if (!upstreamSeeksBytes(s.sinkpad)) {
        GST_ELEMENT_WARNING(self, RESOURCE, SEEK, ("Cannot seek in this stream: upstream cannot seek in bytes."),
                            ("the element reads a stream pushed from upstream (a pipe or a live source?) "
                             "and every seek is a BYTES seek asked of upstream; playing on"));
        return FALSE;
    }
    const bool flush = (k.flags & GST_SEEK_FLAG_FLUSH) != 0;
    if (flush) {
        // Downstream lets a piece being sent go: upstream's thread leaves
        // the chain function.
        flushStart(s, k);
    }
    GST_PAD_STREAM_LOCK(s.sinkpad);
    const bool done = s.handle != nullptr && seekTo(self, k);
    if (flush) {
        flushStop(s, k);
    }
    // Upstream is asked for the stream from the plug-in's new place, or
    // from where it was after a flush (push/push_mode.h).
    if (s.push != nullptr && s.handle != nullptr && (done || flush)) {
        s.push->askUpstream();
    } else {
        GST_PAD_STREAM_UNLOCK(s.sinkpad);
    }
    return done;
}

gboolean doSeek(GstWavPluginParse *self, GstEvent *event) {
    State &s = *self->state;
    Seek k = parse(event);
    if (!acceptable(self, k) || (k.format != GST_FORMAT_TIME && s.handle == nullptr)) {
        return FALSE;
    }
    // The pad's mode, set before its activation runs: a seek in between is
    // one of push mode's, stored until the header is read.
    if (GST_PAD_MODE(s.sinkpad) == GST_PAD_MODE_PUSH) {
        return pushSeek(self, event, k);
    }
    const bool flush = (k.flags & GST_SEEK_FLAG_FLUSH) != 0;
    if (flush) {
        flushStart(s, k);
    } else {
        stopStream(s, GST_FLOW_OK);
    }
    GST_PAD_STREAM_LOCK(s.sinkpad);
    bool done = s.handle != nullptr || openParser(self);
    if (done) {
        dropStoredSeek(s);
        done = seekTo(self, k);
    }
    if (flush) {
        flushStop(s, k);
    }
    if (s.handle != nullptr) {
        gst_pad_start_task(s.sinkpad, loop, self, nullptr);
    }
    GST_PAD_STREAM_UNLOCK(s.sinkpad);
    return done;
}

}  // namespace

gboolean srcEvent(GstPad *pad, GstObject *parent, GstEvent *event) {
    if (GST_EVENT_TYPE(event) == GST_EVENT_SEEK) {
        return sendEvent(GST_ELEMENT(parent), event);
    }
    return gst_pad_event_default(pad, parent, event);
}

gboolean sendEvent(GstElement *element, GstEvent *event) {
    GstWavPluginParse *self = GST_WAV_PLUGIN_PARSE(element);
    State &s = *self->state;
    if (GST_EVENT_TYPE(event) != GST_EVENT_SEEK) {
        // As if it came from the side it travels away from.
        return gst_pad_send_event(GST_EVENT_IS_UPSTREAM(event) ? s.srcpad : s.sinkpad, event);
    }
    gboolean done;
    GST_OBJECT_LOCK(self);
    const bool started = GST_PAD_MODE(s.sinkpad) != GST_PAD_MODE_NONE;
    if (!started) {
        // Before the stream: kept, and applied once the header is read.
        done = acceptable(self, parse(event));
        if (done) {
            gst_event_replace(&s.storedSeek, event);
        }
    }
    GST_OBJECT_UNLOCK(self);
    if (started) {
        done = doSeek(self, event);
    }
    gst_event_unref(event);
    return done;
}

void applyStoredSeek(GstWavPluginParse *self) {
    State &s = *self->state;
    GST_OBJECT_LOCK(self);
    GstEvent *event = s.storedSeek;
    s.storedSeek = nullptr;
    GST_OBJECT_UNLOCK(self);
    if (event != nullptr) {
        if (!seekTo(self, parse(event))) {
            GST_WARNING_OBJECT(self, "the seek sent before the stream started cannot be applied");
        }
        gst_event_unref(event);
    }
}

void dropStoredSeek(State &s) { gst_event_replace(&s.storedSeek, nullptr); }

}  // namespace wavgst
