#include "element/stream.h"

#include "element/push.h"
#include "element/timing.h"
#include "host/lent_buffer.h"
#include "host/pull_file.h"
#include "media/caps.h"
#include "media/pull_reader.h"
#include "media/sniff.h"
#include "media/tags.h"
#include "media/toc.h"

namespace wavgst {

void closeParser(State &s) {
    s.opened = false;
    dropLent(s);
    if (s.handle != nullptr) {
        s.plugin.destroy(s.handle);
        s.handle = nullptr;
    }
    dropAhead(s);
}

bool openParser(GstWavPluginParse *self) {
    State &s = *self->state;
    s.pullFlow = GST_FLOW_OK;
    s.header = HeaderReads{};
    s.lastRead.clear();
    s.afterTell = false;
    s.creating = true;
    const WavResult r = s.plugin.create(0, &s.files, &s.memory, &s.buffers, &s, &s.handle);
    s.creating = false;
    // The fmt chunk's id lies 4 bytes before its size field, and the audio
    // begins where creation left the stream.
    s.fmtAt = s.header.count >= 2 && s.header.second >= 4 ? s.header.second - 4 : 0;
    s.dataStart = r == WAV_OK ? s.pos : 0;
    if (r != WAV_OK) {
        s.handle = nullptr;
        if (s.pullFlow != GST_FLOW_OK && s.pullFlow != GST_FLOW_EOS && s.pullFlow != GST_FLOW_FLUSHING) {
            GST_ELEMENT_ERROR(self, RESOURCE, READ, ("Could not read the stream's header."),
                              ("pulling from upstream failed: %s", gst_flow_get_name(s.pullFlow)));
        } else if (s.pullFlow != GST_FLOW_FLUSHING) {
            GST_ELEMENT_ERROR(self, STREAM, WRONG_TYPE, ("The WAV parser plug-in refused the stream."),
                              ("WAVCreateParser returned %s", wavprobe::resultName(r)));
        }
        return false;
    }
    uint32_t media = 0;
    s.plugin.movieDuration(s.handle, &s.durationUs);
    s.plugin.trackType(s.handle, 0, &media, &s.decoderType, &s.decoderSubtype);
    s.plugin.channels(s.handle, 0, &s.channels);
    s.plugin.sampleRate(s.handle, 0, &s.rate);
    s.plugin.bitsPerSample(s.handle, 0, &s.bits);
    s.plugin.blockAlign(s.handle, 0, &s.blockAlign);
    s.plugin.bitRate(s.handle, 0, &s.bitRate);
    s.plugin.enableTrack(s.handle, 0, 1);
    GST_INFO_OBJECT(self, "the plug-in reads %s, %u channels at %u Hz, %" G_GUINT64_FORMAT " us",
                    wavprobe::codingName(s.decoderType, s.decoderSubtype).c_str(), s.channels, s.rate,
                    s.durationUs);
    s.rawPcm = s.decoderType == WAV_DECODER_PCM;
    // Downstream wants whole frames (raw audio) or whole blocks (ADPCM) in
    // each buffer, and the plug-in cuts pieces of exactly the grant: so the
    // grant is rounded to whole blocks, never below the plug-in's minimum.
    s.pieceSize = s.grant;
    if (s.blockAlign > 1) {
        s.pieceSize -= s.pieceSize % s.blockAlign;
        while (s.pieceSize < WAV_SAMPLE_READ_SIZE) {
            s.pieceSize += s.blockAlign;
        }
    }

    PullReader reader(s);
    const riff::Walk walk = riff::walkChunks(reader);
    Coding coding = codingFor(GST_ELEMENT(self), reader, s.fmtAt, s.decoderType == WAV_DECODER_PCM);
    s.burstBytes = 0;
    if (coding.caps != nullptr && s.rawPcm && mayHideCompressed(coding.caps)) {
        const Sniffed found = sniffCompressed(GST_ELEMENT(self), reader, s.dataStart);
        if (found.caps != nullptr) {
            gst_caps_unref(coding.caps);
            coding.caps = found.caps;
            coding.codecName = found.burstBytes > 0 ? "AC-3 (ATSC A/52)" : "DTS";
            s.burstBytes = found.burstBytes;
        }
    }
    GstCaps *caps = coding.caps;
    if (caps == nullptr && !coding.unfit.empty()) {
        // A coding GStreamer knows, with fields no caps can carry: no
        // decoder would help, so no missing-plugin either.
        GST_ELEMENT_ERROR(self, STREAM, FORMAT, ("This WAV stream's format cannot be played: %s.", coding.unfit.c_str()),
                          ("%s, read by the plug-in as %s", describeTag(coding).c_str(),
                           wavprobe::codingName(s.decoderType, s.decoderSubtype).c_str()));
    } else if (caps == nullptr) {
        GST_ELEMENT_ERROR(self, STREAM, CODEC_NOT_FOUND, ("No decoder is known for this WAV stream's coding."),
                          ("no caps for %s; the plug-in reports decoder type %u", describeTag(coding).c_str(),
                           s.decoderType));
    }
    if (s.needStart) {
        pushStreamStart(self);
        s.needStart = false;
    }
    if (caps == nullptr) {
        // Caps no decoder takes, then the end: decodebin (and playbin's
        // uridecodebin, which holds back CODEC_NOT_FOUND until then)
        // concludes there is no decoder rather than that the stream is empty.
        // Fields that make no caps end with the error alone.
        if (coding.unfit.empty()) {
            GstCaps *unknown = unknownCaps(coding);
            gst_pad_push_event(s.srcpad, gst_event_new_caps(unknown));
            gst_caps_unref(unknown);
        }
        closeParser(s);
        return false;
    }
    startTiming(s, reader, caps);
    gst_pad_push_event(s.srcpad, gst_event_new_caps(caps));
    gst_caps_unref(caps);
    gst_segment_init(&s.segment, GST_FORMAT_TIME);
    s.segment.duration = durationNs(s);
    s.needSegment = true;
    GstTagList *tags = tagsFor(GST_ELEMENT(self), s, coding, reader, walk);
    gst_pad_push_event(s.srcpad, gst_event_new_tag(tags));
    // GStreamer 1.x has no TOC query: the sticky event and a message on
    // the bus are how downstream and the application learn of it.
    if (GstToc *toc = tocFor(reader, walk, s.rate, durationNs(s))) {
        gst_pad_push_event(s.srcpad, gst_event_new_toc(toc, FALSE));
        gst_element_post_message(GST_ELEMENT(self), gst_message_new_toc(GST_OBJECT(self), toc, FALSE));
        gst_toc_unref(toc);
    }
    return true;
}

}  // namespace wavgst
