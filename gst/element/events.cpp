/*
 * Handles events on the source pad: a seek moves the plug-in and restarts the streaming task from
 * there, and other events take the default path. The task and its output are first interrupted by
 * a flush or a pause, then the stream lock keeps the task out while segment, position and pending
 * data change together.
 */
#include "element/events.h"

#include "element/stream.h"

namespace wavgst {

namespace {

gboolean doSeek(GstWavPluginParse *self, GstEvent *event) {
    State &s = *self->state;
    gdouble rate;
    GstFormat format;
    GstSeekFlags flags;
    GstSeekType startType, stopType;
    gint64 start, stop;
    gst_event_parse_seek(event, &rate, &format, &flags, &startType, &start, &stopType, &stop);
    if (format != GST_FORMAT_TIME || rate <= 0.0) {
        GST_DEBUG_OBJECT(self, "only forward seeks in time");
        return FALSE;
    }
    const bool flush = (flags & GST_SEEK_FLAG_FLUSH) != 0;
    const bool accurate = (flags & GST_SEEK_FLAG_ACCURATE) != 0;
    if (flush) {
        gst_pad_push_event(s.srcpad, gst_event_new_flush_start());
    } else {
        gst_pad_pause_task(s.sinkpad);
    }
    GST_PAD_STREAM_LOCK(s.sinkpad);
    if (s.handle == nullptr && !openParser(self)) {
        GST_PAD_STREAM_UNLOCK(s.sinkpad);
        return FALSE;
    }
    if (s.pending != nullptr) {
        gst_buffer_unref(s.pending);
        s.pending = nullptr;
    }
    // A start that is not of type SET, or is negative, counts as 0.
    GstClockTime asked = startType == GST_SEEK_TYPE_SET && start >= 0 ? static_cast<GstClockTime>(start) : 0;
    uint64_t us = asked / kNsPerUs;
    s.plugin.seek(s.handle, 0, &us);  // whole seconds; clamped to the duration past the end
    // Pulls the target back to where the seek was clamped; it also drops any part below a
    // microsecond.
    if (us * kNsPerUs < asked) {
        asked = us * kNsPerUs;
    }
    // Integer division drops the fraction: with us at 2500000, landed is 2 s, while an accurate
    // seek keeps 2.5 s as segment start and clipTo.
    const GstClockTime landed = us / 1000000 * GST_SECOND;
    const GstClockTime segStart = accurate ? asked : landed;
    s.clipTo = accurate ? asked : GST_CLOCK_TIME_NONE;
    if (flush) {
        gst_pad_push_event(s.srcpad, gst_event_new_flush_stop(TRUE));
    }
    gst_segment_init(&s.segment, GST_FORMAT_TIME);
    s.segment.start = segStart;
    s.segment.time = segStart;
    s.segment.position = segStart;
    s.segment.duration = durationNs(s);
    // Otherwise stop stays GST_CLOCK_TIME_NONE from gst_segment_init, so no stop of an earlier
    // seek survives.
    if (stopType == GST_SEEK_TYPE_SET && stop >= 0) {
        s.segment.stop = static_cast<GstClockTime>(stop);
    }
    s.segment.flags = static_cast<GstSegmentFlags>(flags & GST_SEEK_FLAG_SEGMENT ? GST_SEGMENT_FLAG_SEGMENT : 0);
    s.needSegment = true;
    s.seqnum = gst_event_get_seqnum(event);
    s.position = segStart;
    gst_pad_start_task(s.sinkpad, loop, self, nullptr);
    GST_PAD_STREAM_UNLOCK(s.sinkpad);
    return TRUE;
}

}  // namespace

gboolean srcEvent(GstPad *pad, GstObject *parent, GstEvent *event) {
    GstWavPluginParse *self = GST_WAV_PLUGIN_PARSE(parent);
    if (GST_EVENT_TYPE(event) == GST_EVENT_SEEK) {
        const gboolean done = doSeek(self, event);
        // doSeek only reads the event, so the reference is released here; gst_pad_event_default
        // takes it over itself.
        gst_event_unref(event);
        return done;
    }
    return gst_pad_event_default(pad, parent, event);
}

}  // namespace wavgst
