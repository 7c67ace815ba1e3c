#include "media/timing.h"

#include <algorithm>

namespace wavgst {

namespace {

// What a part is made of whole: a frame, an ADPCM block, a burst; for a
// coding of its own framing its block, as its pieces are (a decoder of
// GSM's blocks takes no part of one).
guint64 partUnit(const Track &track) {
    const Timing &t = track.timing;
    return t.unitSamples == 0 ? std::max<guint32>(track.blockAlign, 1) : t.unitBytes;
}

}  // namespace

guint fitPiece(const Track &track, guint pieceSize) {
    if (!timedByBytes(track)) {
        return pieceSize;
    }
    const guint align = std::max<guint>(track.blockAlign, 1);
    const guint64 need = std::max<guint64>(track.timing.dataLength, WAV_SAMPLE_READ_SIZE);
    const guint64 fit = (need + align - 1) / align * align;
    return fit < pieceSize ? static_cast<guint>(fit) : pieceSize;
}

guint64 partBytes(const Track &track) {
    // Short enough for a non-flushing seek, a step in buffers and the
    // position to move on in a quarter of a second at any rate (a 64 KiB
    // piece of 8 kHz 16-bit mono lasts 4 s); as long as the pieces into a
    // sink that plays in real time.
    constexpr GstClockTime kPartTime = 250 * GST_MSECOND;
    const Timing &t = track.timing;
    if (!timedByBytes(track)) {
        return 0;
    }
    const guint64 unit = partUnit(track);
    const guint64 units = t.unitSamples == 0 ? gst_util_uint64_scale(kPartTime, track.bitRate, 8 * GST_SECOND) / unit
                                             : gst_util_uint64_scale(kPartTime, track.rate, GST_SECOND * t.unitSamples);
    return std::max<guint64>(units, 1) * unit;
}

void fitParts(const Track &track, guint &pieceSize, guint64 &part) {
    if (part == 0 || part >= pieceSize) {
        part = 0;  // a piece goes whole
        return;
    }
    // Whole parts of the most where they fill the grant to within an eighth
    // (the plug-in then reads hardly more often: 8 kHz mono, 16 parts of
    // 4 000 bytes in 64 000); else the grant is cut in equal parts (44.1 kHz
    // stereo: two of 32 768 bytes, where whole parts would be one of 44 100,
    // a read and a send for every part, which costs more than a second send).
    const guint whole = static_cast<guint>(pieceSize / part * part);
    if (whole >= WAV_SAMPLE_READ_SIZE && whole >= pieceSize - pieceSize / 8) {
        pieceSize = whole;
        return;
    }
    const guint64 unit = partUnit(track);
    const guint64 parts = (pieceSize + part - 1) / part;
    part = ((pieceSize + parts - 1) / parts + unit - 1) / unit * unit;
}

GstClockTime timeAt(const Track &track, guint64 dataOffset) {
    const Timing &t = track.timing;
    if (t.unitBytes == 0) {
        return GST_CLOCK_TIME_NONE;
    }
    if (t.unitSamples == 0) {
        return gst_util_uint64_scale(dataOffset, 8 * GST_SECOND, track.bitRate);
    }
    return gst_util_uint64_scale(dataOffset / t.unitBytes * t.unitSamples, GST_SECOND, track.rate);
}

guint64 offsetAt(const Track &track, GstClockTime time, bool up) {
    const Timing &t = track.timing;
    const guint64 whole = t.dataLength - t.dataLength % t.unitBytes;
    if (t.unitSamples == 0) {
        const guint64 offset = up ? gst_util_uint64_scale_ceil(time, track.bitRate, 8 * GST_SECOND)
                                  : gst_util_uint64_scale(time, track.bitRate, 8 * GST_SECOND);
        return std::min(offset, whole);
    }
    const guint64 perUnit = GST_SECOND * t.unitSamples;
    const guint64 units = up ? gst_util_uint64_scale_ceil(time, track.rate, perUnit)
                             : gst_util_uint64_scale(time, track.rate, perUnit);
    return units >= whole / t.unitBytes ? whole : units * t.unitBytes;
}

guint64 keyUnitAt(const Track &track, GstClockTime time) {
    const Timing &t = track.timing;
    if (t.unitSamples == 0) {
        return offsetAt(track, time, true);
    }
    const guint64 whole = t.dataLength - t.dataLength % t.unitBytes;
    const guint64 byte = gst_util_uint64_scale_ceil(time, static_cast<guint64>(track.rate) * t.unitBytes,
                                                    GST_SECOND * t.unitSamples);
    return std::min(byte - byte % t.unitBytes, whole);
}

bool convert(const Track &track, GstFormat from, gint64 value, GstFormat to, gint64 *out) {
    if (from == to || value == -1) {
        *out = value;
        return true;
    }
    if (!timedByBytes(track) || value < 0) {
        return false;
    }
    const Timing &t = track.timing;
    const guint64 v = static_cast<guint64>(value);
    if (t.unitSamples == 0) {
        // No samples to count: bytes and time by the byte rate alone.
        if (from == GST_FORMAT_BYTES && to == GST_FORMAT_TIME) {
            *out = static_cast<gint64>(gst_util_uint64_scale_round(v, 8 * GST_SECOND, track.bitRate));
        } else if (from == GST_FORMAT_TIME && to == GST_FORMAT_BYTES) {
            *out = static_cast<gint64>(gst_util_uint64_scale(v, track.bitRate, 8 * GST_SECOND));
        } else {
            return false;
        }
        return true;
    }
    if (from == GST_FORMAT_BYTES && to == GST_FORMAT_TIME && v % t.unitBytes != 0) {
        // A count inside a unit: the time it lasts at the exact byte rate,
        // to the nearest nanosecond, as wavparse gives it. Whole units are
        // timed as their buffers are, below.
        *out = static_cast<gint64>(gst_util_uint64_scale_round(v, GST_SECOND * t.unitSamples,
                                                               static_cast<guint64>(track.rate) * t.unitBytes));
        return true;
    }
    // Through the count of samples: whole units of bytes, exact times.
    guint64 samples;
    switch (from) {
    case GST_FORMAT_TIME:
        samples = gst_util_uint64_scale(v, track.rate, GST_SECOND);
        break;
    case GST_FORMAT_BYTES:
        samples = v / t.unitBytes * t.unitSamples;
        break;
    case GST_FORMAT_DEFAULT:
        samples = v;
        break;
    default:
        return false;
    }
    switch (to) {
    case GST_FORMAT_TIME:
        *out = static_cast<gint64>(gst_util_uint64_scale(samples, GST_SECOND, track.rate));
        return true;
    case GST_FORMAT_BYTES:
        *out = static_cast<gint64>(samples / t.unitSamples * t.unitBytes);
        return true;
    case GST_FORMAT_DEFAULT:
        *out = static_cast<gint64>(samples);
        return true;
    default:
        return false;
    }
}

}  // namespace wavgst
