// The element in push mode (a pipe, a network source): one object, made
// when the sink pad activates in push mode and destroyed when it ends, that
// owns all push mode keeps. Everything runs on upstream's thread: the chain
// function adds what arrives to what is kept and drives the plug-in itself,
// asking for a piece only once its bytes are kept (and the pacing lets it
// go), so the plug-in's read finds them there and nothing waits. Only the
// plug-in's creation reads bytes no one can know in advance (the header's
// chunks): it runs on a small stack of its own, and a read of bytes not yet
// arrived gives upstream's thread back to upstream; the next push (or the
// end) takes it up again.
//
// What is kept: every byte from the start of the stream until the parser
// is created (the scan steps back, the element re-reads header chunks),
// then only what the plug-in has not read yet; kPushBound bytes at most
// (one upstream buffer more when upstream pushes larger buffers). A read
// before what is kept, and every seek of the plug-in's WAVSeek, asks
// upstream for a BYTES seek; a forward skip in the header discards what it
// skips once the bound is held.
//
// A byte of audio is copied once on its way out: from the buffer upstream
// pushed into the buffer lent to the plug-in, which goes downstream.
//
// Every function here is called under the sink pad's stream lock, but
// flush-start's event and the seek of another thread (askUpstream).
#ifndef WAVGST_PUSH_MODE_H
#define WAVGST_PUSH_MODE_H

#include <gst/gst.h>

#include "host/host.h"
#include "media/track.h"
#include "push/coroutine.h"
#include "push/kept.h"
#include "push/pacing.h"

namespace wavgst {

// What push mode asks of the element above it, which it is made with.
struct PushCalls {
    // On the creation's own stack: the plug-in's creation over the stream.
    WavResult (*create)(GstElement *element) = nullptr;
    // What the element makes of the creation's result: the stream announced,
    // or the error posted and the stream stopped (false).
    bool (*opened)(GstElement *element, WavResult result) = nullptr;
    // Whether part of the last piece is still to go.
    bool (*restToGo)(GstElement *element) = nullptr;
    // The next piece, or part of one, sent downstream, with the audio it
    // carried in `sent`; false once the stream stopped.
    bool (*nextPiece)(GstElement *element, GstClockTime &sent) = nullptr;
    // Upstream refused the BYTES seek to the plug-in's place: an error, and
    // the stream stops with EOS downstream.
    void (*seekRefused)(GstElement *element) = nullptr;
    // A flush ended, of upstream's own or of the element's own seek
    // (`ours`): what is left of a piece goes, and where it was upstream's,
    // what a flush takes downstream is owed again.
    void (*flushed)(GstElement *element, bool ours) = nullptr;
    // The part pieces are cut in (media/timing.h), 0 for none.
    guint64 (*partBytes)(GstElement *element) = nullptr;
};

class PushMode final : public PushedStream {
public:
    // Push mode starts: the plug-in's file table is this one, the sink
    // pad's chain function push mode's, nothing is kept, offsets count
    // from 0.
    PushMode(GstElement *element, Host &h, const Track &track, GstPad *srcpad, const PushCalls &calls);
    // Push mode ends: a creation that waits is run to its end, its reads
    // failing as flushing, what is kept is let go, and the file table is
    // the pull one again.
    ~PushMode();
    PushMode(const PushMode &) = delete;
    PushMode &operator=(const PushMode &) = delete;

    // Upstream's EOS, flush-start, flush-stop and segment; takes `event`.
    gboolean event(GstEvent *event);

    // The element's seek moved the plug-in (or flushed downstream), on a
    // thread of its own that holds the stream lock: upstream is asked for
    // the stream from the plug-in's place. Returns without the lock, which
    // upstream's seek needs to stop and flush its own thread.
    void askUpstream();
    // The stream stopped (its end, an error, a flush): the chain function
    // answers upstream with `flow` (EOS for a segment's end) until a seek.
    void halt(GstFlowReturn flow);
    // The plug-in, created again over the next window of a long stream,
    // sought to `at`: where the stream already is, upstream needs no seek.
    void stayPut(guint64 at);

    // The stream as host/ reads it (host/host.h).
    uint32_t read(guint64 from, guint8 *out, uint32_t count, bool &failed) override;
    bool pull(guint64 offset, guint size, GstBuffer **buffer) override;

private:
    enum class Creation { Waiting, Done };

    static GstFlowReturn chainFunction(GstPad *pad, GstObject *parent, GstBuffer *buffer);
    GstFlowReturn chain(GstBuffer *buffer);
    GstFlowReturn drive();
    bool pieceReady();
    void release();
    void restart();

    static int32_t cbRead(void *stream, void *dst, uint32_t count, void *app);
    static int32_t cbSeek(void *stream, uint64_t offset, int32_t origin, void *app);

    Creation create();
    Creation continueCreate();
    Creation settleCreation();
    bool waitFor(guint64 at, guint64 end);
    static void runCreation(void *data);

    void prepareSeek();
    void seekDone(bool accepted);
    bool seekUpstream();

    GstElement *element_;
    Host &h_;
    const Track &track_;
    GstPad *srcpad_;
    PushCalls calls_;

    Kept kept_;
    bool eos_ = false;        // upstream ended the stream, and has not flushed since
    gsize readLimit_ = 0;     // the most a read outside creation returns
    // The chain function looks at the plug-in again only once what is kept
    // reaches this stream offset (the piece's bytes, or the next look at
    // the clock); 0: at the next buffer.
    guint64 wakeAt_ = 0;
    Pacing pacing_;
    // The stream stopped, with what the chain function answers upstream
    // until a seek starts it again.
    bool halted_ = false;
    GstFlowReturn answer_ = GST_FLOW_OK;

    // The plug-in's creation, on its own stack, and its result.
    Coroutine creation_;
    bool creating_ = false;   // started, not yet returned
    WavResult created_ = WAV_OK;
    bool waiting_ = false;    // its read waits for the bytes [waitAt_, waitEnd_)
    guint64 waitAt_ = 0, waitEnd_ = 0;
    bool wantsSeek_ = false;  // ... which lie before what is kept: upstream must seek
    bool aborting_ = false;   // its read fails, so that it returns

    // Upstream asked for the stream from elsewhere.
    bool jump_ = false;       // the plug-in's WAVSeek: upstream is asked for the stream from there
    bool ownSeek_ = false;    // upstream's flush answers our own seek
    guint64 seekTarget_ = 0;  // of that seek
    guint64 resumeAt_ = 0;    // where upstream's stream goes on should it refuse
    bool awaitSeek_ = false;  // until it flushes, upstream's buffers are of the old place
};

// Whether upstream of `sinkpad` can seek in bytes (its answer to the
// seeking query).
bool upstreamSeeksBytes(GstPad *sinkpad);

}  // namespace wavgst

#endif
