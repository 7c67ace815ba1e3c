// The scan window and the search for an identifier in it. The search is
// the scan's whole cost beyond the host calls, so where the target has
// 16-byte vectors (SSE2, NEON) it tests sixteen starts at once; elsewhere it
// lets memchr find candidates for the first byte.
#ifndef WAV_HEADER_WINDOW_SEARCH_H
#define WAV_HEADER_WINDOW_SEARCH_H

#include <stdint.h>
#include <string.h>

#include "le_bytes.h"

namespace wav {

constexpr uint32_t kScanWindowSize = 128;

#if defined(__SSE2__) || defined(__ARM_NEON)
#define WAV_VECTOR_SEARCH 1
typedef uint8_t Lanes __attribute__((vector_size(16)));

inline Lanes loadLanes(const uint8_t *p) {
    Lanes v;
    memcpy(&v, p, sizeof v);
    return v;
}

inline Lanes splat(uint8_t b) {
    return Lanes{b, b, b, b, b, b, b, b, b, b, b, b, b, b, b, b};
}

inline bool anySet(Lanes v) {
    uint64_t half[2];
    memcpy(half, &v, sizeof half);
    return (half[0] | half[1]) != 0;
}
#endif

// 128 bytes, cleared before each read.
class ScanWindow {
public:
    uint8_t *bytes() { return reinterpret_cast<uint8_t *>(lanes_); }

    void clear() {
#ifdef WAV_VECTOR_SEARCH
        // Spelled out: compilers turn a loop or memset of this size into
        // a string instruction that costs more than the search.
        const Lanes z = {};
        lanes_[0] = z, lanes_[1] = z, lanes_[2] = z, lanes_[3] = z;
        lanes_[4] = z, lanes_[5] = z, lanes_[6] = z, lanes_[7] = z;
#else
        memset(lanes_, 0, sizeof lanes_);
#endif
    }

private:
#ifdef WAV_VECTOR_SEARCH
    Lanes lanes_[kScanWindowSize / 16];
#else
    uint32_t lanes_[kScanWindowSize / 4];
#endif
};

// Index just past the first little-endian `id` in data[0, length), or -1.
inline int32_t findChunkId(const uint8_t *data, uint32_t length, uint32_t id) {
    if (data == nullptr || length < 4) {
        return -1;
    }
    // Each window starts just past the previous identifier or field, which
    // in a canonical header is exactly where the next identifier stands.
    if (loadLe32(data) == id) {
        return 4;
    }
    const uint32_t lastStart = length - 4;
    uint32_t from = 0;
#ifdef WAV_VECTOR_SEARCH
    // Blocks of 16 starts (19 bytes each); the last block overlaps the one
    // before so no start is left to a byte-by-byte tail. A first pass tests
    // only the identifier's first two bytes across the whole window: in
    // audio or text that pair is rare, and a window without it is done.
    if (length >= 19) {
        const uint32_t lastBlock = length - 19;
        const auto next = [lastBlock](uint32_t i) { return i + 16 < lastBlock ? i + 16 : lastBlock; };
        const Lanes b0 = splat(uint8_t(id)), b1 = splat(uint8_t(id >> 8));
        const auto pairAt = [&](uint32_t i) {
            return reinterpret_cast<Lanes>((loadLanes(data + i) == b0) & (loadLanes(data + i + 1) == b1));
        };
        Lanes pairs = pairAt(lastBlock);
        if (length == kScanWindowSize) {
            // The usual full window: a fixed count the compiler unrolls.
            for (uint32_t i = 0; i < kScanWindowSize - 19; i += 16) {
                pairs |= pairAt(i);
            }
        } else {
            for (uint32_t i = 0; i < lastBlock; i += 16) {
                pairs |= pairAt(i);
            }
        }
        if (!anySet(pairs)) {
            return -1;
        }
        const Lanes b2 = splat(uint8_t(id >> 16)), b3 = splat(uint8_t(id >> 24));
        for (uint32_t i = 0;; i = next(i)) {
            const auto hit = (loadLanes(data + i) == b0) & (loadLanes(data + i + 1) == b1) &
                             (loadLanes(data + i + 2) == b2) & (loadLanes(data + i + 3) == b3);
            if (anySet(reinterpret_cast<Lanes>(hit))) {
                from = i;  // the first match is among these 16 starts
                break;
            }
            if (i == lastBlock) {
                return -1;
            }
        }
    }
    for (uint32_t i = from; i <= lastStart; ++i) {
        if (loadLe32(data + i) == id) {
            return static_cast<int32_t>(i) + 4;
        }
    }
    return -1;
#else
    (void)from;
    const uint8_t first = static_cast<uint8_t>(id);
    const uint8_t *p = data;
    const uint8_t *const last = data + lastStart;
    while (p <= last) {
        p = static_cast<const uint8_t *>(memchr(p, first, static_cast<size_t>(last - p) + 1));
        if (p == nullptr) {
            return -1;
        }
        if (loadLe32(p) == id) {
            return static_cast<int32_t>(p - data) + 4;
        }
        ++p;
    }
    return -1;
#endif
}

}  // namespace wav

#endif
