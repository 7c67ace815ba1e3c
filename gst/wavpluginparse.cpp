// wavpluginparse: a GStreamer element that hosts the WAV parser plug-in as
// a media framework does. Its file table reads from the upstream element in
// pull mode, its memory table is GLib's, and its buffer table lends fresh
// GstBuffers that upstream fills directly, so no byte of audio is copied on
// its way from the file to the pushed buffer.
#include <gst/audio/audio.h>
#include <gst/gst.h>
#include <string.h>

#include <string>
#include <vector>

#include "plugin.h"

namespace {

// Serves three ends: the default of the "grant" property, the starting value of State::grant, and
// a usable pieceSize until openParser computes the real one.
constexpr guint kDefaultGrant = 65536;
// Small reads (the scan's 128-byte windows, each stepping back 3 bytes, and
// the header fields) come from one block pulled ahead.
constexpr guint kReadAhead = 64 * 1024;
// The plug-in's times are microseconds and GStreamer's are nanoseconds, so each time that crosses
// between them is multiplied or divided by this.
constexpr guint64 kNsPerUs = 1000;

// GObject reserves property id 0, so PROP_0 only takes up that value and is never installed.
enum { PROP_0, PROP_PLUGIN_PATH, PROP_GRANT, PROP_UPSTREAM_PULLS };

// Everything of one element that is C++: its instance struct stays plain.
struct State {
    // Must outlive the handle, since destroying a parser goes through this object. finalize
    // therefore runs closeParser before it deletes the State.
    wavprobe::Plugin plugin;
    bool loaded = false;
    std::string pluginPath;
    guint grant = kDefaultGrant;
    guint pieceSize = kDefaultGrant;  // the grant, in whole blocks of the coding
    GstPad *sinkpad = nullptr;
    GstPad *srcpad = nullptr;

    // Null means that no parser is open. It is created lazily, by the first turn of loop or by a
    // seek that comes earlier, and the duration and seeking queries use it to tell whether the
    // duration is known.
    WavParserHandle handle = nullptr;
    HostFileServices files{};
    HostMemoryServices memory{};
    HostBufferServices buffers{};

    // The stream as the plug-in sees it.
    guint64 pos = 0;
    GstFlowReturn pullFlow = GST_FLOW_OK;  // of the last failed pull
    // The read-ahead block, kept as upstream delivered it, mapped.
    GstBuffer *ahead = nullptr;
    // dropAhead zeroes this along with the block. With size 0 and start 0 the range test in cbRead
    // fails for every offset, so the next small read pulls a new block without a separate null
    // check.
    GstMapInfo aheadMap{};
    guint64 aheadStart = 0;
    guint64 pulls = 0;

    // The one buffer lent to the plug-in during a call.
    GstBuffer *lent = nullptr;
    // The data address is also the identity of the loan: cbRead and cbRelease compare the
    // plug-in's pointer with it. It therefore stays set after the unmap in cbRead and is cleared
    // only when the buffer is dropped or taken by loop.
    GstMapInfo lentMap{};
    bool lentMapped = false;
    // Byte position in the upstream stream where the lent buffer's data begins. cbRead records it,
    // and loop turns it into the buffer's offsets.
    guint64 lentOffset = 0;

    // Track properties.
    guint64 durationUs = 0;
    guint32 decoderType = 0, decoderSubtype = 0, channels = 0, rate = 0, bits = 0, blockAlign = 0;
    guint32 bitRate = 0;
    bool rawPcm = false;

    // Stream state downstream.
    GstSegment segment{};
    // needStart is set on each activation of the sink pad and cleared once stream-start has gone
    // out. needSegment is set by openParser and doSeek and cleared by pushBuffer, so a segment
    // goes out just before the first buffer it applies to.
    bool needStart = true, needSegment = true;
    // Sequence number of the last seek, copied to the segment and EOS events that result from it.
    // 0 means no seek yet, and the events then keep the numbers they were created with.
    guint32 seqnum = 0;
    GstClockTime clipTo = GST_CLOCK_TIME_NONE;  // accurate seek: the first PCM buffer starts here
    GstBuffer *pending = nullptr;  // held back one piece, so the last can end at the duration
    GstClockTime position = 0;
};

}  // namespace

G_BEGIN_DECLS
#define GST_TYPE_WAV_PLUGIN_PARSE (gst_wav_plugin_parse_get_type())
G_DECLARE_FINAL_TYPE(GstWavPluginParse, gst_wav_plugin_parse, GST, WAV_PLUGIN_PARSE, GstElement)
G_END_DECLS

struct _GstWavPluginParse {
    // Must stay the first member, because GObject casts the same pointer between the parent and
    // the derived type.
    GstElement parent;
    // GObject allocates the instance as zeroed memory and runs no C++ constructors, so the members
    // with constructors live behind a pointer. It is created in the instance init and deleted in
    // finalize.
    State *state;
};

// Expects gst_wav_plugin_parse_class_init and gst_wav_plugin_parse_init by exactly these names,
// and defines gst_wav_plugin_parse_parent_class, through which changeState and finalize chain up.
G_DEFINE_TYPE(GstWavPluginParse, gst_wav_plugin_parse, GST_TYPE_ELEMENT)

GST_DEBUG_CATEGORY_STATIC(wav_debug);
// The GST_INFO_OBJECT and GST_DEBUG_OBJECT calls below log to this category, which pluginInit has
// to initialise first.
#define GST_CAT_DEFAULT wav_debug

namespace {

GstStaticPadTemplate sinkTemplate =
    GST_STATIC_PAD_TEMPLATE("sink", GST_PAD_SINK, GST_PAD_ALWAYS, GST_STATIC_CAPS("audio/x-wav"));
// Has to cover every caps that capsFor can build. A new coding or sample format there needs an
// entry here too, or its caps fall outside what the pad promises.
GstStaticPadTemplate srcTemplate = GST_STATIC_PAD_TEMPLATE(
    "src", GST_PAD_SRC, GST_PAD_ALWAYS,
    GST_STATIC_CAPS("audio/x-raw, format = (string) { U8, S16LE, S24LE, S32LE }, layout = (string) interleaved; "
                    "audio/x-alaw; audio/x-mulaw; audio/x-adpcm, layout = (string) { dvi, microsoft }; "
                    "audio/mpeg, mpegversion = (int) 1"));

State &stateOf(void *app) { return *static_cast<State *>(app); }

// ---- The host tables --------------------------------------------------

void dropAhead(State &s) {
    // The unmap must come before the unref, since the map info refers to memory the buffer owns.
    // Calling this with no block held is harmless and just resets the start.
    if (s.ahead != nullptr) {
        gst_buffer_unmap(s.ahead, &s.aheadMap);
        gst_buffer_unref(s.ahead);
        s.ahead = nullptr;
        s.aheadMap = GstMapInfo{};
    }
    s.aheadStart = 0;
}

// The names are ignored because there is one stream, the one upstream of the sink pad. The State
// itself serves as the stream handle, which is why the other file callbacks can cast `stream` back
// to it.
void *cbOpen(const char *, const char *, void *app) {
    State &s = stateOf(app);
    s.pos = 0;
    return &s;
}

// Nothing to release: the stream handle is the State, which belongs to the element, and the
// read-ahead block is freed by closeParser.
int32_t cbClose(void *, void *) { return 0; }

// Pulls [offset, offset + size) from upstream into `buffer`, or into a new
// one when it is null. The flow of a failure is kept for the loop.
bool pull(State &s, guint64 offset, guint size, GstBuffer **buffer) {
    ++s.pulls;
    const GstFlowReturn flow = gst_pad_pull_range(s.sinkpad, offset, size, buffer);
    if (flow != GST_FLOW_OK) {
        // The plug-in's file table can only report a count or -1. The flow is kept here so that
        // loop and openParser can later tell end of stream, flushing and real errors apart. They
        // reset it to GST_FLOW_OK before calling the plug-in.
        s.pullFlow = flow;
        return false;
    }
    return true;
}

// Serves two kinds of read. One aimed at the start of the lent buffer is handed to upstream, which
// fills that buffer itself; any other is copied out of the read-ahead block. Returns the bytes
// read, 0 at the end of the stream and -1 on failure, and moves the position by what was read.
int32_t cbRead(void *stream, void *dst, uint32_t count, void *) {
    State &s = stateOf(stream);
    if (count == 0) {
        return 0;
    }
    if (s.lent != nullptr && dst == s.lentMap.data) {
        // A piece: upstream fills the lent buffer itself.
        if (s.lentMapped) {
            // Ends the host's own mapping before upstream gets the buffer and maps it to write
            // into it. The flag keeps loop and dropLent from unmapping a second time.
            gst_buffer_unmap(s.lent, &s.lentMap);
            s.lentMapped = false;
        }
        s.lentOffset = s.pos;
        if (!pull(s, s.pos, count, &s.lent)) {
            return s.pullFlow == GST_FLOW_EOS ? 0 : -1;
        }
        // Upstream may deliver fewer bytes than asked near the end of the file, so the position
        // moves by the buffer's real size and not by `count`.
        const gsize got = gst_buffer_get_size(s.lent);
        s.pos += got;
        return static_cast<int32_t>(got);
    }
    guint8 *out = static_cast<guint8 *>(dst);
    uint32_t done = 0;
    // A read may span blocks. With a block of 65536 bytes at 0, a read of 128 bytes at 65500
    // copies 36, finds offset 65536 outside the block, pulls a new one from there and copies the
    // other 92.
    while (done < count) {
        const guint64 at = s.pos + done;
        if (at < s.aheadStart || at >= s.aheadStart + s.aheadMap.size) {
            dropAhead(s);
            GstBuffer *block = nullptr;
            // Asks for at least the read-ahead size, or for all that is left of a larger request,
            // so one more pull is normally enough.
            if (!pull(s, at, std::max<guint>(kReadAhead, count - done), &block)) {
                // Only a failure before the first byte is reported as -1. At the end of the
                // stream, or once some bytes are copied, the loop ends and the short count is
                // returned.
                if (s.pullFlow != GST_FLOW_EOS && done == 0) {
                    return -1;
                }
                break;
            }
            if (!gst_buffer_map(block, &s.aheadMap, GST_MAP_READ)) {
                gst_buffer_unref(block);
                return done == 0 ? -1 : static_cast<int32_t>(done);
            }
            s.ahead = block;
            s.aheadStart = at;
            // An empty block would add nothing on each turn, so the read ends here as it does at
            // the end of the stream.
            if (s.aheadMap.size == 0) {
                break;
            }
        }
        const guint64 inBlock = s.aheadStart + s.aheadMap.size - at;
        const uint32_t n = static_cast<uint32_t>(std::min<guint64>(count - done, inBlock));
        memcpy(out + done, s.aheadMap.data + (at - s.aheadStart), n);
        done += n;
    }
    s.pos += done;
    return static_cast<int32_t>(done);
}

// Only notes the absolute position; nothing is pulled until the next read. The read-ahead block
// stays, as it is looked up by absolute offset, so stepping back a few bytes costs no new pull.
int32_t cbSeek(void *stream, uint64_t offset, int32_t, void *) {
    stateOf(stream).pos = offset;
    return 0;
}

uint64_t cbTell(void *stream, void *) { return stateOf(stream).pos; }

// Asks upstream for its length in bytes. 0 stands for an unknown length, as the return type leaves
// no room for an error.
uint64_t cbGetSize(void *stream, void *) {
    gint64 length = 0;
    if (!gst_pad_peer_query_duration(stateOf(stream).sinkpad, GST_FORMAT_BYTES, &length) || length < 0) {
        return 0;
    }
    return static_cast<uint64_t>(length);
}

// The g_try_ functions return null when memory runs out, where g_malloc would abort the whole
// process. The _n form also returns null if count * size overflows.
void *cbAllocZeroed(uint32_t count, uint32_t size) { return g_try_malloc0_n(count, size); }
void *cbAlloc(uint32_t size) { return g_try_malloc(size); }
void cbFree(void *p) { g_free(p); }

// Gives back a buffer the plug-in did not turn into a sample. Once loop has taken the buffer,
// `lent` is null and this does nothing, so a buffer on its way downstream is not freed here.
void dropLent(State &s) {
    if (s.lent != nullptr) {
        if (s.lentMapped) {
            gst_buffer_unmap(s.lent, &s.lentMap);
        }
        gst_buffer_unref(s.lent);
        s.lent = nullptr;
        s.lentMapped = false;
        s.lentMap = GstMapInfo{};
    }
}

// Lends one buffer at a time: a loan still open is dropped first, which ends the validity of its
// address. The size reported is pieceSize, already rounded to whole blocks by openParser. Null
// means that the buffer could not be allocated or mapped.
uint8_t *cbRequest(uint32_t, uint32_t *size, void *, void *app) {
    State &s = stateOf(app);
    dropLent(s);
    s.lent = gst_buffer_new_allocate(nullptr, s.pieceSize, nullptr);
    if (s.lent == nullptr || !gst_buffer_map(s.lent, &s.lentMap, GST_MAP_WRITE)) {
        dropLent(s);
        return nullptr;
    }
    s.lentMapped = true;
    *size = s.pieceSize;
    return s.lentMap.data;
}

int32_t cbRelease(uint32_t, uint8_t *buffer, void *, void *app) {
    State &s = stateOf(app);
    // A release of a piece that loop has already taken finds no matching loan and is ignored, so
    // the plug-in may release in either order.
    if (s.lent != nullptr && buffer == s.lentMap.data) {
        dropLent(s);
    }
    return 0;
}

// ---- Caps and tags -----------------------------------------------------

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
    // Exactly four bytes of codec data are read as the mask, least significant byte first. The top
    // byte is cast before its shift because shifting a set bit 31 into a signed int would
    // overflow.
    if (s.plugin.codecData(s.handle, 0, &data, &size) == WAV_OK && data != nullptr && size == 4) {
        const guint32 wave = data[0] | data[1] << 8 | data[2] << 16 | static_cast<guint32>(data[3]) << 24;
        guint64 mask = 0;
        guint named = 0;
        for (guint bit = 0; bit < G_N_ELEMENTS(kWavePositions); ++bit) {
            if ((wave & (1u << bit)) != 0) {
                // The two mask layouts differ in bit order, so each bit is mapped through the
                // table. WAVE mask 0x60F sets bits 0 to 3, 9 and 10; the side channels move to
                // GStreamer's bits 10 and 11, which gives 0xC0F with six channels named.
                mask |= G_GUINT64_CONSTANT(1) << kWavePositions[bit];
                ++named;
            }
        }
        if (named == s.channels) {
            return mask;
        }
    }
    // For a count with no usual layout GStreamer returns 0 here, which in caps means channels
    // without positions.
    return gst_audio_channel_get_fallback_mask(static_cast<gint>(s.channels));
}

// Returns caps the caller must unref, or null for a coding that has no caps here, which openParser
// reports as an error.
GstCaps *capsFor(State &s) {
    const gint rate = static_cast<gint>(s.rate), channels = static_cast<gint>(s.channels);
    switch (s.decoderType) {
    case WAV_DECODER_PCM: {
        static const char *const formats[] = {"U8", "S16LE", "S24LE", "S32LE"};
        // The subtype is used as a 1-based index into the formats, so 1 gives U8 and 4 gives
        // S32LE. The check keeps the index inside the array.
        if (s.decoderSubtype < 1 || s.decoderSubtype > 4) {
            return nullptr;
        }
        GstCaps *caps = gst_caps_new_simple("audio/x-raw", "format", G_TYPE_STRING, formats[s.decoderSubtype - 1],
                                            "layout", G_TYPE_STRING, "interleaved", "rate", G_TYPE_INT, rate,
                                            "channels", G_TYPE_INT, channels, nullptr);
        // GStreamer needs a channel-mask in raw audio caps with more than two channels. Mono has
        // no layout to describe and goes without.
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
        // "parsed" is FALSE because pieces are cut by size and not at MPEG frame borders, so a
        // parser must find the frames before a decoder gets them.
        return gst_caps_new_simple("audio/mpeg", "mpegversion", G_TYPE_INT, 1, "parsed", G_TYPE_BOOLEAN, FALSE,
                                   "rate", G_TYPE_INT, rate, "channels", G_TYPE_INT, channels, nullptr);
    default:
        return nullptr;
    }
}

GstClockTime durationNs(const State &s) { return s.durationUs * kNsPerUs; }

// Returns the State to "no parser open" and can be called repeatedly. The loan goes first, so a
// release the plug-in makes while it is destroyed finds nothing to free. No loop turn may be
// running: it is called from loop itself, under the stream lock, or after the task has stopped.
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

// Creates the parser over the upstream stream and announces the stream.
bool openParser(GstWavPluginParse *self) {
    State &s = *self->state;
    s.pullFlow = GST_FLOW_OK;
    const WavResult r = s.plugin.create(0, &s.files, &s.memory, &s.buffers, &s, &s.handle);
    if (r != WAV_OK) {
        s.handle = nullptr;
        // Three outcomes: a real upstream error is reported as a read error, flushing stays silent
        // because the element is being stopped or sought, and the rest, end of stream included,
        // means the plug-in did not accept the content.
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
    // With a grant of 65536 and 6-byte frames the remainder is 4, so pieces are 65532 bytes. If a
    // block is larger than the grant the subtraction gives 0, and the loop then adds whole blocks
    // until the minimum is reached.
    if (s.blockAlign > 1) {
        s.pieceSize -= s.pieceSize % s.blockAlign;
        while (s.pieceSize < WAV_SAMPLE_READ_SIZE) {
            s.pieceSize += s.blockAlign;
        }
    }

    GstCaps *caps = capsFor(s);
    if (caps == nullptr) {
        GST_ELEMENT_ERROR(self, STREAM, CODEC_NOT_FOUND, ("No decoder class for this WAV stream's coding."),
                          ("the plug-in reports decoder type %u (%s), subtype %u", s.decoderType,
                           wavprobe::codingName(s.decoderType, s.decoderSubtype).c_str(), s.decoderSubtype));
        closeParser(s);
        return false;
    }
    // Stream-start has to precede caps, and caps the segment. The flag stops a second stream-start
    // if the parser is opened again within one activation.
    if (s.needStart) {
        gchar *id = gst_pad_create_stream_id(s.srcpad, GST_ELEMENT(self), nullptr);
        gst_pad_push_event(s.srcpad, gst_event_new_stream_start(id));
        g_free(id);
        s.needStart = false;
    }
    gst_pad_push_event(s.srcpad, gst_event_new_caps(caps));
    gst_caps_unref(caps);
    gst_segment_init(&s.segment, GST_FORMAT_TIME);
    s.segment.duration = durationNs(s);
    s.needSegment = true;
    GstTagList *tags = gst_tag_list_new(GST_TAG_AUDIO_CODEC,
                                        wavprobe::codingName(s.decoderType, s.decoderSubtype).c_str(),
                                        GST_TAG_CONTAINER_FORMAT, "WAV", nullptr);
    if (s.bitRate > 0) {
        gst_tag_list_add(tags, GST_TAG_MERGE_REPLACE, GST_TAG_BITRATE, s.bitRate, nullptr);
    }
    gst_pad_push_event(s.srcpad, gst_event_new_tag(tags));
    return true;
}

// Takes ownership of the buffer, as gst_pad_push consumes it even when it fails. Both PTS and
// duration must be valid, because their sum becomes the position that queries report.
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

// Stops the streaming task and tells downstream or the application why. The pause only keeps loop
// from being called again; the current turn still runs to its return.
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

// One turn of the sink pad's task, which GStreamer runs with the pad's stream lock held. It opens
// the parser if needed, takes one piece from the plug-in, keeps it in `pending` and pushes the one
// before it. The first piece thus pushes nothing, and the last goes out when the plug-in reports
// the end.
void loop(gpointer data) {
    GstWavPluginParse *self = GST_WAV_PLUGIN_PARSE(data);
    State &s = *self->state;
    if (s.handle == nullptr && !openParser(self)) {
        gst_pad_pause_task(s.sinkpad);
        // openParser has already posted the error, so here downstream only gets EOS. While
        // flushing no event is sent, as a seek or shutdown is under way.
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
    // A file cut short of what its header claims makes the plug-in report a failed read, while
    // upstream says EOS. That counts as a normal end, so the piece held back is still played.
    if (r == WAV_END_OF_TRACK || (r == WAV_ERR_READ_FAILED && s.pullFlow == GST_FLOW_EOS)) {
        GstFlowReturn flow = GST_FLOW_EOS;
        if (s.pending != nullptr) {
            // The last piece ends at the track's duration: the pieces'
            // durations are each truncated on their own.
            GstBuffer *last = s.pending;
            s.pending = nullptr;
            const GstClockTime end = durationNs(s);
            // The duration is only ever lengthened. A last piece at 9,900,000 us lasting 99,999
            // us, with the track ending at 10,000,000 us, gets 100,000 us.
            if (GST_BUFFER_PTS(last) < end && end - GST_BUFFER_PTS(last) > GST_BUFFER_DURATION(last)) {
                GST_BUFFER_DURATION(last) = end - GST_BUFFER_PTS(last);
            }
            const GstFlowReturn pushed = pushBuffer(s, last);
            // A failed push of the last piece outweighs the end of the stream, so pauseOn reports
            // the error or stays silent on a flush.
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
    // Ownership moves from the loan to loop. `lent` is cleared at once so that the next request,
    // or a release by the plug-in, does not free a buffer that is about to be pushed.
    GstBuffer *b = s.lent;
    s.lent = nullptr;
    if (s.lentMapped) {
        gst_buffer_unmap(b, &s.lentMap);
        s.lentMapped = false;
    }
    s.lentMap = GstMapInfo{};
    // The buffer was allocated at pieceSize, while the last piece can be shorter, so it is cut to
    // the size the plug-in reports.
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
        // If the push fails, the new piece stays in `pending`. The next seek or closeParser frees
        // it.
        if (flow != GST_FLOW_OK) {
            pauseOn(self, flow);
        }
    }
}

// ---- Seeking and queries -----------------------------------------------

gboolean doSeek(GstWavPluginParse *self, GstEvent *event) {
    State &s = *self->state;
    gdouble rate;
    GstFormat format;
    GstSeekFlags flags;
    GstSeekType startType, stopType;
    gint64 start, stop;
    gst_event_parse_seek(event, &rate, &format, &flags, &startType, &start, &stopType, &stop);
    if (format != GST_FORMAT_TIME || rate <= 0.0) {
        GST_DEBUG_OBJECT(self, "only forward seeks in time");
        return FALSE;
    }
    const bool flush = (flags & GST_SEEK_FLAG_FLUSH) != 0;
    const bool accurate = (flags & GST_SEEK_FLAG_ACCURATE) != 0;
    if (flush) {
        // A flush makes a push that is blocked downstream return, which frees the stream lock.
        // Without a flush, pausing the task lets the current piece finish normally.
        gst_pad_push_event(s.srcpad, gst_event_new_flush_start());
    } else {
        gst_pad_pause_task(s.sinkpad);
    }
    // Waits for the running turn of loop to end. From here on the parser, the held piece and the
    // segment belong to this thread alone until the unlock.
    GST_PAD_STREAM_LOCK(s.sinkpad);
    if (s.handle == nullptr && !openParser(self)) {
        GST_PAD_STREAM_UNLOCK(s.sinkpad);
        return FALSE;
    }
    // The held piece comes from before the seek and must not go out under the new segment.
    if (s.pending != nullptr) {
        gst_buffer_unref(s.pending);
        s.pending = nullptr;
    }
    // A start that is not an absolute position counts as 0, so such a seek goes to the beginning.
    GstClockTime asked = startType == GST_SEEK_TYPE_SET && start >= 0 ? static_cast<GstClockTime>(start) : 0;
    uint64_t us = asked / kNsPerUs;
    s.plugin.seek(s.handle, 0, &us);  // whole seconds; clamped to the duration past the end
    // Brings the time back to what the plug-in took. 1,500,000,500 ns becomes 1,500,000 us, so
    // `asked` drops to 1,500,000,000 ns, and a time past the end falls to the duration.
    if (us * kNsPerUs < asked) {
        asked = us * kNsPerUs;
    }
    // The integer division gives the whole second the plug-in lands on: 1,500,000 us gives 1 s.
    // Without the accurate flag the segment starts there, so no audio from the landing point is
    // clipped downstream.
    const GstClockTime landed = us / 1000000 * GST_SECOND;
    const GstClockTime segStart = accurate ? asked : landed;
    s.clipTo = accurate ? asked : GST_CLOCK_TIME_NONE;
    if (flush) {
        // Ends the flush before the task restarts, as downstream refuses data until then. TRUE
        // resets the running time to 0.
        gst_pad_push_event(s.srcpad, gst_event_new_flush_stop(TRUE));
    }
    gst_segment_init(&s.segment, GST_FORMAT_TIME);
    s.segment.start = segStart;
    // Equal start and time make stream time match the buffers' timestamps, so positions shown to
    // the user are positions in the file.
    s.segment.time = segStart;
    s.segment.position = segStart;
    s.segment.duration = durationNs(s);
    if (stopType == GST_SEEK_TYPE_SET && stop >= 0) {
        s.segment.stop = static_cast<GstClockTime>(stop);
    }
    s.segment.flags = static_cast<GstSegmentFlags>(flags & GST_SEEK_FLAG_SEGMENT ? GST_SEGMENT_FLAG_SEGMENT : 0);
    s.needSegment = true;
    s.seqnum = gst_event_get_seqnum(event);
    s.position = segStart;
    // Resumes the paused task. It can't enter loop before the unlock below, so it sees the
    // complete new segment.
    gst_pad_start_task(s.sinkpad, loop, self, nullptr);
    GST_PAD_STREAM_UNLOCK(s.sinkpad);
    return TRUE;
}

gboolean srcEvent(GstPad *pad, GstObject *parent, GstEvent *event) {
    GstWavPluginParse *self = GST_WAV_PLUGIN_PARSE(parent);
    if (GST_EVENT_TYPE(event) == GST_EVENT_SEEK) {
        const gboolean done = doSeek(self, event);
        // A pad event function owns its event, so the seek is released here, whereas the default
        // handler takes over the others.
        gst_event_unref(event);
        return done;
    }
    return gst_pad_event_default(pad, parent, event);
}

gboolean srcQuery(GstPad *pad, GstObject *parent, GstQuery *query) {
    State &s = *GST_WAV_PLUGIN_PARSE(parent)->state;
    switch (GST_QUERY_TYPE(query)) {
    case GST_QUERY_DURATION: {
        GstFormat format;
        gst_query_parse_duration(query, &format, nullptr);
        // The duration comes from the parser, so there is no answer until one is open.
        if (format != GST_FORMAT_TIME || s.handle == nullptr) {
            return FALSE;
        }
        gst_query_set_duration(query, GST_FORMAT_TIME, static_cast<gint64>(durationNs(s)));
        return TRUE;
    }
    case GST_QUERY_POSITION: {
        GstFormat format;
        gst_query_parse_position(query, &format, nullptr);
        if (format != GST_FORMAT_TIME) {
            return FALSE;
        }
        // The end of the last buffer pushed, or the segment start right after a seek. The piece
        // held back is not counted.
        gst_query_set_position(query, GST_FORMAT_TIME, static_cast<gint64>(s.position));
        return TRUE;
    }
    case GST_QUERY_SEEKING: {
        GstFormat format;
        gst_query_parse_seeking(query, &format, nullptr, nullptr, nullptr);
        if (format != GST_FORMAT_TIME) {
            return FALSE;
        }
        gst_query_set_seeking(query, GST_FORMAT_TIME, s.handle != nullptr, 0,
                              s.handle != nullptr ? static_cast<gint64>(durationNs(s)) : -1);
        return TRUE;
    }
    default:
        return gst_pad_query_default(pad, parent, query);
    }
}

// ---- Activation and states --------------------------------------------

gboolean sinkActivate(GstPad *pad, GstObject *parent) {
    GstQuery *query = gst_query_new_scheduling();
    gboolean pullable = FALSE;
    if (gst_pad_peer_query(pad, query)) {
        pullable = gst_query_has_scheduling_mode_with_flags(query, GST_PAD_MODE_PULL, GST_SCHEDULING_FLAG_SEEKABLE);
    }
    gst_query_unref(query);
    if (!pullable) {
        GST_ELEMENT_ERROR(parent, RESOURCE, SEEK, ("wavpluginparse needs a seekable, random-access source."),
                          ("upstream cannot be pulled from at any offset (a pipe or a network source?): "
                           "the WAV parser plug-in reads the stream where it chooses"));
        return FALSE;
    }
    return gst_pad_activate_mode(pad, GST_PAD_MODE_PULL, TRUE);
}

gboolean sinkActivateMode(GstPad *pad, GstObject *parent, GstPadMode mode, gboolean active) {
    if (mode != GST_PAD_MODE_PULL) {
        return FALSE;
    }
    if (active) {
        State &s = *GST_WAV_PLUGIN_PARSE(parent)->state;
        // Set before the task starts, because loop may run at once and each activation has to
        // begin with stream-start.
        s.needStart = true;
        return gst_pad_start_task(pad, loop, parent, nullptr);
    }
    // Waits until the current turn of loop has returned, so nothing is streaming once the pad is
    // inactive.
    return gst_pad_stop_task(pad);
}

GstStateChangeReturn changeState(GstElement *element, GstStateChange transition) {
    GstWavPluginParse *self = GST_WAV_PLUGIN_PARSE(element);
    State &s = *self->state;
    // The plug-in is loaded once per element and stays loaded when the element returns to NULL, so
    // later starts skip this step.
    if (transition == GST_STATE_CHANGE_NULL_TO_READY && !s.loaded) {
        std::string error;
        if (!s.plugin.load(s.pluginPath, error)) {
            GST_ELEMENT_ERROR(self, RESOURCE, OPEN_READ, ("Could not load the WAV parser plug-in %s.", s.pluginPath.c_str()),
                              ("%s", error.c_str()));
            return GST_STATE_CHANGE_FAILURE;
        }
        s.loaded = true;
    }
    const GstStateChangeReturn ret =
        GST_ELEMENT_CLASS(gst_wav_plugin_parse_parent_class)->change_state(element, transition);
    // Comes after chaining up on purpose: the parent deactivates the pads, which stops the task.
    // Closing the parser earlier would free it while loop might still be using it.
    if (transition == GST_STATE_CHANGE_PAUSED_TO_READY) {
        closeParser(s);
        s.clipTo = GST_CLOCK_TIME_NONE;
        s.seqnum = 0;
        s.position = 0;
    }
    return ret;
}

void setProperty(GObject *object, guint id, const GValue *value, GParamSpec *param) {
    State &s = *GST_WAV_PLUGIN_PARSE(object)->state;
    switch (id) {
    case PROP_PLUGIN_PATH: {
        const gchar *path = g_value_get_string(value);
        // A std::string can't be built from a null pointer, and GObject allows a null string
        // property, so null is stored as an empty path.
        s.pluginPath = path != nullptr ? path : "";
        break;
    }
    case PROP_GRANT:
        // Takes effect when the next parser is opened, since openParser is where pieceSize is
        // derived from it.
        s.grant = g_value_get_uint(value);
        break;
    default:
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, param);
    }
}

void getProperty(GObject *object, guint id, GValue *value, GParamSpec *param) {
    State &s = *GST_WAV_PLUGIN_PARSE(object)->state;
    switch (id) {
    case PROP_PLUGIN_PATH:
        g_value_set_string(value, s.pluginPath.c_str());
        break;
    case PROP_GRANT:
        g_value_set_uint(value, s.grant);
        break;
    case PROP_UPSTREAM_PULLS:
        // Counts every pull tried, failed ones included, over the element's whole life; it is not
        // reset between streams.
        g_value_set_uint64(value, s.pulls);
        break;
    default:
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, param);
    }
}

void finalize(GObject *object) {
    GstWavPluginParse *self = GST_WAV_PLUGIN_PARSE(object);
    // State has no destructor that frees the handle or the buffers, so they are released before
    // the delete. The pads need nothing here, as the element owns them.
    closeParser(*self->state);
    delete self->state;
    G_OBJECT_CLASS(gst_wav_plugin_parse_parent_class)->finalize(object);
}

int anchor;  // its address names this module, to find the plug-in beside it

}  // namespace

static void gst_wav_plugin_parse_class_init(GstWavPluginParseClass *klass) {
    GObjectClass *object = G_OBJECT_CLASS(klass);
    GstElementClass *element = GST_ELEMENT_CLASS(klass);
    object->set_property = setProperty;
    object->get_property = getProperty;
    object->finalize = finalize;
    // A local string is enough, because GLib copies a string property's default.
    // G_PARAM_STATIC_STRINGS covers only the name, nick and description, which are literals.
    const std::string plugin = wavprobe::findPlugin(wavprobe::moduleDir(&anchor), "..");
    g_object_class_install_property(
        object, PROP_PLUGIN_PATH,
        g_param_spec_string("plugin-path", "Plug-in path", "The WAV parser plug-in to load", plugin.c_str(),
                            static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS |
                                                     GST_PARAM_MUTABLE_READY)));
    g_object_class_install_property(
        object, PROP_GRANT,
        g_param_spec_uint("grant", "Grant", "Bytes of each buffer lent to the plug-in for a piece",
                          WAV_SAMPLE_READ_SIZE, G_MAXINT32, kDefaultGrant,
                          static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS |
                                                   GST_PARAM_MUTABLE_READY)));
    g_object_class_install_property(
        object, PROP_UPSTREAM_PULLS,
        g_param_spec_uint64("upstream-pulls", "Upstream pulls", "Ranges pulled from upstream so far", 0,
                            G_MAXUINT64, 0, static_cast<GParamFlags>(G_PARAM_READABLE | G_PARAM_STATIC_STRINGS)));
    element->change_state = changeState;
    gst_element_class_add_static_pad_template(element, &sinkTemplate);
    gst_element_class_add_static_pad_template(element, &srcTemplate);
    gst_element_class_set_static_metadata(element, "WAV parser plug-in host", "Codec/Demuxer/Audio",
                                          "Parses WAV streams with the WAV parser plug-in, loaded at run time",
                                          "wav-parser developers");
}

static void gst_wav_plugin_parse_init(GstWavPluginParse *self) {
    self->state = new State;
    State &s = *self->state;
    s.pluginPath = wavprobe::findPlugin(wavprobe::moduleDir(&anchor), "..");
    // The tables are filled by position, so the order must match the struct fields in plugin.h.
    // Null marks the entries this host does not provide.
    s.files = HostFileServices{cbOpen, cbClose, cbRead, cbSeek, cbTell, cbGetSize, nullptr, nullptr, nullptr};
    s.memory = HostMemoryServices{cbAllocZeroed, cbAlloc, cbFree, nullptr};
    s.buffers = HostBufferServices{cbRequest, cbRelease};
    gst_segment_init(&s.segment, GST_FORMAT_TIME);
    s.sinkpad = gst_pad_new_from_static_template(&sinkTemplate, "sink");
    gst_pad_set_activate_function(s.sinkpad, sinkActivate);
    gst_pad_set_activatemode_function(s.sinkpad, sinkActivateMode);
    gst_element_add_pad(GST_ELEMENT(self), s.sinkpad);
    s.srcpad = gst_pad_new_from_static_template(&srcTemplate, "src");
    gst_pad_set_event_function(s.srcpad, srcEvent);
    gst_pad_set_query_function(s.srcpad, srcQuery);
    // With fixed caps the pad answers caps queries with the caps already set, so downstream can't
    // ask for another format. The file alone decides it.
    gst_pad_use_fixed_caps(s.srcpad);
    gst_element_add_pad(GST_ELEMENT(self), s.srcpad);
}

static gboolean pluginInit(GstPlugin *plugin) {
    GST_DEBUG_CATEGORY_INIT(wav_debug, "wavpluginparse", 0, "WAV parser plug-in host");
    // Low, so it never displaces GStreamer's own wavparse by accident.
    return gst_element_register(plugin, "wavpluginparse", GST_RANK_MARGINAL, GST_TYPE_WAV_PLUGIN_PARSE);
}

// GStreamer builds the name of the descriptor symbol from the library's file name, so `wavplugin`
// and the file name have to change together.
GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, wavplugin,
                  "Hosts the WAV parser plug-in in GStreamer", pluginInit, WAV_PACKAGE_VERSION, "Proprietary",
                  "wav-parser", "https://wav-parser.org")
