/*
 * Builds the buffer pushed downstream from upstream's own memories. lendPiece hands out the
 * scratch area beside an empty GstBuffer; addToPiece and copiedToPiece then note the piece's
 * regions in byte order, and finishPiece turns them into the buffer's memories, or dropPiece gives
 * them up. A region with a memory holds a reference to it; one without has its bytes in the
 * scratch area, at the sum of the sizes of the regions before it.
 */
#include "host/push_piece.h"

#include <string.h>

#include <algorithm>

#include "host/push_stream.h"

namespace wavgst {

namespace {

void forgetRegions(PushStream &p) {
    for (const PieceRegion &r : p.piece) {
        if (r.mem != nullptr) {
            gst_memory_unref(r.mem);
        }
    }
    p.piece.clear();
}

// Copies the region's bytes to `dst`; `scratch` is where its bytes lie
// when they were copied into the scratch area.
void copyRegion(const PieceRegion &r, const guint8 *scratch, guint8 *dst) {
    if (r.mem == nullptr) {
        memcpy(dst, scratch, r.size);
        return;
    }
    GstMapInfo map;
    if (gst_memory_map(r.mem, &map, GST_MAP_READ)) {
        memcpy(dst, map.data + r.offset, r.size);
        gst_memory_unmap(r.mem, &map);
    } else {
        memset(dst, 0, r.size);  // system memory always maps; never reached
    }
}

// Takes over `data`, which must come from GLib's allocator, as g_free releases it with the memory.
GstMemory *ownCopy(guint8 *data, gsize size) {
    return gst_memory_new_wrapped(static_cast<GstMemoryFlags>(0), data, size, 0, size, data, g_free);
}

}  // namespace

guint8 *lendPiece(State &s) {
    PushStream &p = *s.push;
    if (!p.pieceBuffers.empty()) {
        // The previous piece's lists move to `spent` under the lock; they are not freed here.
        Locked locked(p);
        for (GList *l : p.pieceBuffers) {
            p.spent.push_back(l);
        }
    }
    p.pieceBuffers.clear();
    forgetRegions(p);
    p.scratch.resize(s.pieceSize);
    s.lent = gst_buffer_new();
    // This map is filled in by hand, not by gst_buffer_map, so lentMapped stays false: there is no
    // mapping to undo.
    s.lentMap = GstMapInfo{};
    s.lentMap.data = p.scratch.data();
    s.lentMap.size = s.pieceSize;
    s.lentMapped = false;
    return p.scratch.data();
}

void restartPiece(PushStream &p) { forgetRegions(p); }

void addToPiece(PushStream &p, GList *buffers, gsize skip, gsize n) {
    // The whole list is kept, even when the piece uses only part of it.
    p.pieceBuffers.push_back(buffers);
    for (GList *l = buffers; l != nullptr && n > 0; l = l->next) {
        GstBuffer *b = static_cast<GstBuffer *>(l->data);
        const guint count = gst_buffer_n_memory(b);
        for (guint i = 0; i < count && n > 0; i++) {
            GstMemory *mem = gst_buffer_peek_memory(b, i);
            const gsize size = mem->size;
            // With two memories of 4096 bytes, skip 5000 and n 2000, the first is passed over and
            // leaves skip 904; the second gives a region of 2000 bytes at offset 904.
            if (skip >= size) {
                skip -= size;
                continue;
            }
            const gsize take = std::min(size - skip, n);
            p.piece.push_back(PieceRegion{gst_memory_ref(mem), skip, take});
            n -= take;
            skip = 0;
        }
    }
}

void copiedToPiece(PushStream &p, gsize n) {
    if (n > 0) {
        p.piece.push_back(PieceRegion{nullptr, 0, n});
    }
}

GstBuffer *finishPiece(State &s) {
    PushStream &p = *s.push;
    GstBuffer *b = s.lent;
    s.lent = nullptr;
    s.lentMap = GstMapInfo{};
    const gsize max = gst_buffer_get_max_memory();
    // With a maximum of 16, 16 regions are all appended singly; 20 regions give 15 single ones,
    // and the last 5 are joined in the 16th memory. Appending past the maximum would make
    // GStreamer merge memories, copying them.
    const gsize shared = p.piece.size() <= max ? p.piece.size() : max - 1;
    const guint8 *scratch = p.scratch.data();
    for (gsize i = 0; i < shared; i++) {
        PieceRegion &r = p.piece[i];
        if (r.mem == nullptr) {
            gst_buffer_append_memory(b, ownCopy(static_cast<guint8 *>(g_memdup2(scratch, r.size)), r.size));
        } else {
            // A share even of a whole memory: the memory keeps one parent,
            // upstream's buffer, so GStreamer allocates no list of parents
            // here that upstream's thread would free.
            gst_buffer_append_memory(b, gst_memory_share(r.mem, static_cast<gssize>(r.offset),
                                                         static_cast<gssize>(r.size)));
            gst_memory_unref(r.mem);
        }
        // Cleared because its reference is gone: forgetRegions below would otherwise drop it a
        // second time.
        r.mem = nullptr;
        // Moves on for upstream's regions as well, since each region owns its range of the scratch
        // area whether or not bytes were copied there.
        scratch += r.size;
    }
    if (shared < p.piece.size()) {
        gsize rest = 0;
        for (gsize i = shared; i < p.piece.size(); i++) {
            rest += p.piece[i].size;
        }
        guint8 *data = static_cast<guint8 *>(g_malloc(rest));
        guint8 *to = data;
        for (gsize i = shared; i < p.piece.size(); i++) {
            copyRegion(p.piece[i], scratch, to);
            to += p.piece[i].size;
            scratch += p.piece[i].size;
        }
        gst_buffer_append_memory(b, ownCopy(data, rest));
    }
    // Drops the references of the joined regions, which the copy no longer needs.
    forgetRegions(p);
    return b;
}

// The upstream lists stay in pieceBuffers until the next lendPiece or freePiece.
void dropPiece(State &s) {
    forgetRegions(*s.push);
    if (s.lent != nullptr) {
        gst_buffer_unref(s.lent);
        s.lent = nullptr;
    }
    s.lentMap = GstMapInfo{};
    s.lentMapped = false;
}

void freePiece(PushStream &p) {
    forgetRegions(p);
    for (GList *l : p.pieceBuffers) {
        g_list_free_full(l, reinterpret_cast<GDestroyNotify>(gst_mini_object_unref));
    }
    p.pieceBuffers.clear();
}

}  // namespace wavgst
