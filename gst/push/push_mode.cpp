#include "push/push_mode.h"

#include <gst/base/gstbasesink.h>

#include <algorithm>

#include "host/lent_buffer.h"
#include "host/pull_file.h"
#include "host/view.h"

namespace wavgst {

namespace {

PushMode &pushModeOf(Host &h) { return *static_cast<PushMode *>(h.pushed); }

bool reachesClockedSink(GstPad *pad, int depth);

// Whether the pads that `pad`'s data goes on to (an element's source pads, a
// ghost pad's inside or outside) lead to a sink that syncs to the clock.
bool passesOnToClockedSink(GstPad *pad, int depth) {
    GstIterator *it = gst_pad_iterate_internal_links(pad);
    if (it == nullptr) {
        return false;
    }
    bool found = false;
    GValue item = G_VALUE_INIT;
    bool more = true;
    while (more && !found) {
        switch (gst_iterator_next(it, &item)) {
        case GST_ITERATOR_OK: {
            GstPad *out = GST_PAD(g_value_get_object(&item));
            if (GstPad *peer = gst_pad_get_peer(out)) {
                found = reachesClockedSink(peer, depth + 1);
                gst_object_unref(peer);
            }
            g_value_reset(&item);
            break;
        }
        case GST_ITERATOR_RESYNC:
            gst_iterator_resync(it);
            break;
        default:
            more = false;
            break;
        }
    }
    g_value_unset(&item);
    gst_iterator_free(it);
    return found;
}

// Whether data into `pad` reaches a sink that plays in real time (a base
// sink that syncs to the clock), through the elements and bins that pass it
// on. A latency query would tell only once a sink has prerolled, after the
// first piece; the walk is bounded, as a pipeline's graph may change under it.
bool reachesClockedSink(GstPad *pad, int depth) {
    constexpr int kMostHops = 32;
    if (depth > kMostHops) {
        return false;
    }
    GstElement *e = gst_pad_get_parent_element(pad);
    if (e != nullptr && GST_IS_BASE_SINK(e)) {
        const bool sync = gst_base_sink_get_sync(GST_BASE_SINK(e));
        gst_object_unref(e);
        return sync;
    }
    if (e != nullptr) {
        gst_object_unref(e);
    }
    return passesOnToClockedSink(pad, depth);
}

// Once the stream is open, before its first piece: into a sink that plays
// in real time, the pieces are short from the first and stay so, as an
// application's EOS waits for the sink to play all it took, and for a
// queue between to empty (which takes the first pieces at once).
void paceFromTheStart(GstPad *srcpad, Pacing &pacing) {
    GstPad *peer = gst_pad_get_peer(srcpad);
    if (peer == nullptr) {
        return;
    }
    if (reachesClockedSink(peer, 0)) {
        GST_DEBUG_OBJECT(srcpad, "a sink downstream syncs to the clock: pieces are short from the start");
        pacing.clockedSink();
    }
    gst_object_unref(peer);
}

// Asks upstream of `sinkpad` for the stream from `offset`, with a flushing
// BYTES seek; false when it cannot seek or refused.
bool sendSeek(GstPad *sinkpad, guint64 offset) {
    if (!upstreamSeeksBytes(sinkpad)) {
        return false;
    }
    GST_DEBUG_OBJECT(sinkpad, "asking upstream for the stream from byte %" G_GUINT64_FORMAT, offset);
    GstEvent *seek = gst_event_new_seek(1.0, GST_FORMAT_BYTES,
                                        static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE),
                                        GST_SEEK_TYPE_SET, static_cast<gint64>(offset), GST_SEEK_TYPE_NONE, -1);
    return gst_pad_push_event(sinkpad, seek);
}

}  // namespace

PushMode::PushMode(GstElement *element, Host &h, const Track &track, GstPad *srcpad, const PushCalls &calls)
    : element_(element), h_(h), track_(track), srcpad_(srcpad), calls_(calls) {
    h_.files = HostFileServices{openStream, closeStream, cbRead, cbSeek, tellStream, streamSize,
                                nullptr, nullptr, nullptr};
    h_.pushed = this;
    gst_pad_set_element_private(h_.sinkpad, this);
    gst_pad_set_chain_function(h_.sinkpad, chainFunction);
}

// A buffer's way: kept, then the plug-in driven (its creation, or a piece
// once its bytes are kept), the plug-in's read copying the piece out of
// what is kept into the buffer lent to it, which goes downstream.
GstFlowReturn PushMode::chainFunction(GstPad *pad, GstObject *, GstBuffer *buffer) {
    // The pad's, set with the chain function: no lookup for every buffer.
    PushMode *p = static_cast<PushMode *>(GST_PAD_ELEMENT_PRIVATE(pad));
    if (p == nullptr) {
        gst_buffer_unref(buffer);
        return GST_FLOW_FLUSHING;
    }
    return p->chain(buffer);
}

GstFlowReturn PushMode::chain(GstBuffer *buffer) {
    if (halted_) {
        gst_buffer_unref(buffer);
        return answer_;
    }
    guint64 end = 0;
    if (awaitSeek_) {
        // Of the place before our seek, which upstream has not flushed yet.
        resumeAt_ += gst_buffer_get_size(buffer);
        gst_buffer_unref(buffer);
    } else if (kept_.add(buffer)) {
        end = kept_.end();
    } else {
        GST_ELEMENT_ERROR(element_, RESOURCE, READ, ("Could not read the stream."),
                          ("a buffer from upstream cannot be mapped"));
        return GST_FLOW_ERROR;
    }
    // Most buffers only add to a piece still short of its bytes.
    if (end < wakeAt_) {
        return GST_FLOW_OK;
    }
    return drive();
}

// Drives the plug-in as far as what is kept takes it: its creation, then
// pieces while their bytes are here. What the chain function answers.
GstFlowReturn PushMode::drive() {
    wakeAt_ = 0;
    while (!halted_) {
        if (!h_.parsing) {
            const Creation c = creating_ ? continueCreate() : create();
            if (c == Creation::Waiting) {
                return GST_FLOW_OK;
            }
            if (!calls_.opened(element_, created_)) {
                break;
            }
            paceFromTheStart(srcpad_, pacing_);
            continue;
        }
        if (!calls_.restToGo(element_)) {
            release();
            if (jump_) {
                // A seek applied on this thread (one stored before the header),
                // or upstream flushed to another place by itself.
                if (!seekUpstream()) {
                    calls_.seekRefused(element_);
                    break;
                }
                return GST_FLOW_OK;
            }
            if (!pieceReady()) {
                return GST_FLOW_OK;
            }
        }
        // A piece, or the next part of one, each send timed by the audio
        // it carried.
        Clocks &clocks = systemClocks();
        const gint64 before = clocks.monotonicUs();
        GstClockTime sent = 0;
        if (calls_.nextPiece(element_, sent)) {
            pacing_.notePace(track_, clocks.monotonicUs() - before, sent);
        }
    }
    return answer_;
}

// Whether the next piece may be asked for, its bytes kept (push/pacing.h);
// sets how much of them the plug-in's read gives.
bool PushMode::pieceReady() {
    Held in;
    in.pos = h_.pos;
    in.held = kept_.from(h_.pos);
    in.grant = std::min<guint64>(h_.lent.size, kPushBound);
    in.windowEnd = windowEnd(h_);
    in.partBytes = calls_.partBytes(element_);
    in.ended = eos_;
    const Verdict v = pacing_.pieceReady(track_, in, systemClocks());
    if (!v.ready) {
        wakeAt_ = v.wakeAt;
        return false;
    }
    if (v.early) {
        GST_LOG_OBJECT(h_.sinkpad, "upstream is slower than the grant: %" G_GUINT64_FORMAT " bytes go out", v.goes);
    }
    readLimit_ = static_cast<gsize>(v.goes);
    return true;
}

int32_t PushMode::cbRead(void *stream, void *dst, uint32_t count, void *) {
    Host &h = hostOf(stream);
    PushMode &p = pushModeOf(h);
    h.header.read(h.pos, count);
    const bool piece = readsInto(h.lent, dst);
    if (piece) {
        h.lent.offset = h.pos;
    }
    guint8 *out = static_cast<guint8 *>(dst);
    if (!h.creating) {
        // The element found the piece kept before it asked for it.
        count = static_cast<uint32_t>(std::min<gsize>(count, p.readLimit_));
    }
    bool failed = false;
    const uint32_t done = p.read(h.pos, out, count, failed);
    if (!piece) {
        h.view.apply(h.pos, out, done);
    }
    coverDataSize(h, h.pos, out, done);
    h.pos += done;
    return failed ? -1 : static_cast<int32_t>(done);
}

int32_t PushMode::cbSeek(void *stream, uint64_t offset, int32_t, void *) {
    Host &h = hostOf(stream);
    h.pos = fromPlugin(h, offset);
    // Outside creation the plug-in seeks only for a WAVSeek.
    if (!h.creating) {
        pushModeOf(h).jump_ = true;
    }
    return 0;
}

uint32_t PushMode::read(guint64 from, guint8 *out, uint32_t count, bool &failed) {
    uint32_t done = 0;
    while (done < count) {
        const uint32_t n = kept_.copy(from + done, out + done, count - done);
        done += n;
        if (n > 0) {
            continue;
        }
        if (eos_ || !h_.creating || !creating_) {
            break;
        }
        if (!waitFor(from + done, from + count)) {
            failed = true;
            break;
        }
    }
    return done;
}

// Before a piece: lets go what the plug-in has read; where upstream went
// elsewhere by itself, past the plug-in's place, a jump is pending.
void PushMode::release() {
    if (h_.pos < kept_.start() && !awaitSeek_) {
        jump_ = true;  // upstream went elsewhere: ask it for the stream from here again
    }
    kept_.releaseBefore(h_.pos);
}

bool PushMode::pull(guint64 offset, guint size, GstBuffer **buffer) {
    const GstFlowReturn flow = kept_.fill(offset, size, buffer);
    if (flow != GST_FLOW_OK) {
        h_.pullFlow = flow;
        return false;
    }
    return true;
}

// The plug-in's creation, on a stack of its own. Waiting: its read waits
// for bytes not yet arrived, and upstream's thread may go. Done: it returned
// (with or without a parser, in `created_`).
PushMode::Creation PushMode::create() {
    creating_ = true;
    waiting_ = wantsSeek_ = aborting_ = false;
    if (!creation_.start(runCreation, this)) {
        // No stack to be had: the creation runs here, its reads of bytes not
        // yet arrived ending short, as at the end of the stream.
        creating_ = false;
        created_ = calls_.create(element_);
        return Creation::Done;
    }
    return settleCreation();
}

void PushMode::runCreation(void *data) {
    PushMode &p = *static_cast<PushMode *>(data);
    p.created_ = p.calls_.create(p.element_);
    p.creating_ = false;
}

// The creation's read found no byte at `at`: gives upstream's thread back
// until the read's bytes up to `end` have come (taken up again for each of
// upstream's buffers, a stream of tiny ones would switch stacks for every
// few bytes), the stream ended or push mode stops. False when the read must
// fail.
bool PushMode::waitFor(guint64 at, guint64 end) {
    if (aborting_) {
        // Push mode stops: every read fails at once, however often the
        // plug-in tries, until its creation has returned.
        h_.pullFlow = GST_FLOW_FLUSHING;
        return false;
    }
    // Bytes before `at` go once the bound is held: upstream could not push
    // on otherwise. The scan stepping back to them asks upstream again.
    if (kept_.size() >= kPushBound) {
        kept_.releaseBefore(at);
    }
    waitAt_ = at;
    waitEnd_ = end;
    wantsSeek_ = at < kept_.start();
    waiting_ = true;
    creation_.yield();
    waiting_ = false;
    if (aborting_) {
        h_.pullFlow = GST_FLOW_FLUSHING;
        return false;
    }
    if (at < kept_.start()) {
        GST_WARNING_OBJECT(h_.sinkpad, "byte %" G_GUINT64_FORMAT " is no longer held and upstream cannot seek", at);
        h_.pullFlow = GST_FLOW_ERROR;
        return false;
    }
    return true;
}

// Takes a waiting creation up again where what it waits for has come (its
// bytes, the end of the stream).
PushMode::Creation PushMode::continueCreate() {
    if (!creating_) {
        return Creation::Done;
    }
    if (waiting_ && !eos_ && waitAt_ >= kept_.start() && waitEnd_ > kept_.end()) {
        // A skip in the header: what it skips goes once the bound is held.
        if (kept_.size() >= kPushBound) {
            kept_.releaseBefore(waitAt_);
        }
        return Creation::Waiting;
    }
    creation_.resume();
    return settleCreation();
}

// Where the creation waits for bytes before what is kept, upstream is asked
// for them here, on the caller's own stack.
PushMode::Creation PushMode::settleCreation() {
    while (creating_ && waiting_ && wantsSeek_) {
        wantsSeek_ = false;
        const guint64 at = h_.pos;
        h_.pos = waitAt_;
        seekUpstream();  // refused: the read fails, seeing its byte still not kept
        h_.pos = at;
        creation_.resume();
    }
    return creating_ ? Creation::Waiting : Creation::Done;
}

gboolean PushMode::event(GstEvent *event) {
    switch (GST_EVENT_TYPE(event)) {
    case GST_EVENT_EOS:
        // Of the old place while our seek is under way: upstream starts again.
        if (!awaitSeek_) {
            eos_ = true;
            drive();
        }
        break;
    case GST_EVENT_FLUSH_START:
        // Upstream flushing by itself flushes downstream too, where its
        // thread may wait in a send of ours. Our own seek's flush is ours:
        // the element flushed downstream itself, if the seek asked it to.
        if (!ownSeek_) {
            return gst_pad_push_event(srcpad_, event);
        }
        break;
    case GST_EVENT_FLUSH_STOP: {
        wakeAt_ = 0;
        const bool ours = ownSeek_;
        kept_.clear();
        if (ours) {
            kept_.restartAt(seekTarget_);
            ownSeek_ = awaitSeek_ = false;
        }
        eos_ = false;
        calls_.flushed(element_, ours);
        if (!ours) {
            return gst_pad_push_event(srcpad_, event);
        }
        break;
    }
    case GST_EVENT_SEGMENT: {
        const GstSegment *segment = nullptr;
        gst_event_parse_segment(event, &segment);
        // Where the bytes that follow lie, when upstream says so in bytes.
        if (segment->format == GST_FORMAT_BYTES) {
            kept_.placeNext(segment->start);
        }
        wakeAt_ = 0;
        break;
    }
    default:
        break;
    }
    gst_event_unref(event);
    return TRUE;
}

void PushMode::askUpstream() {
    // A flush stopped upstream too, where it had a piece refused: it is
    // asked for the stream again, from the plug-in's place, even for a seek
    // refused.
    restart();
    prepareSeek();
    GstPad *sinkpad = h_.sinkpad;
    const guint64 target = seekTarget_;
    GST_PAD_STREAM_UNLOCK(sinkpad);
    // Upstream's flush, on this thread, ended our seek: the stream from the
    // new place may already be on its way downstream (into a sink that
    // prerolls and holds it), so the lock is taken again only where it
    // refused or did not flush, when what it pushes is dropped meanwhile.
    // The pad's deactivation, which ends push mode, waits for the seek:
    // both run under the pipeline's state lock.
    const bool accepted = sendSeek(sinkpad, target);
    if (!accepted || ownSeek_) {
        GST_PAD_STREAM_LOCK(sinkpad);
        seekDone(accepted);
        if (!accepted && !halted_) {
            calls_.seekRefused(element_);
        }
        GST_PAD_STREAM_UNLOCK(sinkpad);
    }
}

// A seek of upstream's in two steps where the caller holds the stream lock:
// prepareSeek under it (buffers of the old place are dropped from then on),
// the seek sent without it, then seekDone under it again. From upstream's
// thread, seekUpstream does all three.
void PushMode::prepareSeek() {
    jump_ = false;
    ownSeek_ = awaitSeek_ = true;
    seekTarget_ = h_.pos;
    resumeAt_ = kept_.end();
    eos_ = false;
    kept_.restartAt(h_.pos);
}

void PushMode::seekDone(bool accepted) {
    if (accepted && ownSeek_) {
        // Upstream did not flush: what it pushes from now on is of the new
        // place, if it took the seek.
        kept_.restartAt(seekTarget_);
        eos_ = false;
    }
    ownSeek_ = awaitSeek_ = false;
    if (!accepted) {
        kept_.restartAt(resumeAt_);
        GST_WARNING_OBJECT(h_.sinkpad, "upstream refused to seek to byte %" G_GUINT64_FORMAT, seekTarget_);
    }
}

bool PushMode::seekUpstream() {
    prepareSeek();
    const bool accepted = sendSeek(h_.sinkpad, seekTarget_);
    seekDone(accepted);
    return accepted;
}

void PushMode::halt(GstFlowReturn flow) {
    // Upstream stops too, rather than pushing what no one reads: a
    // segment's end asks for a seek to go on.
    halted_ = true;
    answer_ = flow == GST_FLOW_OK ? GST_FLOW_EOS : flow;
}

void PushMode::restart() {
    halted_ = false;
    answer_ = GST_FLOW_OK;
    pacing_.restart();
    wakeAt_ = 0;
}

void PushMode::stayPut(guint64 at) {
    if (h_.pos == at) {
        jump_ = false;
    }
}

PushMode::~PushMode() {
    if (creating_) {
        aborting_ = true;
        creation_.resume();  // its reads fail from now on: it runs to its end
        aborting_ = false;
    }
    kept_.clear();
    GST_INFO_OBJECT(element_, "held at most %" G_GSIZE_FORMAT " bytes of the stream not yet read", kept_.peak());
    gst_pad_set_element_private(h_.sinkpad, nullptr);
    h_.pushed = nullptr;
    h_.files = pullFileTable();
}

bool upstreamSeeksBytes(GstPad *sinkpad) {
    GstQuery *query = gst_query_new_seeking(GST_FORMAT_BYTES);
    gboolean seekable = FALSE;
    if (gst_pad_peer_query(sinkpad, query)) {
        gst_query_parse_seeking(query, nullptr, &seekable, nullptr, nullptr);
    }
    gst_query_unref(query);
    return seekable != FALSE;
}

}  // namespace wavgst
