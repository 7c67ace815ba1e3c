/*
 * Chooses at activation between pulling the stream, in a task on the sink pad, and having upstream
 * push it. In push mode a PushMode object drives the parser through the table of plain functions
 * below, each of which finds the element's State again from the GstElement it is given. That
 * object is replaced and destroyed under the sink pad's stream lock, and while it exists it gets
 * upstream's EOS, flush and segment events.
 */
#include "element/sink_pad.h"

#include "element/downstream.h"
#include "element/pieces.h"
#include "element/stream.h"
#include "host/pull_file.h"
#include "push/push_mode.h"

namespace wavgst {

namespace {

GstWavPluginParse *selfOf(GstElement *element) { return reinterpret_cast<GstWavPluginParse *>(element); }

// What push mode asks of the element.
WavResult createOnPushStack(GstElement *element) { return createParser(*selfOf(element)->state); }

// Takes the result of createOnPushStack, so creation must have finished; only a successful
// announcement reaches streamOpened, where a stored seek is applied.
bool openedInPushMode(GstElement *element, WavResult r) {
    GstWavPluginParse *self = selfOf(element);
    if (!announceParser(self, r)) {
        openFailed(self);
        return false;
    }
    streamOpened(self);
    return true;
}

bool restToGoInPushMode(GstElement *element) { return restToGo(*selfOf(element)->state); }

bool nextPieceInPushMode(GstElement *element, GstClockTime &sent) {
    GstWavPluginParse *self = selfOf(element);
    const State &s = *self->state;
    // The audio sent is measured as the segment position's advance: from 2 s to 2.25 s gives 250
    // ms. If the position stays or moves back the answer is 0, since the unsigned subtraction
    // would wrap.
    const GstClockTime from = s.out.segment.position;
    const bool more = nextPiece(self);
    sent = s.out.segment.position > from ? s.out.segment.position - from : 0;
    return more;
}

void seekRefused(GstElement *element) {
    State &s = *selfOf(element)->state;
    GST_ELEMENT_ERROR(element, RESOURCE, SEEK, ("Could not seek in the stream."),
                      ("upstream refused a seek to byte %" G_GUINT64_FORMAT, s.host.pos));
    stopStream(s, GST_FLOW_ERROR);
    gst_pad_push_event(s.srcpad, gst_event_new_eos());
}

void flushedInPushMode(GstElement *element, bool ours) {
    State &s = *selfOf(element)->state;
    // What is left of a cut piece predates the flush, so it goes whoever flushed.
    dropRest(s);
    if (!ours) {
        flushedDownstream(s);
    }
}

guint64 partBytesOf(GstElement *element) { return selfOf(element)->state->partBytes; }

// Entries are matched by position, so their order must follow PushCalls.
constexpr PushCalls kPushCalls{createOnPushStack, openedInPushMode, restToGoInPushMode, nextPieceInPushMode,
                               seekRefused,       flushedInPushMode, partBytesOf};

gboolean activatePush(GstWavPluginParse *self, gboolean active) {
    State &s = *self->state;
    if (!active) {
        // Once upstream's thread has left the chain function, no one else
        // enters it: a creation that waits is ended here.
        GST_PAD_STREAM_LOCK(s.sinkpad);
        delete s.push;
        s.push = nullptr;
        GST_PAD_STREAM_UNLOCK(s.sinkpad);
        return TRUE;
    }
    GST_PAD_STREAM_LOCK(s.sinkpad);
    // A second activation without a deactivation between replaces the old object; deleting null
    // does nothing.
    delete s.push;
    s.push = new PushMode(GST_ELEMENT(self), s.host, s.track, s.srcpad, kPushCalls);
    GST_PAD_STREAM_UNLOCK(s.sinkpad);
    streamBegins(self);
    GST_INFO_OBJECT(self, "upstream pushes: the stream is read as it arrives, on its thread");
    return TRUE;
}

gboolean sinkActivate(GstPad *pad, GstObject *) {
    GstQuery *query = gst_query_new_scheduling();
    gboolean pullable = FALSE;
    if (gst_pad_peer_query(pad, query)) {
        // Pull mode is taken only if upstream can also seek; a failed query leaves `pullable`
        // FALSE, hence push mode.
        pullable = gst_query_has_scheduling_mode_with_flags(query, GST_PAD_MODE_PULL, GST_SCHEDULING_FLAG_SEEKABLE);
    }
    gst_query_unref(query);
    // A pipe or a network source: the stream is read as upstream pushes it.
    return gst_pad_activate_mode(pad, pullable ? GST_PAD_MODE_PULL : GST_PAD_MODE_PUSH, TRUE);
}

gboolean sinkActivateMode(GstPad *pad, GstObject *parent, GstPadMode mode, gboolean active) {
    GstWavPluginParse *self = GST_WAV_PLUGIN_PARSE(parent);
    if (mode == GST_PAD_MODE_PUSH) {
        return activatePush(self, active);
    }
    if (mode != GST_PAD_MODE_PULL) {
        return FALSE;
    }
    if (active) {
        State &s = *self->state;
        // Both calls precede the task's start, because loop may run on its own thread at once.
        pullBegin(s.host);
        streamBegins(self);
        return gst_pad_start_task(pad, loop, parent, nullptr);
    }
    return gst_pad_stop_task(pad);
}

// Upstream's events end here: the element makes its own stream-start, caps
// and segments downstream, and its own EOS.
gboolean sinkEvent(GstPad *pad, GstObject *parent, GstEvent *event) {
    GstWavPluginParse *self = GST_WAV_PLUGIN_PARSE(parent);
    State &s = *self->state;
    switch (GST_EVENT_TYPE(event)) {
    case GST_EVENT_EOS:
    case GST_EVENT_FLUSH_START:
    case GST_EVENT_FLUSH_STOP:
    case GST_EVENT_SEGMENT:
        if (s.push != nullptr) {
            // Returning here skips the unref below: the event's reference passes to PushMode. In
            // pull mode the event is dropped instead.
            return s.push->event(event);
        }
        break;
    case GST_EVENT_STREAM_START: {
        guint group = 0;
        const bool named = gst_event_parse_group_id(event, &group);
        upstreamStarted(self, group, named);
        break;
    }
    case GST_EVENT_CAPS:
    case GST_EVENT_TAG:
    case GST_EVENT_GAP:
    case GST_EVENT_SEGMENT_DONE:
        break;
    default:
        // An event that holdUntilStart keeps must not be forwarded as well, so the default handler
        // runs only when it returns false.
        return holdUntilStart(self, event) || gst_pad_event_default(pad, parent, event);
    }
    gst_event_unref(event);
    return TRUE;
}

}  // namespace

void setSinkPadFunctions(GstPad *sinkpad) {
    gst_pad_set_activate_function(sinkpad, sinkActivate);
    gst_pad_set_activatemode_function(sinkpad, sinkActivateMode);
    gst_pad_set_event_function(sinkpad, sinkEvent);
}

}  // namespace wavgst
