#include "element/push.h"

#include "element/task.h"
#include "host/push_file.h"

namespace wavgst {

GstFlowReturn pushChain(GstPad *, GstObject *parent, GstBuffer *buffer) {
    return pushAdd(*GST_WAV_PLUGIN_PARSE(parent)->state, buffer);
}

// Upstream's events end here: the element makes its own stream-start, caps
// and segments downstream, and its task its own EOS.
gboolean pushSinkEvent(GstPad *pad, GstObject *parent, GstEvent *event) {
    State &s = *GST_WAV_PLUGIN_PARSE(parent)->state;
    switch (GST_EVENT_TYPE(event)) {
    case GST_EVENT_EOS:
        pushEos(s);
        break;
    case GST_EVENT_FLUSH_START:
        pushFlushStart(s);
        break;
    case GST_EVENT_FLUSH_STOP:
        pushFlushStop(s);
        break;
    case GST_EVENT_SEGMENT: {
        const GstSegment *segment = nullptr;
        gst_event_parse_segment(event, &segment);
        pushSegment(s, *segment);
        break;
    }
    case GST_EVENT_STREAM_START:
    case GST_EVENT_CAPS:
    case GST_EVENT_TAG:
    case GST_EVENT_GAP:
    case GST_EVENT_SEGMENT_DONE:
        break;
    default:
        return gst_pad_event_default(pad, parent, event);
    }
    gst_event_unref(event);
    return TRUE;
}

gboolean activatePush(GstWavPluginParse *self, gboolean active) {
    State &s = *self->state;
    if (!active) {
        pushStop(s);
        return gst_pad_stop_task(s.srcpad);
    }
    if (s.push == nullptr) {
        s.push = newPushStream();
    }
    pushBegin(s);
    s.needStart = true;
    s.needDiscont = true;
    GST_INFO_OBJECT(self, "upstream pushes: the stream is read as it arrives, %" G_GSIZE_FORMAT " bytes held at most",
                    kPushBound);
    return gst_pad_start_task(s.srcpad, loop, self, nullptr);
}

gboolean srcActivateMode(GstPad *pad, GstObject *parent, GstPadMode, gboolean active) {
    State &s = *GST_WAV_PLUGIN_PARSE(parent)->state;
    if (active || !pushMode(s)) {
        return TRUE;
    }
    pushStop(s);
    return gst_pad_stop_task(pad);
}

void pauseTask(State &s, GstFlowReturn flow) {
    gst_pad_pause_task(taskPad(s));
    pushTaskPaused(s, flow);
}

}  // namespace wavgst
