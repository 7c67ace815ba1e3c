/*
 * Records what the source pad owes downstream and pays it in order: stream-start, held sticky
 * events, segment, queued events, audio. Starting, seeking and flushing only set flags and values;
 * sendStreamStart and sendBuffer act on them later and clear them. sendBuffer does not send
 * stream-start itself, so sendStreamStart has to run first. The object lock guards startSent,
 * heldEvents and upstream's group; the other fields are used here without it.
 */
#include "element/downstream.h"

namespace wavgst {

void streamBegins(GstWavPluginParse *self) {
    Downstream &o = self->state->out;
    GST_OBJECT_LOCK(self);
    o.startSent = false;
    GST_OBJECT_UNLOCK(self);
    o.needStart = true;
    o.needDiscont = true;
}

void streamEnds(GstWavPluginParse *self) {
    Downstream &o = self->state->out;
    GST_OBJECT_LOCK(self);
    dropHeldEvents(*self->state);
    GST_OBJECT_UNLOCK(self);
    // Zero stands for no seek: withSeqnum then leaves an event the number it was created with.
    o.seqnum = 0;
    o.position = 0;
}

void newSegment(State &s, GstClockTime duration) {
    gst_segment_init(&s.out.segment, GST_FORMAT_TIME);
    s.out.segment.duration = duration;
    s.out.fromOffset = 0;
    // No upper bound: burstFrames takes the smaller of this and the data's whole bursts.
    s.out.toOffset = G_MAXUINT64;
    s.out.needSegment = true;
}

void seekSegment(State &s, const GstSegment &segment, guint32 seqnum, guint64 fromOffset, guint64 toOffset) {
    Downstream &o = s.out;
    o.segment = segment;
    o.fromOffset = fromOffset;
    o.toOffset = toOffset;
    o.needSegment = true;
    o.needDiscont = true;
    o.seqnum = seqnum;
    o.position = segment.start;
}

void flushedDownstream(State &s) {
    s.out.needSegment = true;
    s.out.needDiscont = true;
}

void sendStreamStart(GstWavPluginParse *self) {
    State &s = *self->state;
    Downstream &o = s.out;
    if (!o.needStart) {
        return;
    }
    o.needStart = false;
    GST_OBJECT_LOCK(self);
    const guint group = o.haveUpstreamGroup ? o.upstreamGroup : gst_util_group_id_next();
    GST_OBJECT_UNLOCK(self);
    gchar *id = gst_pad_create_stream_id(s.srcpad, GST_ELEMENT(self), nullptr);
    GstEvent *start = gst_event_new_stream_start(id);
    g_free(id);
    gst_event_set_group_id(start, group);
    gst_pad_push_event(s.srcpad, start);
    GST_OBJECT_LOCK(self);
    GList *events = o.heldEvents;
    // The list is taken and startSent set under one lock, so a sticky event is either in this list
    // or refused by holdUntilStart, never stranded. The pushes wait until the lock is released,
    // since downstream may call back into the element.
    o.heldEvents = nullptr;
    o.startSent = true;
    GST_OBJECT_UNLOCK(self);
    for (GList *e = events; e != nullptr; e = e->next) {
        gst_pad_push_event(s.srcpad, GST_EVENT(e->data));
    }
    // Frees only the links; each push took its event's reference.
    g_list_free(events);
}

void upstreamStarted(GstWavPluginParse *self, guint group, bool named) {
    Downstream &o = self->state->out;
    GST_OBJECT_LOCK(self);
    o.upstreamGroup = group;
    o.haveUpstreamGroup = named;
    GST_OBJECT_UNLOCK(self);
}

// On true the list owns the event; on false it is still the caller's. A non-sticky event gets
// false even before stream-start.
bool holdUntilStart(GstWavPluginParse *self, GstEvent *event) {
    if (!GST_EVENT_IS_STICKY(event)) {
        return false;
    }
    Downstream &o = self->state->out;
    GST_OBJECT_LOCK(self);
    const bool hold = !o.startSent;
    if (hold) {
        o.heldEvents = g_list_append(o.heldEvents, event);
    }
    GST_OBJECT_UNLOCK(self);
    return hold;
}

void dropHeldEvents(State &s) {
    g_list_free_full(s.out.heldEvents, reinterpret_cast<GDestroyNotify>(gst_event_unref));
    s.out.heldEvents = nullptr;
    s.out.haveUpstreamGroup = false;
}

void sendAfterSegment(State &s, GstEvent *event) { s.out.afterSegment.push_back(event); }

void dropAfterSegment(State &s) {
    for (GstEvent *e : s.out.afterSegment) {
        gst_event_unref(e);
    }
    s.out.afterSegment.clear();
}

GstEvent *withSeqnum(const State &s, GstEvent *e) {
    if (s.out.seqnum != 0) {
        gst_event_set_seqnum(e, s.out.seqnum);
    }
    return e;
}

void sendSegment(State &s) {
    Downstream &o = s.out;
    if (o.needSegment) {
        gst_pad_push_event(s.srcpad, withSeqnum(s, gst_event_new_segment(&o.segment)));
        o.needSegment = false;
    }
    for (GstEvent *e : o.afterSegment) {
        gst_pad_push_event(s.srcpad, e);
    }
    // Only clears the pointers, as the pushes consumed the events; dropAfterSegment must unref
    // because its events were never pushed.
    o.afterSegment.clear();
}

GstFlowReturn sendBuffer(State &s, GstBuffer *b) {
    sendSegment(s);
    Downstream &o = s.out;
    if (o.needDiscont) {
        GST_BUFFER_FLAG_SET(b, GST_BUFFER_FLAG_DISCONT);
        o.needDiscont = false;
    }
    // The position answered is the start of what downstream holds, as
    // wavparse's: the buffer sent last (a sink in PAUSED holds it).
    o.position = GST_BUFFER_PTS(b);
    // Where the segment has come to: a non-flushing seek accumulates the
    // running time up to here into the next segment's base.
    o.segment.position = GST_BUFFER_PTS(b) + GST_BUFFER_DURATION(b);
    // Audio has no decoding order of its own.
    GST_BUFFER_DTS(b) = GST_CLOCK_TIME_NONE;
    // Comes last because the push gives the buffer away, even when it fails.
    return gst_pad_push(s.srcpad, b);
}

}  // namespace wavgst
