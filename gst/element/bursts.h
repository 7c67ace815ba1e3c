// AC-3 carried in IEC 61937 bursts in a stream marked PCM: each burst's
// frame, its 16-bit words swapped back into AC-3's byte order, gathered
// from the plug-in's pieces (a burst a piece cuts is carried into the
// next) and handed out timed by the burst, which ac3parse takes.
#ifndef WAVGST_BURSTS_H
#define WAVGST_BURSTS_H

#include "element/state.h"

namespace wavgst {

// The frames of the whole bursts in the piece `b` (at file offset `at`, of
// `size` bytes) within the segment, as one buffer timed from its first
// burst; null when it completes none. `last`: the piece reaches the
// segment's end. Takes `b`.
GstBuffer *burstFrames(State &s, GstBuffer *b, guint64 at, gsize size, bool &last);

}  // namespace wavgst

#endif
