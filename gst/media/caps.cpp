#include "media/caps.h"

#include <gst/audio/audio.h>
#include <gst/riff/riff.h>

#include <vector>

#include "le.h"

namespace wavgst {

namespace {

// More than any fmt chunk's extension needs (an MS ADPCM coefficient table
// is 32 bytes); a larger size field is not read whole.
constexpr guint32 kFmtCap = 4096;

// The first `n` of WAVE's speaker positions, as a GStreamer channel mask:
// WAVE's positions, bit by bit, are GStreamer's in the same order for the
// first eight, so the samples need no reordering.
guint64 waveOrderMask(guint n) {
    static const GstAudioChannelPosition kWave[] = {
        GST_AUDIO_CHANNEL_POSITION_FRONT_LEFT,  GST_AUDIO_CHANNEL_POSITION_FRONT_RIGHT,
        GST_AUDIO_CHANNEL_POSITION_FRONT_CENTER, GST_AUDIO_CHANNEL_POSITION_LFE1,
        GST_AUDIO_CHANNEL_POSITION_REAR_LEFT,   GST_AUDIO_CHANNEL_POSITION_REAR_RIGHT,
        GST_AUDIO_CHANNEL_POSITION_FRONT_LEFT_OF_CENTER, GST_AUDIO_CHANNEL_POSITION_FRONT_RIGHT_OF_CENTER,
    };
    guint64 mask = 0;
    for (guint i = 0; i < n && i < G_N_ELEMENTS(kWave); ++i) {
        mask |= G_GUINT64_CONSTANT(1) << kWave[i];
    }
    return mask;
}

// Raw audio downstream: no codec data (the extension is the header's, not
// the coding's), and a channel mask for every channel count. A header that
// gives no usable mask (a plain one, or an extensible one with 0 or with
// bits that do not match the channels) means WAVE's order.
void settleRaw(GstStructure *st, const gst_riff_strf_auds &strf, guint32 waveMask, bool hasMask) {
    gst_structure_remove_field(st, "codec_data");
    const guint channels = strf.channels;
    if (channels < 2) {
        return;
    }
    if (hasMask && waveMask != 0 && static_cast<guint>(__builtin_popcount(waveMask)) == channels) {
        return;  // the library's mask from the header's own
    }
    // More channels than WAVE's first eight positions: unpositioned.
    const guint64 mask = channels <= 8 ? waveOrderMask(channels) : 0;
    gst_structure_set(st, "channel-mask", GST_TYPE_BITMASK, mask, nullptr);
}

// Whether GStreamer's RIFF library can describe these fields without
// breaking a precondition of its own (it divides by the bits and the
// channels, and names the raw format it builds from the block alignment):
// empty when it can, else the field it cannot take, for the error.
std::string unfitField(const gst_riff_strf_auds &strf, guint16 coding, guint validBits) {
    if (strf.channels == 0 || strf.channels > 64) {
        return std::to_string(strf.channels) + " channels (1 to 64 can be played)";
    }
    if (strf.rate == 0) {
        return "rate 0";
    }
    switch (coding) {
    case GST_RIFF_WAVE_FORMAT_PCM:
    case GST_RIFF_WAVE_FORMAT_IEEE_FLOAT: {
        if (strf.blockalign == 0 || strf.blockalign % strf.channels != 0) {
            return "block align " + std::to_string(strf.blockalign) + " for " + std::to_string(strf.channels) + " channels";
        }
        const guint width = strf.blockalign * 8u / strf.channels;
        const guint depth = validBits != 0 ? validBits : strf.bits_per_sample;
        if (coding == GST_RIFF_WAVE_FORMAT_IEEE_FLOAT) {
            return width == 32 || width == 64 ? "" : "float samples of " + std::to_string(width) + " bits";
        }
        const bool known = depth != 0 && depth <= width &&
                           gst_audio_format_build_integer(width != 8, G_LITTLE_ENDIAN, static_cast<gint>(width),
                                                          static_cast<gint>(depth)) != GST_AUDIO_FORMAT_UNKNOWN;
        return known ? "" : std::to_string(depth) + " bits in samples of " + std::to_string(width);
    }
    case GST_RIFF_WAVE_FORMAT_ADPCM:
    case GST_RIFF_WAVE_FORMAT_DVI_ADPCM: {
        // A block must hold its header per channel (7 bytes for Microsoft's,
        // 4 for IMA's) and 2 bytes more: with less the library divides by
        // zero (measured against it channel count by channel count).
        const guint header = coding == GST_RIFF_WAVE_FORMAT_ADPCM ? 7 : 4;
        if (strf.bits_per_sample == 0) {
            return "0 bits per sample";
        }
        return strf.blockalign >= header * strf.channels + 2
                   ? ""
                   : "block align " + std::to_string(strf.blockalign) + " for " + std::to_string(strf.channels) +
                         " channels";
    }
    default:
        return "";
    }
}

// Raw caps from the fields alone, the channels in no speaker's position;
// the fields are describable (unfitField).
GstCaps *unpositionedRaw(const gst_riff_strf_auds &strf, guint validBits, std::string &codecName) {
    const guint width = strf.blockalign * 8u / strf.channels;
    const guint depth = validBits != 0 ? validBits : strf.bits_per_sample;
    const GstAudioFormat format = gst_audio_format_build_integer(width != 8, G_LITTLE_ENDIAN, static_cast<gint>(width),
                                                                 static_cast<gint>(depth));
    std::vector<GstAudioChannelPosition> none(strf.channels, GST_AUDIO_CHANNEL_POSITION_NONE);
    GstAudioInfo info;
    gst_audio_info_init(&info);
    gst_audio_info_set_format(&info, format, static_cast<gint>(strf.rate), strf.channels,
                              strf.channels > 1 ? none.data() : nullptr);
    codecName = "Uncompressed " + std::to_string(depth) + "-bit PCM audio";
    return gst_audio_info_to_caps(&info);
}

}  // namespace

Coding codingFor(GstElement *element, riff::Reader &source, guint64 fmtAt, bool readAsPcm) {
    // The library logs to a category of its own, made here (as wavparse's
    // plugin init does) by the first element that uses it.
    static const bool riffReady = (gst_riff_init(), true);
    (void)riffReady;
    Coding c;
    guint8 head[8];
    if (source.readAt(fmtAt, head, sizeof head) != 8 || memcmp(head, "fmt ", 4) != 0) {
        GST_WARNING_OBJECT(element, "no fmt chunk at %" G_GUINT64_FORMAT, fmtAt);
        return c;
    }
    const guint32 size = std::min(riff::le32(head + 4), kFmtCap);
    std::vector<guint8> fmt(size);
    const int64_t got = source.readAt(fmtAt + 8, fmt.data(), size);
    if (got < 16) {
        GST_WARNING_OBJECT(element, "the fmt chunk at %" G_GUINT64_FORMAT " holds %" G_GINT64_FORMAT " bytes",
                           fmtAt, got);
        if (got >= 2) {
            c.tag = riff::le16(fmt.data());
        }
        return c;
    }
    fmt.resize(static_cast<size_t>(got));
    c.tag = riff::le16(fmt.data());
    gst_riff_strf_auds *strf = nullptr;
    GstBuffer *extra = nullptr;
    if (!gst_riff_parse_strf_auds(element, gst_buffer_new_memdup(fmt.data(), fmt.size()), &strf, &extra)) {
        return c;
    }
    guint32 waveMask = 0;
    bool hasMask = false;
    guint validBits = 0;
    if (c.tag == GST_RIFF_WAVE_FORMAT_EXTENSIBLE && extra != nullptr && gst_buffer_get_size(extra) >= 8) {
        guint8 ext[8];
        gst_buffer_extract(extra, 0, ext, sizeof ext);
        validBits = riff::le16(ext);
        waveMask = riff::le32(ext + 2);
        hasMask = true;
        c.subFormat = riff::le16(ext + 6);
        // A mask that does not name one of WAVE's 18 positions for each
        // channel would break a precondition of GStreamer's channel
        // positions: the library is given none, and the channels take
        // WAVE's order (settleRaw).
        if (static_cast<guint>(__builtin_popcount(waveMask)) != strf->channels || (waveMask >> 18) != 0) {
            const guint8 none[4] = {0, 0, 0, 0};
            extra = gst_buffer_make_writable(extra);
            gst_buffer_fill(extra, 2, none, sizeof none);
            waveMask = 0;
        }
    }
    gchar *name = nullptr;
    gint reorder[18];
    const guint16 coding = c.tag == GST_RIFF_WAVE_FORMAT_EXTENSIBLE && c.subFormat != 0 ? c.subFormat : c.tag;
    c.unfit = unfitField(*strf, coding, validBits);
    if (c.unfit.empty()) {
        c.caps = gst_riff_create_audio_caps(strf->format, nullptr, strf, extra, nullptr, &name, reorder);
    } else {
        GST_WARNING_OBJECT(element, "%u channels, %u Hz, %u bits in blocks of %u: not a stream GStreamer can describe",
                           strf->channels, strf->rate, strf->bits_per_sample, strf->blockalign);
    }
    if (c.caps == nullptr && c.unfit.empty() && readAsPcm && coding == GST_RIFF_WAVE_FORMAT_PCM) {
        GST_INFO_OBJECT(element, "%s: no caps from GStreamer's RIFF library; raw audio, channels unpositioned",
                        describeTag(c).c_str());
        c.caps = unpositionedRaw(*strf, validBits, c.codecName);
        GST_DEBUG_OBJECT(element, "caps %" GST_PTR_FORMAT, static_cast<void *>(c.caps));
    } else if (c.caps != nullptr) {
        GstStructure *st = gst_caps_get_structure(c.caps, 0);
        if (gst_structure_has_name(st, "audio/x-raw")) {
            settleRaw(st, *strf, waveMask, hasMask);
            for (guint i = 0; i < strf->channels && i < G_N_ELEMENTS(reorder); ++i) {
                if (hasMask && reorder[i] >= 0 && reorder[i] != static_cast<gint>(i)) {
                    // wavparse hands these out unordered too; rare (top speakers).
                    GST_DEBUG_OBJECT(element, "channel %u belongs at %d: not reordered", i, reorder[i]);
                }
            }
        }
        c.codecName = name != nullptr ? name : "";
        GST_DEBUG_OBJECT(element, "caps %" GST_PTR_FORMAT, static_cast<void *>(c.caps));
    }
    g_free(name);
    g_free(strf);
    if (extra != nullptr) {
        gst_buffer_unref(extra);
    }
    return c;
}

GstCaps *unknownCaps(const Coding &c) {
    const bool extensible = c.tag == GST_RIFF_WAVE_FORMAT_EXTENSIBLE && c.subFormat != 0;
    return gst_caps_new_simple("audio/x-wav-unknown", "codec_id", G_TYPE_INT,
                               static_cast<gint>(extensible ? c.subFormat : c.tag), nullptr);
}

GstCaps *sourceTemplateCaps() {
    GstCaps *caps = gst_riff_create_audio_template_caps();
    gst_caps_append(caps, gst_caps_new_empty_simple("audio/x-wav-unknown"));
    return caps;
}

std::string describeTag(const Coding &c) {
    const bool extensible = c.tag == GST_RIFF_WAVE_FORMAT_EXTENSIBLE && c.subFormat != 0;
    gchar *text = extensible ? g_strdup_printf("format tag 0x%04x, sub-format 0x%04x", c.tag, c.subFormat)
                             : g_strdup_printf("format tag 0x%04x", c.tag);
    std::string s = text;
    g_free(text);
    const std::string name = riff::formatTagName(extensible ? c.subFormat : c.tag);
    return s + " (" + (name.empty() ? "unregistered here" : name) + ")";
}

}  // namespace wavgst
