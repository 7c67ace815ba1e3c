#include "host/push_file.h"

#include <string.h>

#include <algorithm>

#include "host/pull_file.h"
#include "host/push_stream.h"
#include "host/view.h"

namespace wavgst {

namespace {

// Copies what of [at, at + want) is kept from `at` on; 0 where `at` lies
// outside it.
uint32_t fromKept(PushStream &p, guint64 at, guint8 *dst, uint32_t want) {
    if (at < p.keptStart || at >= keptEnd(p)) {
        return 0;
    }
    const uint32_t n = static_cast<uint32_t>(std::min<guint64>(want, keptEnd(p) - at));
    p.kept.copy(dst, static_cast<gsize>(at - p.keptStart), n);
    return n;
}

// The creation's read found no byte at `at`: gives upstream's thread back
// until the read's bytes up to `end` have come (taken up again for each of
// upstream's buffers, a stream of tiny ones would switch stacks for every
// few bytes), the stream ended or push mode stops. False when the read must
// fail.
bool waitFor(Host &h, guint64 at, guint64 end) {
    PushStream &p = *h.push;
    if (p.aborting) {
        // Push mode stops: every read fails at once, however often the
        // plug-in tries, until its creation has returned.
        h.pullFlow = GST_FLOW_FLUSHING;
        return false;
    }
    // Bytes before `at` go once the bound is held: upstream could not push
    // on otherwise. The scan stepping back to them asks upstream again.
    if (p.kept.available() + p.gathered >= kPushBound) {
        settleGather(p);
        discard(p, static_cast<gsize>(std::min<guint64>(at, keptEnd(p)) - p.keptStart));
    }
    p.waitAt = at;
    p.waitEnd = end;
    p.wantsSeek = at < p.keptStart;
    p.waiting = true;
    p.creation.yield();
    p.waiting = false;
    if (p.aborting) {
        h.pullFlow = GST_FLOW_FLUSHING;
        return false;
    }
    if (at < p.keptStart) {
        GST_WARNING_OBJECT(h.sinkpad, "byte %" G_GUINT64_FORMAT " is no longer held and upstream cannot seek", at);
        h.pullFlow = GST_FLOW_ERROR;
        return false;
    }
    return true;
}

int32_t cbRead(void *stream, void *dst, uint32_t count, void *) {
    Host &h = hostOf(stream);
    h.header.read(h.pos, count);
    const bool piece = readsInto(h.lent, dst);
    if (piece) {
        h.lent.offset = h.pos;
    }
    guint8 *out = static_cast<guint8 *>(dst);
    if (!h.creating) {
        // The element found the piece kept before it asked for it.
        count = static_cast<uint32_t>(std::min<gsize>(count, h.push->readLimit));
    }
    bool failed = false;
    const uint32_t done = pushReadKept(h, h.pos, out, count, failed);
    if (!piece) {
        h.view.apply(h.pos, out, done);
    }
    coverDataSize(h, h.pos, out, done);
    h.pos += done;
    return failed ? -1 : static_cast<int32_t>(done);
}

int32_t cbSeek(void *stream, uint64_t offset, int32_t, void *) {
    Host &h = hostOf(stream);
    h.pos = fromPlugin(h, offset);
    // Outside creation the plug-in seeks only for a WAVSeek.
    if (!h.creating) {
        h.push->jump = true;
    }
    return 0;
}

void runCreation(void *data) {
    PushStream &p = *static_cast<PushStream *>(data);
    p.createBody(p.createArg);
    p.creating = false;
}

// Where the creation waits for bytes before what is kept, upstream is asked
// for them here, on the caller's own stack.
Creation settle(Host &h) {
    PushStream &p = *h.push;
    while (p.creating && p.waiting && p.wantsSeek) {
        p.wantsSeek = false;
        const guint64 at = h.pos;
        h.pos = p.waitAt;
        pushSeekUpstream(h);  // refused: the read fails, seeing its byte still not kept
        h.pos = at;
        p.creation.resume();
    }
    return p.creating ? Creation::Waiting : Creation::Done;
}

}  // namespace

uint32_t pushReadKept(Host &h, guint64 from, guint8 *out, uint32_t count, bool &failed) {
    PushStream &p = *h.push;
    uint32_t done = 0;
    while (done < count) {
        settleGather(p);
        const guint64 at = from + done;
        if (at < p.keptStart && at < p.head.size()) {
            // The stream's first bytes, let go: the header read again for
            // the next window of a long stream.
            const uint32_t n = static_cast<uint32_t>(std::min<guint64>(count - done, p.head.size() - at));
            memcpy(out + done, p.head.data() + at, n);
            done += n;
            continue;
        }
        const uint32_t n = fromKept(p, from + done, out + done, count - done);
        done += n;
        if (n > 0) {
            continue;
        }
        if (p.eos || !h.creating || !p.creating) {
            break;
        }
        if (!waitFor(h, from + done, from + count)) {
            failed = true;
            break;
        }
    }
    return done;
}

HostFileServices pushFileTable() {
    return HostFileServices{openStream, closeStream, cbRead, cbSeek, tellStream, streamSize, nullptr, nullptr, nullptr};
}

Creation pushCreate(Host &h, void (*create)(void *), void *arg) {
    PushStream &p = *h.push;
    p.createBody = create;
    p.createArg = arg;
    p.creating = true;
    p.waiting = p.wantsSeek = p.aborting = false;
    if (!p.creation.start(runCreation, &p)) {
        // No stack to be had: the creation runs here, its reads of bytes not
        // yet arrived ending short, as at the end of the stream.
        p.creating = false;
        create(arg);
        return Creation::Done;
    }
    return settle(h);
}

Creation pushContinueCreate(Host &h) {
    PushStream &p = *h.push;
    if (!p.creating) {
        return Creation::Done;
    }
    settleGather(p);
    if (p.waiting && !p.eos && p.waitAt >= p.keptStart && p.waitEnd > keptEnd(p)) {
        // A skip in the header: what it skips goes once the bound is held.
        if (p.kept.available() >= kPushBound) {
            discard(p, static_cast<gsize>(std::min(p.waitAt, keptEnd(p)) - p.keptStart));
        }
        return Creation::Waiting;
    }
    p.creation.resume();
    return settle(h);
}

bool pushCreating(const Host &h) { return h.push != nullptr && h.push->creating; }

bool pushPull(Host &h, guint64 offset, guint size, GstBuffer **buffer) {
    PushStream &p = *h.push;
    settleGather(p);
    if (offset < p.head.size() && offset < p.keptStart && size > 0) {
        const gsize n = static_cast<gsize>(std::min<guint64>(size, p.head.size() - offset));
        if (*buffer == nullptr) {
            *buffer = gst_buffer_new_memdup(p.head.data() + offset, n);
        } else {
            gst_buffer_set_size(*buffer, static_cast<gssize>(gst_buffer_fill(*buffer, 0, p.head.data() + offset, n)));
        }
        return true;
    }
    const guint64 end = keptEnd(p);
    if (offset < p.keptStart || offset >= end || size == 0) {
        h.pullFlow = GST_FLOW_EOS;
        return false;
    }
    const gsize n = static_cast<gsize>(std::min<guint64>(size, end - offset));
    const gsize from = static_cast<gsize>(offset - p.keptStart);
    const bool fresh = *buffer == nullptr;
    if (fresh) {
        *buffer = gst_buffer_new_allocate(nullptr, n, nullptr);
    }
    GstMapInfo map;
    if (!gst_buffer_map(*buffer, &map, GST_MAP_WRITE)) {
        if (fresh) {
            gst_buffer_unref(*buffer);
            *buffer = nullptr;
        }
        h.pullFlow = GST_FLOW_ERROR;
        return false;
    }
    const gsize fits = std::min(n, map.size);
    p.kept.copy(map.data, from, fits);
    gst_buffer_unmap(*buffer, &map);
    gst_buffer_set_size(*buffer, static_cast<gssize>(fits));
    return true;
}

}  // namespace wavgst
