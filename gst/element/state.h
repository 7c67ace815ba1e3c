// The element's instance and everything of it that is C++, shared by the
// rooms of the element: its host tables, its caps and tags, its pads.
#ifndef WAVGST_STATE_H
#define WAVGST_STATE_H

#include <gst/gst.h>

#include <string>

#include "plugin.h"

namespace wavgst {

constexpr guint kDefaultGrant = 65536;
constexpr guint64 kNsPerUs = 1000;

// The plug-in's header as the file table saw it during creation: a read
// not right after a tell is a field read (a scan window's read follows a
// tell). The first is RIFF's size, the second the fmt chunk's size, the
// last the data chunk's size.
struct HeaderReads {
    guint count = 0;
    guint64 first = 0, second = 0, last = 0;
};

// How the audio is cut and timed (element/timing.h): in units of
// `unitBytes` bytes holding `unitSamples` samples each (a frame, an ADPCM
// block), or by the byte rate alone when `unitSamples` is 0. A `unitBytes`
// of 0: no rate is known, and times are the plug-in's.
struct Timing {
    guint32 unitBytes = 0;
    guint32 unitSamples = 0;
    guint64 dataLength = 0;  // bytes of the data chunk, as the plug-in bounded it
};

struct State {
    wavprobe::Plugin plugin;
    bool loaded = false;
    std::string pluginPath, loadedPath;
    guint grant = kDefaultGrant;
    bool ignoreLength = false;  // the audio runs to the stream's end, whatever the data size says
    guint pieceSize = kDefaultGrant;  // the grant, in whole blocks of the coding
    GstPad *sinkpad = nullptr;
    GstPad *srcpad = nullptr;

    WavParserHandle handle = nullptr;
    HostFileServices files{};
    HostMemoryServices memory{};
    HostBufferServices buffers{};

    // The stream as the plug-in sees it.
    guint64 pos = 0;
    GstFlowReturn pullFlow = GST_FLOW_OK;  // of the last failed pull
    // The read-ahead block, kept as upstream delivered it, mapped.
    GstBuffer *ahead = nullptr;
    GstMapInfo aheadMap{};
    guint64 aheadStart = 0;
    guint64 pulls = 0;
    // Whether upstream fills a buffer it is given (a source): then pieces
    // are pulled into the lent buffer; else into upstream's, then copied.
    bool fillsGiven = false;
    bool afterTell = false;
    bool creating = false;  // field reads are recorded only during creation
    HeaderReads header;
    // The plug-in's last small read during creation, where a data chunk's
    // id may lie just before the size field it reads next.
    std::string lastRead;
    guint64 lastReadAt = 0;

    // The one buffer lent to the plug-in during a call.
    GstBuffer *lent = nullptr;
    GstMapInfo lentMap{};
    bool lentMapped = false;
    guint64 lentOffset = 0;

    // Track properties.
    guint64 durationUs = 0;
    guint32 decoderType = 0, decoderSubtype = 0, channels = 0, rate = 0, bits = 0, blockAlign = 0;
    guint32 bitRate = 0;
    bool rawPcm = false;
    // Where the fmt chunk the plug-in decoded starts (its id), and where
    // its data begins; 0 when unknown.
    guint64 fmtAt = 0, dataStart = 0;
    Timing timing;
    // AC-3 in IEC 61937 bursts of this period (element/bursts.h), else 0;
    // the start of a burst the last piece cut, carried into the next.
    guint32 burstBytes = 0;
    std::string carry;
    guint64 carryAt = 0;
    GstClockTime duration = GST_CLOCK_TIME_NONE;  // exact, when timed by bytes

    // Stream state downstream.
    GstSegment segment{};
    bool needStart = true, needSegment = true, needDiscont = true;
    // Upstream's sticky events (souphttpsrc's http-headers) that came
    // before the element's stream-start, sent on after it; with
    // `startSent`, under the object lock. Upstream's group, if it named one.
    GList *heldEvents = nullptr;
    bool startSent = false;
    guint upstreamGroup = 0;
    bool haveUpstreamGroup = false;
    guint32 seqnum = 0;
    // The segment in bytes of the data: audio before `fromOffset` (an
    // accurate seek's target) and from `toOffset` (its stop) is not pushed.
    guint64 fromOffset = 0, toOffset = G_MAXUINT64;
    GstEvent *storedSeek = nullptr;  // a seek sent before the stream started
    // The task has read the header and applied the stored seek; under the
    // object lock. Until then a seek in push mode is stored too.
    bool opened = false;
    GstClockTime position = 0;

    // Push mode (host/push_file.h): what upstream pushed, kept for the
    // plug-in's reads; null until the sink pad first activates in push mode.
    struct PushStream *push = nullptr;
};

inline State &stateOf(void *app) { return *static_cast<State *>(app); }

inline GstClockTime durationNs(const State &s) {
    return GST_CLOCK_TIME_IS_VALID(s.duration) ? s.duration : s.durationUs * kNsPerUs;
}

}  // namespace wavgst

G_BEGIN_DECLS
#define GST_TYPE_WAV_PLUGIN_PARSE (gst_wav_plugin_parse_get_type())
G_DECLARE_FINAL_TYPE(GstWavPluginParse, gst_wav_plugin_parse, GST, WAV_PLUGIN_PARSE, GstElement)
G_END_DECLS

struct _GstWavPluginParse {
    GstElement parent;
    wavgst::State *state;
};

GST_DEBUG_CATEGORY_EXTERN(wav_debug);
#define GST_CAT_DEFAULT wav_debug

#endif
