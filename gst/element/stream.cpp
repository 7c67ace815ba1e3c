#include "element/stream.h"

#include "element/downstream.h"
#include "element/pieces.h"
#include "media/timing.h"
#include "host/lent_buffer.h"
#include "host/pull_file.h"
#include "host/view.h"
#include "media/track.h"
#include "media/caps.h"
#include "media/pull_reader.h"
#include "media/sniff.h"
#include "media/tags.h"
#include "media/toc.h"
#include "push/push_mode.h"

namespace wavgst {

void closeParser(GstWavPluginParse *self) {
    State &s = *self->state;
    GST_OBJECT_LOCK(self);
    s.opened = false;
    GST_OBJECT_UNLOCK(self);
    dropAfterSegment(s);
    dropRest(s);
    dropLent(s.host.lent);
    if (s.handle != nullptr) {
        s.plugin.destroy(s.handle);
        s.handle = nullptr;
    }
    endParsing(s.host);
}

WavResult createParser(State &s) {
    beginCreation(s.host, s.ignoreLength);
    Host &h = s.host;
    if (s.deviceReading) {
        clearView(h);
    } else {
        prepareView(h);
    }
    const WavResult r = s.plugin.create(0, &h.files, &h.memory, &h.buffers, &h, &s.handle);
    endCreation(h, r == WAV_OK);
    return r;
}

bool openWindow(GstWavPluginParse *self, guint64 index) {
    State &s = *self->state;
    Host &h = s.host;
    const guint64 at = h.pos;
    dropLent(h.lent);
    if (s.handle != nullptr) {
        s.plugin.destroy(s.handle);
        s.handle = nullptr;
    }
    showWindow(h, index);
    beginCreation(h, s.ignoreLength);
    const WavResult r = s.plugin.create(0, &h.files, &h.memory, &h.buffers, &h, &s.handle);
    endCreation(h, r == WAV_OK);
    if (r != WAV_OK) {
        s.handle = nullptr;
        GST_ELEMENT_ERROR(self, STREAM, DECODE, ("Could not read the audio past 4 GiB."),
                          ("WAVCreateParser over window %" G_GUINT64_FORMAT " returned %s", index + 1,
                           wavplugin::resultName(r)));
        return false;
    }
    s.plugin.enableTrack(s.handle, 0, 1);
    if (s.push != nullptr) {
        // The next window goes on where the last ended: upstream goes on too.
        s.push->stayPut(at);
    }
    // Until the stream ends, its audio reaches as far as the window read.
    guint64 length = 0;
    if (windowedLength(h, length)) {
        s.track.timing.dataLength = std::max(s.track.timing.dataLength, length);
        setAudioEnd(h, s.track.dataStart + s.track.timing.dataLength);
    }
    return true;
}

bool openParser(GstWavPluginParse *self) { return announceParser(self, createParser(*self->state)); }

bool announceParser(GstWavPluginParse *self, WavResult r) {
    State &s = *self->state;
    Host &h = s.host;
    // The audio begins where creation left the stream.
    locateTrack(s.track, h.header, r == WAV_OK ? h.pos : 0);
    if (r != WAV_OK) {
        s.handle = nullptr;
        if (h.pullFlow != GST_FLOW_OK && h.pullFlow != GST_FLOW_EOS && h.pullFlow != GST_FLOW_FLUSHING) {
            GST_ELEMENT_ERROR(self, RESOURCE, READ, ("Could not read the stream's header."),
                              ("pulling from upstream failed: %s", gst_flow_get_name(h.pullFlow)));
        } else if (h.pullFlow != GST_FLOW_FLUSHING) {
            GST_ELEMENT_ERROR(self, STREAM, WRONG_TYPE, ("The WAV parser plug-in refused the stream."),
                              ("WAVCreateParser returned %s", wavplugin::resultName(r)));
        }
        return false;
    }
    const Track &track = s.track;
    readTrack(s.track, s.plugin, s.handle);
    s.plugin.enableTrack(s.handle, 0, 1);
    GST_INFO_OBJECT(self, "the plug-in reads %s, %u channels at %u Hz, %" G_GUINT64_FORMAT " us",
                    wavplugin::codingName(track.decoderType, track.decoderSubtype).c_str(), track.channels,
                    track.rate, track.durationUs);
    // Downstream wants whole frames (raw audio) or whole blocks (ADPCM) in
    // each buffer, and the plug-in cuts pieces of exactly the grant: so the
    // grant is rounded to whole blocks, never below the plug-in's minimum.
    guint pieceSize = s.grant;
    if (track.blockAlign > 1) {
        pieceSize -= pieceSize % track.blockAlign;
        while (pieceSize < WAV_SAMPLE_READ_SIZE) {
            pieceSize += track.blockAlign;
        }
    }
    setPieceSize(h.lent, pieceSize);

    PullReader reader(h);
    riff::WalkOptions options;
    options.rf64 = true;
    const riff::Walk walk = h.walkWhole ? std::move(h.walk) : riff::walkChunks(reader, options);
    h.walk = riff::Walk{};
    Coding coding = codingFor(GST_ELEMENT(self), reader, track.fmtAt, track.decoderType == WAV_DECODER_PCM);
    setBurstBytes(s.track, 0);
    if (coding.caps != nullptr && track.rawPcm && mayHideCompressed(coding.caps)) {
        const Sniffed found = sniffCompressed(GST_ELEMENT(self), reader, track.dataStart);
        if (found.caps != nullptr) {
            gst_caps_unref(coding.caps);
            coding.caps = found.caps;
            coding.codecName = found.burstBytes > 0 ? "AC-3 (ATSC A/52)" : "DTS";
            setBurstBytes(s.track, found.burstBytes);
        }
    }
    GstCaps *caps = coding.caps;
    if (caps == nullptr && !coding.unfit.empty()) {
        // A coding GStreamer knows, with fields no caps can carry: no
        // decoder would help, so no missing-plugin either.
        GST_ELEMENT_ERROR(self, STREAM, FORMAT, ("This WAV stream's format cannot be played: %s.", coding.unfit.c_str()),
                          ("%s, read by the plug-in as %s", describeTag(coding).c_str(),
                           wavplugin::codingName(track.decoderType, track.decoderSubtype).c_str()));
    } else if (caps == nullptr) {
        GST_ELEMENT_ERROR(self, STREAM, CODEC_NOT_FOUND, ("No decoder is known for this WAV stream's coding."),
                          ("no caps for %s; the plug-in reports decoder type %u", describeTag(coding).c_str(),
                           track.decoderType));
    }
    sendStreamStart(self);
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
        closeParser(self);
        return false;
    }
    startTiming(s.track, h, reader, caps);
    if (timedByBytes(track)) {
        setAudioEnd(h, track.dataStart + track.timing.dataLength);
    }
    // Buffers last a quarter of a second at most: a piece is whole parts,
    // each sent as it is (a burst goes as its frame).
    s.partBytes = track.burstBytes > 0 ? 0 : partBytes(track);
    fitParts(track, pieceSize, s.partBytes);
    setPieceSize(h.lent, fitPiece(track, pieceSize));
    s.carry.bytes.clear();
    gst_pad_push_event(s.srcpad, gst_event_new_caps(caps));
    gst_caps_unref(caps);
    newSegment(s, durationNs(track));
    // Tags and the table of contents follow the segment, in wavparse's
    // order (stream-start, caps, segment, tags), which parsebin and
    // decodebin3 see from every demuxer.
    GstTagList *tags = tagsFor(GST_ELEMENT(self), s.sinkpad, track, coding, reader, walk);
    sendAfterSegment(s, gst_event_new_tag(tags));
    // GStreamer 1.x has no TOC query: the sticky event and a message on
    // the bus are how downstream and the application learn of it.
    if (GstToc *toc = tocFor(reader, walk, track.rate, durationNs(track))) {
        sendAfterSegment(s, gst_event_new_toc(toc, FALSE));
        gst_element_post_message(GST_ELEMENT(self), gst_message_new_toc(GST_OBJECT(self), toc, FALSE));
        gst_toc_unref(toc);
    }
    // The walk's block past the audio served the chunks read there.
    dropBlock(h.walkBlock);
    return true;
}

}  // namespace wavgst
