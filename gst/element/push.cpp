#include "element/push.h"

#include "element/task.h"
#include "host/push_file.h"

namespace wavgst {

GstFlowReturn pushChain(GstPad *, GstObject *parent, GstBuffer *buffer) {
    return pushAdd(GST_WAV_PLUGIN_PARSE(parent)->state->host, buffer);
}

namespace {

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

// Upstream's events end here: the element makes its own stream-start, caps
// and segments downstream, and its task its own EOS.
gboolean pushSinkEvent(GstPad *pad, GstObject *parent, GstEvent *event) {
    State &s = *GST_WAV_PLUGIN_PARSE(parent)->state;
    switch (GST_EVENT_TYPE(event)) {
    case GST_EVENT_EOS:
        pushEos(s.host);
        break;
    case GST_EVENT_FLUSH_START:
        pushFlushStart(s.host);
        break;
    case GST_EVENT_FLUSH_STOP:
        pushFlushStop(s.host);
        break;
    case GST_EVENT_SEGMENT: {
        const GstSegment *segment = nullptr;
        gst_event_parse_segment(event, &segment);
        pushSegment(s.host, *segment);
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
        pushStop(s.host);
        return gst_pad_stop_task(s.srcpad);
    }
    pushBegin(s.host);
    GST_OBJECT_LOCK(self);
    s.startSent = false;
    GST_OBJECT_UNLOCK(self);
    s.needStart = true;
    s.needDiscont = true;
    GST_INFO_OBJECT(self, "upstream pushes: the stream is read as it arrives, %" G_GSIZE_FORMAT " bytes held at most",
                    kPushBound);
    return gst_pad_start_task(s.srcpad, loop, self, nullptr);
}

gboolean srcActivateMode(GstPad *pad, GstObject *parent, GstPadMode, gboolean active) {
    State &s = *GST_WAV_PLUGIN_PARSE(parent)->state;
    if (active || !pushMode(s.host)) {
        return TRUE;
    }
    pushStop(s.host);
    return gst_pad_stop_task(pad);
}

GstPad *taskPad(const State &s) { return pushMode(s.host) ? s.srcpad : s.sinkpad; }

void pauseTask(State &s, GstFlowReturn flow) {
    gst_pad_pause_task(taskPad(s));
    pushTaskPaused(s.host, flow);
}

}  // namespace wavgst
