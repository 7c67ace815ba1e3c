// What the element gives the plug-in: its three tables and the state behind
// them, which the plug-in's calls get back as their context. The stream as
// the plug-in reads it (pulled, or pushed by upstream and kept by push/), the header's field
// reads during creation, and the one buffer lent for a piece. Only host/
// writes it; the element and media/ read it and call host/'s functions.
#ifndef WAVGST_HOST_H
#define WAVGST_HOST_H

#include <gst/gst.h>

#include <string>

#include "field_reads.h"
#include "file_view.h"
#include "host/lent_buffer.h"
#include "wav_parser.h"

namespace wavgst {

// The most bytes of stream the element holds in push mode.
constexpr gsize kPushBound = 1024 * 1024;

// The stream as push mode keeps it (push/push_mode.h), to host/'s own reads
// of it: the walk for the view during the plug-in's creation, and the
// element's reads of header chunks after it.
class PushedStream {
public:
    // Up to `count` bytes from `from`; during the plug-in's creation, on its
    // stack, waiting for bytes not yet arrived. Fewer only at the end of the
    // stream, or with `failed` set where the read must fail (push mode stops).
    virtual uint32_t read(guint64 from, guint8 *out, uint32_t count, bool &failed) = 0;
    // Serves [offset, offset + size) of what is kept, never waiting nor
    // asking upstream. False, with the flow kept in `pullFlow` (EOS where it
    // is not kept), otherwise.
    virtual bool pull(guint64 offset, guint size, GstBuffer **buffer) = 0;

protected:
    ~PushedStream() = default;
};

// Audio longer than the plug-in's 32-bit offsets reach, served in windows
// (host/view.h): the plug-in reads the header, then one window of whole
// blocks of the audio, at offsets it sees shifted by the windows before.
struct Windows {
    bool on = false;
    guint64 start = 0;  // the audio's first byte; the header before it is never shifted
    guint64 span = 0;   // bytes of audio in each window, whole blocks
    guint64 index = 0;  // the window the plug-in reads
    guint64 total = 0;  // bytes of audio in all; riff::FileView::kToTheEnd: until the stream ends
    guint64 shift() const { return index * span; }
};

// A block pulled from upstream, kept as upstream delivered it, mapped.
struct PulledBlock {
    GstBuffer *buffer = nullptr;
    GstMapInfo map{};
    guint64 start = 0;
    bool holds(guint64 at) const { return buffer != nullptr && at >= start && at < start + map.size; }
};

struct Host {
    GstPad *sinkpad = nullptr;  // the element's, that the stream comes through
    HostFileServices files{};
    HostMemoryServices memory{};
    HostBufferServices buffers{};

    // The stream as the plug-in sees it.
    guint64 pos = 0;
    GstFlowReturn pullFlow = GST_FLOW_OK;  // of the last failed pull
    // The read-ahead block of the plug-in's small reads; and the block the
    // walk for the view pulled past it (a header behind a long chunk, the
    // chunks after the audio), which the plug-in's scan reaches later and
    // the element's reading of those chunks after the creation.
    PulledBlock ahead, walkBlock;
    guint64 pulls = 0;
    // Whether upstream fills a buffer it is given (a source): then pieces
    // are pulled into the lent buffer; else into upstream's, then copied.
    bool fillsGiven = false;

    // Creation, and the reads the header made.
    bool creating = false;  // field reads are recorded only during creation
    bool parsing = false;   // a parser exists over the stream
    bool ignoreLength = false;  // the data size read is made to say the rest of the stream
    wavplugin::FieldReads header;
    // The file as the plug-in's reads of its header see it (host/view.h);
    // empty: as it stands.
    riff::FileView view;
    // The walk the view was made from; in pull mode a whole one (`walkWhole`),
    // which the element's tags and markers are taken from too.
    riff::Walk walk;
    bool walkWhole = false;
    Windows windows;
    // The stream offset where the audio the plug-in hands out ends, once
    // the element knows it (host/pull_file.h's setAudioEnd).
    guint64 audioEnd = G_MAXUINT64;
    // The plug-in's last small read during creation, where a data chunk's
    // id may lie just before the size field it reads next.
    std::string lastRead;
    guint64 lastReadAt = 0;

    LentBuffer lent;  // host/lent_buffer.h

    // While the sink pad is active in push mode: what upstream pushed, kept
    // for the plug-in's reads and the element's own.
    PushedStream *pushed = nullptr;
};

inline Host &hostOf(void *app) { return *static_cast<Host *>(app); }

inline bool pushMode(const Host &h) { return h.pushed != nullptr; }

// Sets the tables and the pad the stream comes through; the pull table
// until push mode begins.
void initHost(Host &h, GstPad *sinkpad);

// The plug-in's creation begins: no field read yet, no failed pull. With
// `ignoreLength` the data chunk's size is read as the rest of the stream.
void beginCreation(Host &h, bool ignoreLength);
// It ended, with a parser (`created`) or without.
void endCreation(Host &h, bool created);
// The parser is destroyed: drops the read-ahead block.
void endParsing(Host &h);

// Forgets the flow of the last failed pull, before a call that pulls.
void clearPullFlow(Host &h);

}  // namespace wavgst

GST_DEBUG_CATEGORY_EXTERN(wav_debug);
#define GST_CAT_DEFAULT wav_debug

#endif
