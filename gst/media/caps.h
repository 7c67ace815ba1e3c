// The caps of the stream the plug-in reads.
#ifndef WAVGST_CAPS_H
#define WAVGST_CAPS_H

#include <gst/gst.h>

#include "element/state.h"

namespace wavgst {

// The caps for the track's coding, or null when the element has none.
GstCaps *capsFor(State &s);

}  // namespace wavgst

#endif
