// The scan window and the search for an identifier in it. The search is
// the scan's whole cost beyond its host calls. Where the target has 16-byte
// vectors (SSE2, NEON) it tests sixteen starts at once; elsewhere it skips
// through the window four bytes a step, looking only at the byte that would
// end the identifier (Horspool's rule), with the identifier itself planted
// behind the window so the walk needs no bounds check.
#ifndef WAV_HEADER_WINDOW_SEARCH_H
#define WAV_HEADER_WINDOW_SEARCH_H

#include <stdint.h>
#include <string.h>

#include "le_bytes.h"

#if defined(__SSE2__) || defined(__ARM_NEON)
#define WAV_VECTOR_SEARCH 1
#endif
#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace wav {

constexpr uint32_t kScanWindowSize = 128;
constexpr uint32_t kIdSize = 4;

// A full read and, behind it, room for the planted identifier.
struct alignas(16) ScanWindow {
    uint8_t bytes[kScanWindowSize + 16];

    // Before each read: a host whose read reports more than it wrote must
    // find zeros there, not the previous window's identifiers. Whole words,
    // inline, so no window pays for a call.
    __attribute__((always_inline)) inline void clear() {
        typedef uint64_t Word __attribute__((may_alias));
        Word *const w = reinterpret_cast<Word *>(bytes);
#pragma GCC unroll 16
        for (uint32_t i = 0; i < kScanWindowSize / sizeof(Word); ++i) {
            w[i] = 0;
        }
    }
};

#ifdef WAV_VECTOR_SEARCH
typedef uint8_t Lanes __attribute__((vector_size(16)));

inline Lanes loadLanes(const uint8_t *p) {
    Lanes v;
    memcpy(&v, p, sizeof v);
    return v;
}

constexpr Lanes splat(uint8_t b) {
    return Lanes{b, b, b, b, b, b, b, b, b, b, b, b, b, b, b, b};
}

inline bool anySet(Lanes v) {
#ifdef __SSE2__
    return _mm_movemask_epi8(reinterpret_cast<__m128i>(v)) != 0;
#else
    uint64_t half[2];
    memcpy(half, &v, sizeof half);
    return (half[0] | half[1]) != 0;
#endif
}
#endif

// What the search needs to know of one identifier, built at compile time
// for the scan's four.
struct SearchTarget {
    uint32_t id;
#ifdef WAV_VECTOR_SEARCH
    Lanes first, second;  // the identifier's first two bytes in every lane
#else
    // How far the identifier can move on, by the byte under its last
    // position: 0 for its own last byte, which stops the walk for a check.
    uint8_t shift[256];
    // How far after that check fails.
    uint8_t shiftAfterLast;
#endif

    constexpr explicit SearchTarget(uint32_t value)
        : id(value)
#ifdef WAV_VECTOR_SEARCH
          ,
          first(splat(uint8_t(value))), second(splat(uint8_t(value >> 8)))
#else
          ,
          shift{}, shiftAfterLast(kIdSize)
#endif
    {
#ifndef WAV_VECTOR_SEARCH
        for (uint8_t &s : shift) {
            s = kIdSize;
        }
        for (uint32_t k = 0; k + 1 < kIdSize; ++k) {
            shift[uint8_t(value >> (8 * k))] = uint8_t(kIdSize - 1 - k);
        }
        const uint8_t last = uint8_t(value >> 24);
        shiftAfterLast = shift[last];
        shift[last] = 0;
#endif
    }
};

// Index just past the first little-endian identifier in the window's first
// n bytes (4 <= n <= kScanWindowSize), or -1. May write behind those bytes.
__attribute__((always_inline)) inline int32_t findInWindow(ScanWindow &window, uint32_t n,
                                                         const SearchTarget &target) {
    uint8_t *const data = window.bytes;
    const uint32_t id = target.id;
#ifdef WAV_VECTOR_SEARCH
    // Each window starts just past the previous identifier or field, which
    // in a canonical header is exactly where the next identifier stands.
    if (loadLe32(data) == id) {
        return 4;
    }
    // Blocks of 16 starts (19 bytes each); the last block overlaps the one
    // before so no start is left to a byte-by-byte tail. A first pass tests
    // only the identifier's first two bytes across the whole window: in
    // audio or text that pair is rare, and a window without it is done.
    uint32_t from = 0;
    if (n >= 19) {
        const uint32_t lastBlock = n - 19;
        const auto next = [lastBlock](uint32_t i) { return i + 16 < lastBlock ? i + 16 : lastBlock; };
        const Lanes b0 = target.first, b1 = target.second;
        const auto pairAt = [&](uint32_t i) {
            return reinterpret_cast<Lanes>((loadLanes(data + i) == b0) & (loadLanes(data + i + 1) == b1));
        };
        Lanes pairs;
        if (n == kScanWindowSize) {
            // The usual full window: fixed offsets, unrolled.
            pairs = pairAt(kScanWindowSize - 19);
#pragma GCC unroll 8
            for (uint32_t i = 0; i < kScanWindowSize - 19; i += 16) {
                pairs |= pairAt(i);
            }
        } else {
            pairs = pairAt(lastBlock);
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
    for (uint32_t i = from; i + kIdSize <= n; ++i) {
        if (loadLe32(data + i) == id) {
            return static_cast<int32_t>(i) + 4;
        }
    }
    return -1;
#else
    // The planted identifier stops the walk at n at the latest: the rule
    // never skips an occurrence.
    storeLe32(data + n, id);
    const uint8_t *p = data;
    const uint8_t *const last = data + n - kIdSize;  // the last start
    const uint8_t *const shift = target.shift;
    uint32_t s = shift[p[3]];
    for (;;) {
        // Eight steps at a time, the next one's shift looked up ahead so
        // that the check costs one compare. At a byte that ends the
        // identifier the shift is 0: the walk stays put until the check.
        if (s != 0) {
            do {
                p += s;
                p += shift[p[3]];
                p += shift[p[3]];
                p += shift[p[3]];
                p += shift[p[3]];
                p += shift[p[3]];
                p += shift[p[3]];
                p += shift[p[3]];
                s = shift[p[3]];
            } while (__builtin_expect(s != 0, 1));
        }
        if (p > last) {
            return -1;  // reached what was planted
        }
        if (loadLe32(p) == id) {
            return static_cast<int32_t>(p - data) + 4;
        }
        p += target.shiftAfterLast;
        s = shift[p[3]];
    }
#endif
}

// The exported helper: index just past the first little-endian `id` in
// data[0, length), or -1. Searches the input window by window, each
// overlapping the last by three bytes, exactly as the scan reads a stream.
inline int32_t findChunkId(const uint8_t *data, uint32_t length, uint32_t id) {
    if (data == nullptr || length < kIdSize) {
        return -1;
    }
    const SearchTarget target(id);
    ScanWindow window;
    for (uint32_t at = 0;; at += kScanWindowSize - (kIdSize - 1)) {
        const uint32_t left = length - at;
        const uint32_t n = left < kScanWindowSize ? left : kScanWindowSize;
        memcpy(window.bytes, data + at, n);
        const int32_t off = findInWindow(window, n, target);
        if (off >= 0) {
            return static_cast<int32_t>(at + static_cast<uint32_t>(off));
        }
        if (n == left) {
            return -1;
        }
    }
}

}  // namespace wav

#endif
