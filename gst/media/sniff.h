// Compressed audio in a stream marked PCM: DTS as a DTS CD carries it (14-
// or 16-bit words of either byte order in 16-bit stereo PCM), or in IEC
// 61937 bursts, found in the first audio as wavparse finds it.
#ifndef WAVGST_SNIFF_H
#define WAVGST_SNIFF_H

#include <gst/gst.h>

#include "chunk_walk.h"

namespace wavgst {

// Whether `caps` are what DTS hides in: 16-bit stereo raw audio.
bool mayHideCompressed(const GstCaps *caps);

// The caps of the DTS the audio at `dataStart` holds ("audio/x-dts, rate,
// channels, depth, endianness, framed=false", as GStreamer's typefinder
// names a DTS CD's; IEC 61937 bursts as 16-bit little-endian words), or
// null when it holds none. Owned by the caller.
GstCaps *sniffDts(GstElement *element, riff::Reader &source, guint64 dataStart);

}  // namespace wavgst

#endif
