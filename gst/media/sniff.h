// Compressed audio in a stream marked PCM: DTS as a DTS CD carries it (14-
// or 16-bit words of either byte order in 16-bit stereo PCM), DTS or AC-3
// in IEC 61937 bursts, found in the first audio as wavparse finds DTS.
#ifndef WAVGST_SNIFF_H
#define WAVGST_SNIFF_H

#include <gst/gst.h>

#include "chunk_walk.h"

namespace wavgst {

// Whether `caps` are what DTS hides in: 16-bit stereo raw audio.
bool mayHideCompressed(const GstCaps *caps);

struct Sniffed {
    GstCaps *caps = nullptr;  // owned by the caller; null: the audio is PCM
    guint32 burstBytes = 0;   // AC-3 in IEC 61937 bursts of this period, from the data's start
};

// What the audio at `dataStart` holds: DTS ("audio/x-dts, rate, channels,
// depth, endianness, framed=false", as GStreamer's typefinder names a DTS
// CD's; IEC 61937 bursts as 16-bit little-endian words, which dcaparse
// takes as they are), or AC-3 in IEC 61937 bursts ("audio/x-ac3": the
// element hands out the bursts' frames, element/bursts.h).
Sniffed sniffCompressed(GstElement *element, riff::Reader &source, guint64 dataStart);

}  // namespace wavgst

#endif
