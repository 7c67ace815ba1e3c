#include "host/lent_buffer.h"

namespace wavgst {

namespace {

uint8_t *cbRequest(uint32_t, uint32_t *size, void *, void *app) {
    Host &h = hostOf(app);
    dropLent(h);
    h.lent = gst_buffer_new_allocate(nullptr, h.pieceSize, nullptr);
    if (h.lent == nullptr || !gst_buffer_map(h.lent, &h.lentMap, GST_MAP_WRITE)) {
        dropLent(h);
        return nullptr;
    }
    h.lentMapped = true;
    *size = h.pieceSize;
    return h.lentMap.data;
}

int32_t cbRelease(uint32_t, uint8_t *buffer, void *, void *app) {
    Host &h = hostOf(app);
    if (h.lent != nullptr && buffer == h.lentMap.data) {
        dropLent(h);
    }
    return 0;
}

}  // namespace

HostBufferServices lentBufferTable() { return HostBufferServices{cbRequest, cbRelease}; }

void dropLent(Host &h) {
    if (h.lent != nullptr) {
        if (h.lentMapped) {
            gst_buffer_unmap(h.lent, &h.lentMap);
        }
        gst_buffer_unref(h.lent);
        h.lent = nullptr;
        h.lentMapped = false;
        h.lentMap = GstMapInfo{};
    }
}

GstBuffer *takeLent(Host &h) {
    GstBuffer *b = h.lent;
    h.lent = nullptr;
    if (h.lentMapped) {
        gst_buffer_unmap(b, &h.lentMap);
        h.lentMapped = false;
    }
    h.lentMap = GstMapInfo{};
    return b;
}

void setPieceSize(Host &h, guint size) { h.pieceSize = size; }

}  // namespace wavgst
