/*
 * Lends the plug-in one mapped buffer at a time: a request allocates it, and it then leaves either
 * through takeLent, which hands its reference to the caller, or through dropLent, which releases
 * it.
 */
#include "host/lent_buffer.h"

#include "host/host.h"

namespace wavgst {

namespace {

uint8_t *cbRequest(uint32_t, uint32_t *size, void *, void *app) {
    LentBuffer &l = hostOf(app).lent;
    dropLent(l);
    l.buffer = gst_buffer_new_allocate(nullptr, l.size, nullptr);
    if (l.buffer == nullptr || !gst_buffer_map(l.buffer, &l.map, GST_MAP_WRITE)) {
        // When only the mapping failed, mapped is still false, so the buffer is unreffed without
        // an unmap.
        dropLent(l);
        return nullptr;
    }
    l.mapped = true;
    *size = l.size;
    return l.map.data;
}

int32_t cbRelease(uint32_t, uint8_t *buffer, void *, void *app) {
    LentBuffer &l = hostOf(app).lent;
    // Once takeLent has run, no buffer matches, so a late release frees nothing.
    if (readsInto(l, buffer)) {
        dropLent(l);
    }
    return 0;
}

}  // namespace

HostBufferServices lentBufferTable() { return HostBufferServices{cbRequest, cbRelease}; }

void dropLent(LentBuffer &l) {
    if (l.buffer != nullptr) {
        if (l.mapped) {
            gst_buffer_unmap(l.buffer, &l.map);
        }
        gst_buffer_unref(l.buffer);
        l.buffer = nullptr;
        l.mapped = false;
        l.map = GstMapInfo{};
    }
}

GstBuffer *takeLent(LentBuffer &l) {
    GstBuffer *b = l.buffer;
    l.buffer = nullptr;
    if (l.mapped) {
        gst_buffer_unmap(b, &l.map);
        l.mapped = false;
    }
    l.map = GstMapInfo{};
    return b;
}

void setPieceSize(LentBuffer &l, guint size) { l.size = size; }

}  // namespace wavgst
