#include "host/lent_buffer.h"

namespace wavgst {

namespace {

uint8_t *cbRequest(uint32_t, uint32_t *size, void *, void *app) {
    State &s = stateOf(app);
    dropLent(s);
    s.lent = gst_buffer_new_allocate(nullptr, s.pieceSize, nullptr);
    if (s.lent == nullptr || !gst_buffer_map(s.lent, &s.lentMap, GST_MAP_WRITE)) {
        dropLent(s);
        return nullptr;
    }
    s.lentMapped = true;
    *size = s.pieceSize;
    return s.lentMap.data;
}

int32_t cbRelease(uint32_t, uint8_t *buffer, void *, void *app) {
    State &s = stateOf(app);
    if (s.lent != nullptr && buffer == s.lentMap.data) {
        dropLent(s);
    }
    return 0;
}

}  // namespace

HostBufferServices lentBufferTable() { return HostBufferServices{cbRequest, cbRelease}; }

void dropLent(State &s) {
    if (s.lent != nullptr) {
        if (s.lentMapped) {
            gst_buffer_unmap(s.lent, &s.lentMap);
        }
        gst_buffer_unref(s.lent);
        s.lent = nullptr;
        s.lentMapped = false;
        s.lentMap = GstMapInfo{};
    }
}

GstBuffer *takeLent(State &s) {
    GstBuffer *b = s.lent;
    s.lent = nullptr;
    if (s.lentMapped) {
        gst_buffer_unmap(b, &s.lentMap);
        s.lentMapped = false;
    }
    s.lentMap = GstMapInfo{};
    return b;
}

}  // namespace wavgst
