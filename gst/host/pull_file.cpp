#include "host/pull_file.h"
#include "host/view.h"
#include "le.h"

#include <gst/base/gstbasesrc.h>
#include <string.h>

#include <algorithm>


namespace wavgst {

namespace {

// Small reads (the scan's 128-byte windows, each stepping back 3 bytes, and
// the header fields) come from one block pulled ahead.
constexpr guint kReadAhead = 64 * 1024;
// The scan reads windows of 128 bytes.
constexpr guint64 kStepBack = 128;

}  // namespace

void coverDataSize(Host &h, guint64 at, guint8 *out, uint32_t got) {
    if (!h.creating) {
        return;
    }
    const guint64 last = h.lastReadAt, lastEnd = last + h.lastRead.size();
    if (h.ignoreLength && !h.windows.on && got == 4 && at >= last + 4 && at <= lastEnd &&
        h.lastRead.compare(static_cast<size_t>(at - 4 - last), 4, "data") == 0) {
        const guint64 size = pluginStreamSize(h);
        const guint64 rest = size > at + 4 ? size - (at + 4) : 0;
        const guint32 v = static_cast<guint32>(std::min<guint64>(rest, G_MAXUINT32));
        guint8 le[4];
        riff::putLe32(le, v);
        GST_DEBUG_OBJECT(h.sinkpad, "ignore-length: the data size at %" G_GUINT64_FORMAT " read as %u", at, v);
        memcpy(out, le, sizeof le);
    }
    if (got < WAV_SAMPLE_READ_SIZE) {
        h.lastRead.assign(reinterpret_cast<const char *>(out), got);
        h.lastReadAt = at;
    }
}

int32_t readAhead(Host &h, guint64 from, guint8 *out, uint32_t count, bool walking) {
    uint32_t done = 0;
    while (done < count) {
        const guint64 at = from + done;
        PulledBlock *b = h.ahead.holds(at) ? &h.ahead : h.walkBlock.holds(at) ? &h.walkBlock : nullptr;
        if (b == nullptr) {
            // The walk's pulls past the plug-in's block leave that block be.
            b = walking && h.ahead.buffer != nullptr ? &h.walkBlock : &h.ahead;
            // A read that runs on past the block's end: the next block takes
            // up the window before it too, which the scan's step back reads
            // again.
            guint64 back = b->buffer != nullptr && at == b->start + b->map.size
                                     ? std::min<guint64>(kStepBack, at - b->start)
                                     : 0;
            dropBlock(*b);
            // While upstream knows no size (a download under way), a block
            // past what has come is refused (queue2) or waited for beyond
            // the end (downloadbuffer): only the bytes asked for are pulled.
            const guint want = knownStreamSize(h) > 0 ? std::max<guint>(kReadAhead, count - done + static_cast<guint>(back))
                                                      : count - done + static_cast<guint>(back);
            GstBuffer *block = nullptr;
            bool pulled = pull(h, at - back, want, &block);
            if (!pulled && h.pullFlow == GST_FLOW_EOS && want > count - done) {
                // queue2 ends a read past what its file holds yet with EOS:
                // the bytes asked for may be there.
                clearPullFlow(h);
                pulled = pull(h, at, count - done, &block);
                if (pulled) {
                    back = 0;
                }
            }
            if (!pulled) {
                if (h.pullFlow != GST_FLOW_EOS && done == 0) {
                    return -1;
                }
                break;
            }
            if (!gst_buffer_map(block, &b->map, GST_MAP_READ)) {
                gst_buffer_unref(block);
                b->map = GstMapInfo{};
                return done == 0 ? -1 : static_cast<int32_t>(done);
            }
            b->buffer = block;
            b->start = at - back;
            if (!b->holds(at)) {
                break;
            }
        }
        const guint64 inBlock = b->start + b->map.size - at;
        const uint32_t n = static_cast<uint32_t>(std::min<guint64>(count - done, inBlock));
        memcpy(out + done, b->map.data + (at - b->start), n);
        done += n;
    }
    return static_cast<int32_t>(done);
}

void *openStream(const char *, const char *, void *app) {
    Host &h = hostOf(app);
    h.pos = 0;
    return &h;
}

int32_t closeStream(void *, void *) { return 0; }

uint64_t tellStream(void *stream, void *) {
    Host &h = hostOf(stream);
    h.header.told();
    return toPlugin(h, h.pos);
}

uint64_t streamSize(void *stream, void *) {
    Host &h = hostOf(stream);
    return pluginSize(h, pluginStreamSize(h));
}

namespace {

int32_t cbRead(void *stream, void *dst, uint32_t count, void *) {
    Host &h = hostOf(stream);
    h.header.read(h.pos, count);
    const bool lent = readsInto(h.lent, dst);
    if (lent) {
        // A piece is pulled no further than the audio the plug-in hands out:
        // it cuts the rest, and an upstream still downloading (queue2,
        // downloadbuffer) would refuse or wait for bytes past the end.
        count = static_cast<uint32_t>(std::min<guint64>(count, h.pos < h.audioEnd ? h.audioEnd - h.pos : 0));
    }
    if (count == 0) {
        return 0;
    }
    if (lent && h.fillsGiven) {
        // A piece: upstream fills the lent buffer itself.
        if (h.lent.mapped) {
            gst_buffer_unmap(h.lent.buffer, &h.lent.map);
            h.lent.mapped = false;
        }
        h.lent.offset = h.pos;
        if (!pull(h, h.pos, count, &h.lent.buffer)) {
            return h.pullFlow == GST_FLOW_EOS ? 0 : -1;
        }
        const gsize got = gst_buffer_get_size(h.lent.buffer);
        h.pos += got;
        return static_cast<int32_t>(got);
    }
    if (lent) {
        // A piece from an upstream that answers with a buffer of its own:
        // the one copy, into the lent buffer.
        h.lent.offset = h.pos;
        GstBuffer *piece = nullptr;
        if (!pull(h, h.pos, count, &piece)) {
            return h.pullFlow == GST_FLOW_EOS ? 0 : -1;
        }
        const gsize got = gst_buffer_extract(piece, 0, dst, count);
        gst_buffer_unref(piece);
        h.pos += got;
        return static_cast<int32_t>(got);
    }
    guint8 *out = static_cast<guint8 *>(dst);
    const int32_t done = readAhead(h, h.pos, out, count);
    if (done < 0) {
        return -1;
    }
    h.view.apply(h.pos, out, static_cast<size_t>(done));
    coverDataSize(h, h.pos, out, static_cast<uint32_t>(done));
    h.pos += static_cast<guint64>(done);
    return done;
}

int32_t cbSeek(void *stream, uint64_t offset, int32_t, void *) {
    Host &h = hostOf(stream);
    h.pos = fromPlugin(h, offset);
    return 0;
}

}  // namespace

HostFileServices pullFileTable() {
    return HostFileServices{openStream, closeStream, cbRead, cbSeek, tellStream, streamSize, nullptr, nullptr, nullptr};
}

void pullBegin(Host &h) {
    h.files = pullFileTable();
    h.fillsGiven = upstreamFillsGiven(h.sinkpad);
}

bool upstreamFillsGiven(GstPad *sinkpad) {
    GstPad *pad = gst_pad_get_peer(sinkpad);
    // Through a bin's ghost pads to the pad of the element that answers.
    while (pad != nullptr && GST_IS_GHOST_PAD(pad)) {
        // The target comes with a reference of its own, or null for a ghost pad without one, so
        // each pad is released before the walk moves on and the last one after the parent check.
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

void dropBlock(PulledBlock &b) {
    if (b.buffer != nullptr) {
        gst_buffer_unmap(b.buffer, &b.map);
        gst_buffer_unref(b.buffer);
    }
    b = PulledBlock{};
}

void dropAhead(Host &h) {
    dropBlock(h.ahead);
    dropBlock(h.walkBlock);
}

bool pull(Host &h, guint64 offset, guint size, GstBuffer **buffer) {
    if (pushMode(h)) {
        return h.pushed->pull(offset, size, buffer);
    }
    ++h.pulls;
    const GstFlowReturn flow = gst_pad_pull_range(h.sinkpad, offset, size, buffer);
    if (flow != GST_FLOW_OK) {
        h.pullFlow = flow;
        return false;
    }
    return true;
}

void setAudioEnd(Host &h, guint64 end) { h.audioEnd = end; }

guint64 knownStreamSize(Host &h) {
    gint64 length = 0;
    if (!gst_pad_peer_query_duration(h.sinkpad, GST_FORMAT_BYTES, &length) || length <= 0) {
        return 0;
    }
    return static_cast<guint64>(length);
}

guint64 pluginStreamSize(Host &h) { return pluginStreamSize(knownStreamSize(h)); }

}  // namespace wavgst
