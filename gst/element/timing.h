// The element's clock of the audio: times come from the byte offsets of the
// pieces in the data chunk and the stream's rate, exact to the sample, so
// they neither drift nor depend on the plug-in's whole microseconds.
#ifndef WAVGST_TIMING_H
#define WAVGST_TIMING_H

#include "chunk_walk.h"
#include "element/state.h"

namespace wavgst {

// Sets the timing of the stream just created (its caps known): the data's
// bounds, the unit the audio is cut in, the exact duration; no clipping yet.
// The header fields it needs are read through `source`.
void startTiming(State &s, riff::Reader &source, const GstCaps *caps);

// Whether times come from byte offsets; else from the plug-in.
inline bool timedByBytes(const State &s) { return s.timing.unitBytes > 0; }

// The time at a byte offset into the data; NONE when not timed by bytes.
GstClockTime timeAt(const State &s, guint64 dataOffset);

// The byte offset into the data of the first whole unit that starts at or
// after `t` (`up`), or at or before it; bounded by the data's length.
guint64 offsetAt(const State &s, GstClockTime t, bool up);

// TIME, BYTES (of the data) and DEFAULT (samples) into one another.
bool convert(const State &s, GstFormat from, gint64 value, GstFormat to, gint64 *out);

}  // namespace wavgst

#endif
