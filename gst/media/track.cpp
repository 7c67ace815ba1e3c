/*
 * Fills a Track from two sources: the offsets of the plug-in's recorded header reads, and its
 * answers about track 0.
 */
#include "media/track.h"

namespace wavgst {

void locateTrack(Track &t, const wavplugin::FieldReads &header, guint64 dataStart) {
    const std::vector<wavplugin::FieldRead> &reads = header.all();
    // The second recorded read is taken as the fmt chunk's size field: at offset 16 it gives 12.
    // Fewer than two reads leave 0.
    t.fmtAt = reads.size() >= 2 && reads[1].offset >= 4 ? reads[1].offset - 4 : 0;
    t.dataStart = dataStart;
}

void readTrack(Track &t, const wavplugin::Plugin &plugin, WavParserHandle handle) {
    uint32_t media = 0;
    plugin.movieDuration(handle, &t.durationUs);
    plugin.trackType(handle, 0, &media, &t.decoderType, &t.decoderSubtype);
    plugin.channels(handle, 0, &t.channels);
    plugin.sampleRate(handle, 0, &t.rate);
    plugin.bitsPerSample(handle, 0, &t.bits);
    plugin.blockAlign(handle, 0, &t.blockAlign);
    plugin.bitRate(handle, 0, &t.bitRate);
    t.rawPcm = t.decoderType == WAV_DECODER_PCM;
}

void setBurstBytes(Track &t, guint32 period) { t.burstBytes = period; }

}  // namespace wavgst
