// The element's clock of the audio: times come from the byte offsets of the
// pieces in the data chunk and the stream's rate, exact to the sample, so
// they neither drift nor depend on the plug-in's whole microseconds.
#ifndef WAVGST_TIMING_H
#define WAVGST_TIMING_H

#include "chunk_walk.h"
#include "host/host.h"
#include "media/track.h"

namespace wavgst {

// Sets the timing of the track just created (its caps known): the data's
// bounds, the unit the audio is cut in, the exact duration. The header
// fields it needs are read through `source`, where the host's field reads
// found them.
void startTiming(Track &track, Host &h, riff::Reader &source, const GstCaps *caps);

// The size of a piece, `pieceSize` at most: no larger than the audio, so a
// grant of gigabytes is not allocated for every piece of a short file.
guint fitPiece(const Track &track, guint pieceSize);

// The most bytes of audio a buffer sent holds: 250 ms in whole units (a
// frame, an ADPCM block, a block of a coding of its own framing), or one
// unit where a unit lasts longer; 0 where no rate is known.
guint64 partBytes(const Track &track);

// Fits the piece (the grant, in whole blocks) to parts of at most `part`
// bytes (partBytes): the piece becomes whole parts where they fill it to
// within an eighth, and no less than the plug-in's smallest read; else it is
// cut in equal parts, `part` made their size. `part` 0 where the piece is no
// longer than a part.
void fitParts(const Track &track, guint &pieceSize, guint64 &part);

// Whether times come from byte offsets; else from the plug-in.
inline bool timedByBytes(const Track &track) { return track.timing.unitBytes > 0; }

// The time at a byte offset into the data; NONE when not timed by bytes.
GstClockTime timeAt(const Track &track, guint64 dataOffset);

// The byte offset into the data of the first whole unit that starts at or
// after `time` (`up`), or at or before it; bounded by the data's length.
guint64 offsetAt(const Track &track, GstClockTime time, bool up);

// The byte offset into the data of the unit (frame, block) that holds the
// audio at `time`: the byte playing then, in whole units, as wavparse counts
// it; for a coding of its own framing, that byte. Bounded by the data.
guint64 keyUnitAt(const Track &track, GstClockTime time);

// TIME, BYTES (of the data) and DEFAULT (samples) into one another.
bool convert(const Track &track, GstFormat from, gint64 value, GstFormat to, gint64 *out);

}  // namespace wavgst

#endif
