// The source pad's events: seeks.
#ifndef WAVGST_EVENTS_H
#define WAVGST_EVENTS_H

#include "element/state.h"

namespace wavgst {

gboolean srcEvent(GstPad *pad, GstObject *parent, GstEvent *event);

}  // namespace wavgst

#endif
