#include "element/bursts.h"

#include <string.h>

#include <algorithm>

#include "media/timing.h"
#include "le.h"

namespace wavgst {

namespace {

constexpr guint16 kPa = 0xF872, kPb = 0x4E1F;
constexpr guint kTypeAc3 = 1;
constexpr guint64 kPreambleBytes = 8;

// The bytes [from, from + n) of the data, from the carry and the piece
// after it (contiguous); false where the piece ends first.
bool bytesAt(const State &s, const GstMapInfo &piece, guint64 begin, guint64 from, guint64 n, guint8 *out) {
    if (from + n > begin + piece.size) {
        return false;
    }
    for (guint64 i = 0; i < n; ++i) {
        const guint64 off = from + i;
        out[i] = off < begin ? static_cast<guint8>(s.carry.bytes[off - s.carry.at]) : piece.data[off - begin];
    }
    return true;
}

}  // namespace

GstBuffer *burstFrames(State &s, GstBuffer *b, guint64 at, gsize size, bool &last) {
    const guint64 period = s.track.burstBytes;
    const Timing &t = s.track.timing;
    const guint64 whole = t.dataLength - t.dataLength % period;
    const guint64 stop = std::min<guint64>(s.out.toOffset, whole);
    const guint64 begin = at >= s.track.dataStart ? at - s.track.dataStart : 0;
    GstMapInfo piece;
    if (!gst_buffer_map(b, &piece, GST_MAP_READ)) {
        gst_buffer_unref(b);
        last = false;
        return nullptr;
    }
    piece.size = static_cast<gsize>(std::min<guint64>(piece.size, size));
    const guint64 end = std::min<guint64>(begin + piece.size, whole);
    last = end >= stop || begin + size >= t.dataLength;
    if (!s.carry.bytes.empty() && s.carry.at + s.carry.bytes.size() != begin) {
        s.carry.bytes.clear();  // a seek: the carried bytes are of another place
    }
    const guint64 from = s.carry.bytes.empty() ? begin : s.carry.at;
    guint64 q = std::max<guint64>((from + period - 1) / period * period, s.out.fromOffset);
    std::string frames;
    guint64 first = G_MAXUINT64, past = 0;
    std::string burst;
    for (; q < stop; q += period) {
        guint8 pre[kPreambleBytes];
        if (!bytesAt(s, piece, begin, q, kPreambleBytes, pre)) {
            break;
        }
        if (riff::le16(pre) != kPa || riff::le16(pre + 2) != kPb || (riff::le16(pre + 4) & 0x1F) != kTypeAc3) {
            continue;  // a null or pause burst, or none: no frame, its time passes
        }
        // Pd: the frame's length in bits, in whole 16-bit words.
        const guint64 bytes = std::min<guint64>((riff::le16(pre + 6) / 8 + 1) / 2 * 2, period - kPreambleBytes);
        burst.resize(bytes);
        if (!bytesAt(s, piece, begin, q + kPreambleBytes, bytes, reinterpret_cast<guint8 *>(&burst[0]))) {
            break;
        }
        for (size_t i = 0; i + 1 < burst.size(); i += 2) {
            std::swap(burst[i], burst[i + 1]);
        }
        frames += burst;
        first = std::min(first, q);
        past = q + period;
    }
    // The start of the burst the piece cut, for the next piece.
    std::string carry;
    if (q < stop && q < begin + piece.size) {
        for (guint64 off = std::max(q, from); off < begin + piece.size; ++off) {
            carry += static_cast<char>(off < begin ? s.carry.bytes[off - s.carry.at] : piece.data[off - begin]);
        }
        s.carry.at = std::max(q, from);
    }
    s.carry.bytes.swap(carry);
    gst_buffer_unmap(b, &piece);
    gst_buffer_unref(b);
    if (frames.empty()) {
        return nullptr;
    }
    GstBuffer *out = gst_buffer_new_memdup(frames.data(), frames.size());
    GST_BUFFER_PTS(out) = timeAt(s.track, first);
    GST_BUFFER_DURATION(out) = timeAt(s.track, past) - GST_BUFFER_PTS(out);
    GST_BUFFER_OFFSET(out) = s.track.dataStart + first;
    GST_BUFFER_OFFSET_END(out) = s.track.dataStart + past;
    return out;
}

}  // namespace wavgst
