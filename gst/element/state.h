// The element's instance: its properties, its pads, the parser, the seek
// stored before the stream started and what is owed downstream with the
// segment (element/downstream.h writes it). It composes the host's part
// (host/host.h) and the track's (media/track.h), which only their rooms
// write, and in push mode holds push/'s object, which owns all push mode
// keeps.
#ifndef WAVGST_STATE_H
#define WAVGST_STATE_H

#include <gst/gst.h>

#include <string>
#include <vector>

#include "host/host.h"
#include "media/track.h"
#include "plugin.h"

namespace wavgst {

class PushMode;

// Of a stream of AC-3 in IEC 61937 bursts (element/bursts.h): the start of
// a burst the last piece cut, carried into the next.
struct BurstCarry {
    std::string bytes;
    guint64 at = 0;
};

// Of a piece longer than a part (media/timing.h), what is still to go: a
// buffer sharing the piece's memory, the bounds of its audio in bytes of
// the data, and whether the segment ends with it.
struct PieceRest {
    GstBuffer *buffer = nullptr;
    guint64 lo = 0, hi = 0;
    bool last = false;
};

// What is owed downstream and the stream's place there; only
// element/downstream.h writes it.
struct Downstream {
    GstSegment segment{};
    // The segment in bytes of the data: audio before `fromOffset` (an
    // accurate seek's target) and from `toOffset` (its stop) is not sent.
    guint64 fromOffset = 0, toOffset = G_MAXUINT64;
    bool needStart = true, needSegment = true, needDiscont = true;
    // The stream's tags and table of contents, held from its announcement
    // until its first segment has gone out, then sent after it.
    std::vector<GstEvent *> afterSegment;
    // Upstream's sticky events (souphttpsrc's http-headers) that came
    // before the element's stream-start, sent on after it; with
    // `startSent`, under the object lock. Upstream's group, if it named one.
    GList *heldEvents = nullptr;
    bool startSent = false;
    guint upstreamGroup = 0;
    bool haveUpstreamGroup = false;
    guint32 seqnum = 0;  // of the last seek, on what the stream sends
    GstClockTime position = 0;  // answered to a position query
};

struct State {
    wavplugin::Plugin plugin;
    bool loaded = false;
    std::string pluginPath, loadedPath;
    guint grant = kDefaultGrant;
    bool ignoreLength = false;  // the audio runs to the stream's end, whatever the data size says
    bool deviceReading = false;  // the plug-in reads the stream as it stands, not the view of its chunks
    GstPad *sinkpad = nullptr;
    GstPad *srcpad = nullptr;

    WavParserHandle handle = nullptr;
    // What the plug-in is lent and reads through (host/), and the track it
    // reads (media/).
    Host host;
    Track track;
    BurstCarry carry;
    // The audio is sent in parts of at most this many bytes (0: pieces
    // whole), what is left of a piece until it has gone.
    guint64 partBytes = 0;
    PieceRest rest;

    Downstream out;  // element/downstream.h
    GstEvent *storedSeek = nullptr;  // a seek sent before the stream started
    // While the sink pad is active in push mode, all push mode keeps
    // (push/push_mode.h); made and destroyed under the sink pad's stream lock.
    PushMode *push = nullptr;
    // The header is read and the stored seek applied; under the
    // object lock. Until then a seek in push mode is stored too.
    bool opened = false;
};

}  // namespace wavgst

G_BEGIN_DECLS
#define GST_TYPE_WAV_PLUGIN_PARSE (gst_wav_plugin_parse_get_type())
G_DECLARE_FINAL_TYPE(GstWavPluginParse, gst_wav_plugin_parse, GST, WAV_PLUGIN_PARSE, GstElement)
G_END_DECLS

struct _GstWavPluginParse {
    GstElement parent;
    wavgst::State *state;
};

#endif
