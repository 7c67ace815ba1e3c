// Seeks: from the source pad, or sent to the element before the stream
// started (stored, then applied once the header is read).
#ifndef WAVGST_SEEKS_H
#define WAVGST_SEEKS_H

#include "element/state.h"

namespace wavgst {

gboolean srcEvent(GstPad *pad, GstObject *parent, GstEvent *event);

// The element's send_event: a seek before the stream started is stored.
gboolean sendEvent(GstElement *element, GstEvent *event);

// Applies the stored seek, if any, to the stream just opened; called where
// the stream is read (the pull task, push mode's chain function).
void applyStoredSeek(GstWavPluginParse *self);

// Forgets the stored seek.
void dropStoredSeek(State &s);

}  // namespace wavgst

#endif
