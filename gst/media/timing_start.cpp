// The timing of a track just created, from the header fields the plug-in
// read (media/timing.h's startTiming); the clock's arithmetic itself is in
// media/timing.cpp, which reads nothing.
#include <string.h>

#include <algorithm>

#include "host/pull_file.h"
#include "host/view.h"
#include "le.h"
#include "media/timing.h"

namespace wavgst {

namespace {

constexpr guint16 kTagAdpcmMs = 2, kTagAdpcmIma = 17, kTagExtensible = 0xFFFE;

// The data chunk's length as the plug-in bounded it: its size field (the
// last header field it read, just after "data"), cut at the stream's end.
bool readDataLength(const Track &track, Host &h, riff::Reader &source, guint64 &length) {
    guint8 b[8];
    const std::vector<wavplugin::FieldRead> &reads = h.header.all();
    if (reads.size() < 3 || reads.back().offset < 4 || track.dataStart == 0 ||
        source.readAt(reads.back().offset - 4, b, sizeof b) != sizeof b || memcmp(b, "data", 4) != 0) {
        return false;
    }
    length = riff::le32(b + 4);
    if (windowedLength(h, length)) {
        return true;
    }
    // Bounded as the plug-in bounds it, by the size upstream knows now
    // (it may have learnt it since the plug-in asked).
    const guint64 size = pluginStreamSize(h);
    const guint64 rest = size > track.dataStart ? size - track.dataStart : 0;
    // With ignore-length, what the plug-in was told (host/pull_file.h).
    length = h.ignoreLength ? rest : std::min<guint64>(length, rest);
    return true;
}

// The samples in each ADPCM block, from the fmt chunk the plug-in decoded:
// the word after the extension size, for the direct and extensible forms.
guint32 samplesPerBlock(const Track &track, riff::Reader &source) {
    guint8 b[20];
    if (track.fmtAt == 0 || source.readAt(track.fmtAt + 8, b, sizeof b) != sizeof b) {
        return 0;
    }
    const guint16 tag = riff::le16(b);
    if (tag != kTagAdpcmMs && tag != kTagAdpcmIma && tag != kTagExtensible) {
        return 0;
    }
    return riff::le16(b + 18);
}

}  // namespace

void startTiming(Track &track, Host &h, riff::Reader &source, const GstCaps *caps) {
    Timing &t = track.timing;
    t = Timing{};
    track.duration = GST_CLOCK_TIME_NONE;
    guint64 length = 0;
    if (track.rate == 0 || !readDataLength(track, h, source, length)) {
        return;
    }
    const gchar *media = caps != nullptr ? gst_structure_get_name(gst_caps_get_structure(caps, 0)) : "";
    const bool frames = strcmp(media, "audio/x-raw") == 0 || strcmp(media, "audio/x-alaw") == 0 ||
                        strcmp(media, "audio/x-mulaw") == 0;
    if (track.burstBytes > 0 && track.blockAlign > 0) {
        // A burst a unit: its frame is handed out whole, timed by its frames.
        t.unitBytes = track.burstBytes;
        t.unitSamples = track.burstBytes / track.blockAlign;
    } else if (frames && track.blockAlign > 0) {
        t.unitBytes = track.blockAlign;
        t.unitSamples = 1;
    } else if (track.decoderType == WAV_DECODER_ADPCM && track.blockAlign > 0) {
        t.unitSamples = samplesPerBlock(track, source);
        t.unitBytes = t.unitSamples > 0 ? track.blockAlign : 0;
    } else if (track.bitRate > 0) {
        // A coding of its own framing: times from the byte rate, pieces
        // cut anywhere (the decoder finds its frames).
        t.unitBytes = 1;
    }
    if (t.unitBytes == 0) {
        return;
    }
    t.dataLength = length;
    track.duration = timeAt(track, length - length % t.unitBytes);
}

}  // namespace wavgst
