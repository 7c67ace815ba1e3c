#include "host/pull_file.h"
#include "host/push_file.h"

#include <gst/base/gstbasesrc.h>
#include <string.h>

#include <algorithm>


namespace wavgst {

namespace {

// Small reads (the scan's 128-byte windows, each stepping back 3 bytes, and
// the header fields) come from one block pulled ahead.
constexpr guint kReadAhead = 64 * 1024;

}  // namespace

void recordFieldRead(State &s, uint32_t count) {
    if (!s.creating || s.afterTell || count >= WAV_SAMPLE_READ_SIZE) {
        return;
    }
    HeaderReads &h = s.header;
    if (h.count == 0) {
        h.first = s.pos;
    } else if (h.count == 1) {
        h.second = s.pos;
    }
    h.last = s.pos;
    ++h.count;
}

void coverDataSize(State &s, guint64 at, guint8 *out, uint32_t got) {
    if (!s.creating) {
        return;
    }
    const guint64 last = s.lastReadAt, lastEnd = last + s.lastRead.size();
    if (s.ignoreLength && got == 4 && at >= last + 4 && at <= lastEnd &&
        s.lastRead.compare(static_cast<size_t>(at - 4 - last), 4, "data") == 0) {
        const guint64 size = streamSize(s);
        const guint64 rest = size == 0 ? G_MAXUINT32 : size > at + 4 ? size - (at + 4) : 0;
        const guint32 v = static_cast<guint32>(std::min<guint64>(rest, G_MAXUINT32));
        const guint8 le[4] = {static_cast<guint8>(v), static_cast<guint8>(v >> 8), static_cast<guint8>(v >> 16),
                              static_cast<guint8>(v >> 24)};
        GST_DEBUG_OBJECT(s.sinkpad, "ignore-length: the data size at %" G_GUINT64_FORMAT " read as %u", at, v);
        memcpy(out, le, sizeof le);
    }
    if (got < WAV_SAMPLE_READ_SIZE) {
        s.lastRead.assign(reinterpret_cast<const char *>(out), got);
        s.lastReadAt = at;
    }
}

void *openStream(const char *, const char *, void *app) {
    State &s = stateOf(app);
    s.pos = 0;
    return &s;
}

int32_t closeStream(void *, void *) { return 0; }

namespace {

int32_t cbRead(void *stream, void *dst, uint32_t count, void *) {
    State &s = stateOf(stream);
    recordFieldRead(s, count);
    s.afterTell = false;
    if (count == 0) {
        return 0;
    }
    if (s.lent != nullptr && dst == s.lentMap.data && s.fillsGiven) {
        // A piece: upstream fills the lent buffer itself.
        if (s.lentMapped) {
            gst_buffer_unmap(s.lent, &s.lentMap);
            s.lentMapped = false;
        }
        s.lentOffset = s.pos;
        if (!pull(s, s.pos, count, &s.lent)) {
            return s.pullFlow == GST_FLOW_EOS ? 0 : -1;
        }
        const gsize got = gst_buffer_get_size(s.lent);
        s.pos += got;
        return static_cast<int32_t>(got);
    }
    if (s.lent != nullptr && dst == s.lentMap.data) {
        // A piece from an upstream that answers with a buffer of its own:
        // the one copy, into the lent buffer.
        s.lentOffset = s.pos;
        GstBuffer *piece = nullptr;
        if (!pull(s, s.pos, count, &piece)) {
            return s.pullFlow == GST_FLOW_EOS ? 0 : -1;
        }
        const gsize got = gst_buffer_extract(piece, 0, dst, count);
        gst_buffer_unref(piece);
        s.pos += got;
        return static_cast<int32_t>(got);
    }
    guint8 *out = static_cast<guint8 *>(dst);
    uint32_t done = 0;
    while (done < count) {
        const guint64 at = s.pos + done;
        if (at < s.aheadStart || at >= s.aheadStart + s.aheadMap.size) {
            dropAhead(s);
            GstBuffer *block = nullptr;
            if (!pull(s, at, std::max<guint>(kReadAhead, count - done), &block)) {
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
            if (s.aheadMap.size == 0) {
                break;
            }
        }
        const guint64 inBlock = s.aheadStart + s.aheadMap.size - at;
        const uint32_t n = static_cast<uint32_t>(std::min<guint64>(count - done, inBlock));
        memcpy(out + done, s.aheadMap.data + (at - s.aheadStart), n);
        done += n;
    }
    coverDataSize(s, s.pos, out, done);
    s.pos += done;
    return static_cast<int32_t>(done);
}

int32_t cbSeek(void *stream, uint64_t offset, int32_t, void *) {
    stateOf(stream).pos = offset;
    return 0;
}

uint64_t cbTell(void *stream, void *) {
    State &s = stateOf(stream);
    s.afterTell = true;  // a scan window's read follows
    return s.pos;
}

uint64_t cbGetSize(void *stream, void *) { return streamSize(stateOf(stream)); }

}  // namespace

HostFileServices pullFileTable() {
    return HostFileServices{openStream, closeStream, cbRead, cbSeek, cbTell, cbGetSize, nullptr, nullptr, nullptr};
}

bool upstreamFillsGiven(GstPad *sinkpad) {
    GstPad *pad = gst_pad_get_peer(sinkpad);
    // Through a bin's ghost pads to the pad of the element that answers.
    while (pad != nullptr && GST_IS_GHOST_PAD(pad)) {
        GstPad *target = gst_ghost_pad_get_target(GST_GHOST_PAD(pad));
        gst_object_unref(pad);
        pad = target;
    }
    if (pad == nullptr) {
        return false;
    }
    GstObject *parent = gst_pad_get_parent(pad);
    const bool source = parent != nullptr && GST_IS_BASE_SRC(parent);
    if (parent != nullptr) {
        gst_object_unref(parent);
    }
    gst_object_unref(pad);
    return source;
}

void dropAhead(State &s) {
    if (s.ahead != nullptr) {
        gst_buffer_unmap(s.ahead, &s.aheadMap);
        gst_buffer_unref(s.ahead);
        s.ahead = nullptr;
        s.aheadMap = GstMapInfo{};
    }
    s.aheadStart = 0;
}

bool pull(State &s, guint64 offset, guint size, GstBuffer **buffer) {
    if (pushMode(s)) {
        return pushPull(s, offset, size, buffer);
    }
    ++s.pulls;
    const GstFlowReturn flow = gst_pad_pull_range(s.sinkpad, offset, size, buffer);
    if (flow != GST_FLOW_OK) {
        s.pullFlow = flow;
        return false;
    }
    return true;
}

guint64 streamSize(State &s) {
    gint64 length = 0;
    if (!gst_pad_peer_query_duration(s.sinkpad, GST_FORMAT_BYTES, &length) || length < 0) {
        return 0;
    }
    return static_cast<guint64>(length);
}

}  // namespace wavgst
