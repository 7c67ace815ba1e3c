#include "media/caps.h"

#include <gst/audio/audio.h>

namespace wavgst {

namespace {

// WAVE's channel mask bits, in order, as GStreamer positions.
const GstAudioChannelPosition kWavePositions[] = {
    GST_AUDIO_CHANNEL_POSITION_FRONT_LEFT,       GST_AUDIO_CHANNEL_POSITION_FRONT_RIGHT,
    GST_AUDIO_CHANNEL_POSITION_FRONT_CENTER,     GST_AUDIO_CHANNEL_POSITION_LFE1,
    GST_AUDIO_CHANNEL_POSITION_REAR_LEFT,        GST_AUDIO_CHANNEL_POSITION_REAR_RIGHT,
    GST_AUDIO_CHANNEL_POSITION_FRONT_LEFT_OF_CENTER, GST_AUDIO_CHANNEL_POSITION_FRONT_RIGHT_OF_CENTER,
    GST_AUDIO_CHANNEL_POSITION_REAR_CENTER,      GST_AUDIO_CHANNEL_POSITION_SIDE_LEFT,
    GST_AUDIO_CHANNEL_POSITION_SIDE_RIGHT,       GST_AUDIO_CHANNEL_POSITION_TOP_CENTER,
    GST_AUDIO_CHANNEL_POSITION_TOP_FRONT_LEFT,   GST_AUDIO_CHANNEL_POSITION_TOP_FRONT_CENTER,
    GST_AUDIO_CHANNEL_POSITION_TOP_FRONT_RIGHT,  GST_AUDIO_CHANNEL_POSITION_TOP_REAR_LEFT,
    GST_AUDIO_CHANNEL_POSITION_TOP_REAR_CENTER,  GST_AUDIO_CHANNEL_POSITION_TOP_REAR_RIGHT,
};

// The GStreamer channel mask: from the extensible header's mask when it
// names exactly the channels there are, else the usual layout for the count.
guint64 channelMask(State &s) {
    uint8_t *data = nullptr;
    uint32_t size = 0;
    if (s.plugin.codecData(s.handle, 0, &data, &size) == WAV_OK && data != nullptr && size == 4) {
        const guint32 wave = data[0] | data[1] << 8 | data[2] << 16 | static_cast<guint32>(data[3]) << 24;
        guint64 mask = 0;
        guint named = 0;
        for (guint bit = 0; bit < G_N_ELEMENTS(kWavePositions); ++bit) {
            if ((wave & (1u << bit)) != 0) {
                mask |= G_GUINT64_CONSTANT(1) << kWavePositions[bit];
                ++named;
            }
        }
        if (named == s.channels) {
            return mask;
        }
    }
    return gst_audio_channel_get_fallback_mask(static_cast<gint>(s.channels));
}

}  // namespace

GstCaps *capsFor(State &s) {
    const gint rate = static_cast<gint>(s.rate), channels = static_cast<gint>(s.channels);
    switch (s.decoderType) {
    case WAV_DECODER_PCM: {
        static const char *const formats[] = {"U8", "S16LE", "S24LE", "S32LE"};
        if (s.decoderSubtype < 1 || s.decoderSubtype > 4) {
            return nullptr;
        }
        GstCaps *caps = gst_caps_new_simple("audio/x-raw", "format", G_TYPE_STRING, formats[s.decoderSubtype - 1],
                                            "layout", G_TYPE_STRING, "interleaved", "rate", G_TYPE_INT, rate,
                                            "channels", G_TYPE_INT, channels, nullptr);
        if (channels > 1) {
            gst_caps_set_simple(caps, "channel-mask", GST_TYPE_BITMASK, channelMask(s), nullptr);
        }
        return caps;
    }
    case WAV_DECODER_ALAW:
    case WAV_DECODER_MULAW:
        return gst_caps_new_simple(s.decoderType == WAV_DECODER_ALAW ? "audio/x-alaw" : "audio/x-mulaw", "rate",
                                   G_TYPE_INT, rate, "channels", G_TYPE_INT, channels, nullptr);
    case WAV_DECODER_ADPCM:
        return gst_caps_new_simple("audio/x-adpcm", "layout", G_TYPE_STRING,
                                   s.decoderSubtype == WAV_ADPCM_IMA ? "dvi" : "microsoft", "block_align",
                                   G_TYPE_INT, static_cast<gint>(s.blockAlign), "rate", G_TYPE_INT, rate,
                                   "channels", G_TYPE_INT, channels, nullptr);
    case WAV_DECODER_MPEG:
        return gst_caps_new_simple("audio/mpeg", "mpegversion", G_TYPE_INT, 1, "parsed", G_TYPE_BOOLEAN, FALSE,
                                   "rate", G_TYPE_INT, rate, "channels", G_TYPE_INT, channels, nullptr);
    default:
        return nullptr;
    }
}

}  // namespace wavgst
