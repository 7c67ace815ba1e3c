#include "element/stream.h"

#include "host/lent_buffer.h"
#include "host/pull_file.h"
#include "media/caps.h"
#include "media/pull_reader.h"
#include "media/tags.h"
#include "media/toc.h"

namespace wavgst {

namespace {

GstFlowReturn pushBuffer(State &s, GstBuffer *b) {
    if (s.needSegment) {
        GstEvent *e = gst_event_new_segment(&s.segment);
        if (s.seqnum != 0) {
            gst_event_set_seqnum(e, s.seqnum);
        }
        gst_pad_push_event(s.srcpad, e);
        s.needSegment = false;
    }
    s.position = GST_BUFFER_PTS(b) + GST_BUFFER_DURATION(b);
    return gst_pad_push(s.srcpad, b);
}

void pauseOn(GstWavPluginParse *self, GstFlowReturn flow) {
    State &s = *self->state;
    gst_pad_pause_task(s.sinkpad);
    if (flow == GST_FLOW_EOS) {
        GstEvent *e = gst_event_new_eos();
        if (s.seqnum != 0) {
            gst_event_set_seqnum(e, s.seqnum);
        }
        gst_pad_push_event(s.srcpad, e);
    } else if (flow == GST_FLOW_NOT_LINKED || flow < GST_FLOW_EOS) {
        GST_ELEMENT_FLOW_ERROR(self, flow);
        gst_pad_push_event(s.srcpad, gst_event_new_eos());
    }
}

}  // namespace

void closeParser(State &s) {
    dropLent(s);
    if (s.handle != nullptr) {
        s.plugin.destroy(s.handle);
        s.handle = nullptr;
    }
    if (s.pending != nullptr) {
        gst_buffer_unref(s.pending);
        s.pending = nullptr;
    }
    dropAhead(s);
}

bool openParser(GstWavPluginParse *self) {
    State &s = *self->state;
    s.pullFlow = GST_FLOW_OK;
    s.header = HeaderReads{};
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
    Coding coding = codingFor(GST_ELEMENT(self), reader, s.fmtAt);
    GstCaps *caps = coding.caps;
    if (caps == nullptr) {
        GST_ELEMENT_ERROR(self, STREAM, CODEC_NOT_FOUND, ("No decoder is known for this WAV stream's coding."),
                          ("no caps for %s; the plug-in reports decoder type %u", describeTag(coding).c_str(),
                           s.decoderType));
    }
    if (s.needStart) {
        gchar *id = gst_pad_create_stream_id(s.srcpad, GST_ELEMENT(self), nullptr);
        gst_pad_push_event(s.srcpad, gst_event_new_stream_start(id));
        g_free(id);
        s.needStart = false;
    }
    if (caps == nullptr) {
        // Caps no decoder takes, then the end: decodebin (and playbin's
        // uridecodebin, which holds back CODEC_NOT_FOUND until then)
        // concludes there is no decoder rather than that the stream is empty.
        gst_pad_push_event(s.srcpad, gst_event_new_caps(unknownCaps(coding)));
        closeParser(s);
        return false;
    }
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


void loop(gpointer data) {
    GstWavPluginParse *self = GST_WAV_PLUGIN_PARSE(data);
    State &s = *self->state;
    if (s.handle == nullptr && !openParser(self)) {
        gst_pad_pause_task(s.sinkpad);
        if (s.pullFlow != GST_FLOW_FLUSHING) {
            gst_pad_push_event(s.srcpad, gst_event_new_eos());
        }
        return;
    }
    uint32_t track = 0, size = 0, flags = 0;
    uint8_t *data8 = nullptr;
    uint64_t ts = 0, dur = 0;
    s.pullFlow = GST_FLOW_OK;
    const WavResult r = s.plugin.nextSample(s.handle, &track, &data8, &s, &size, &ts, &dur, &flags);
    if (r == WAV_END_OF_TRACK || (r == WAV_ERR_READ_FAILED && s.pullFlow == GST_FLOW_EOS)) {
        GstFlowReturn flow = GST_FLOW_EOS;
        if (s.pending != nullptr) {
            // The last piece ends at the track's duration: the pieces'
            // durations are each truncated on their own.
            GstBuffer *last = s.pending;
            s.pending = nullptr;
            const GstClockTime end = durationNs(s);
            if (GST_BUFFER_PTS(last) < end && end - GST_BUFFER_PTS(last) > GST_BUFFER_DURATION(last)) {
                GST_BUFFER_DURATION(last) = end - GST_BUFFER_PTS(last);
            }
            const GstFlowReturn pushed = pushBuffer(s, last);
            if (pushed != GST_FLOW_OK) {
                flow = pushed;
            }
        }
        pauseOn(self, flow);
        return;
    }
    if (r != WAV_OK) {
        if (s.pullFlow == GST_FLOW_FLUSHING) {
            gst_pad_pause_task(s.sinkpad);
            return;
        }
        GST_ELEMENT_ERROR(self, RESOURCE, READ, ("Could not read the audio."),
                          ("WAVGetFileNextSample returned %s%s%s", wavprobe::resultName(r),
                           s.pullFlow != GST_FLOW_OK ? ", pulling from upstream: " : "",
                           s.pullFlow != GST_FLOW_OK ? gst_flow_get_name(s.pullFlow) : ""));
        pauseOn(self, GST_FLOW_ERROR);
        return;
    }
    GstBuffer *b = takeLent(s);
    gst_buffer_resize(b, 0, size);
    GST_BUFFER_PTS(b) = ts * kNsPerUs;
    GST_BUFFER_DTS(b) = GST_CLOCK_TIME_NONE;
    GST_BUFFER_DURATION(b) = dur * kNsPerUs;
    GST_BUFFER_OFFSET(b) = s.lentOffset;
    GST_BUFFER_OFFSET_END(b) = s.lentOffset + size;
    if (GST_CLOCK_TIME_IS_VALID(s.clipTo) && s.rawPcm && s.blockAlign > 0 && s.rate > 0) {
        // An accurate seek: the first buffer begins at the time asked, on a
        // whole frame.
        const guint64 frames = gst_util_uint64_scale(s.clipTo - GST_BUFFER_PTS(b), s.rate, GST_SECOND);
        const gsize drop = std::min<gsize>(frames * s.blockAlign, size - size % s.blockAlign);
        if (drop > 0) {
            gst_buffer_resize(b, static_cast<gssize>(drop), static_cast<gssize>(size - drop));
            const GstClockTime skipped = gst_util_uint64_scale(drop / s.blockAlign, GST_SECOND, s.rate);
            GST_BUFFER_PTS(b) += skipped;
            GST_BUFFER_DURATION(b) = GST_BUFFER_DURATION(b) > skipped ? GST_BUFFER_DURATION(b) - skipped : 0;
            GST_BUFFER_OFFSET(b) += drop;
        }
    }
    s.clipTo = GST_CLOCK_TIME_NONE;
    GstBuffer *previous = s.pending;
    s.pending = b;
    if (previous != nullptr) {
        const GstFlowReturn flow = pushBuffer(s, previous);
        if (flow != GST_FLOW_OK) {
            pauseOn(self, flow);
        }
    }
}

}  // namespace wavgst
