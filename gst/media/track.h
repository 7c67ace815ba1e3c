// The track the plug-in reads: its coding and fields as the plug-in reports
// them, where its fmt chunk and its audio lie, and how its audio is timed
// (media/timing.h). Only media/ writes it.
#ifndef WAVGST_TRACK_H
#define WAVGST_TRACK_H

#include <gst/gst.h>

#include "host/host.h"
#include "plugin.h"

namespace wavgst {

constexpr guint64 kNsPerUs = 1000;

// How the audio is cut and timed (media/timing.h): in units of `unitBytes`
// bytes holding `unitSamples` samples each (a frame, an ADPCM block), or by
// the byte rate alone when `unitSamples` is 0. A `unitBytes` of 0: no rate
// is known, and times are the plug-in's.
struct Timing {
    guint32 unitBytes = 0;
    guint32 unitSamples = 0;
    guint64 dataLength = 0;  // bytes of the data chunk, as the plug-in bounded it
};

struct Track {
    guint64 durationUs = 0;
    guint32 decoderType = 0, decoderSubtype = 0, channels = 0, rate = 0, bits = 0, blockAlign = 0;
    guint32 bitRate = 0;
    bool rawPcm = false;
    // Where the fmt chunk the plug-in decoded starts (its id), and where
    // its data begins; 0 when unknown.
    guint64 fmtAt = 0, dataStart = 0;
    Timing timing;
    // AC-3 in IEC 61937 bursts of this period (media/sniff.h), else 0.
    guint32 burstBytes = 0;
    GstClockTime duration = GST_CLOCK_TIME_NONE;  // exact, when timed by bytes
};

// Where the fmt chunk and the audio lie, once creation has ended: the fmt
// chunk's id 4 bytes before its size field, the audio at `dataStart` (0
// when creation failed).
void locateTrack(Track &t, const wavplugin::FieldReads &header, guint64 dataStart);

// Asks the parser for the track's properties.
void readTrack(Track &t, const wavplugin::Plugin &plugin, WavParserHandle handle);

// The period of the IEC 61937 bursts the audio carries, 0 for none.
void setBurstBytes(Track &t, guint32 period);

inline GstClockTime durationNs(const Track &t) {
    return GST_CLOCK_TIME_IS_VALID(t.duration) ? t.duration : t.durationUs * kNsPerUs;
}

}  // namespace wavgst

#endif
