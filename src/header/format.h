// The fmt chunk: decoding, sub-format resolution and classification.
#ifndef WAV_HEADER_FORMAT_H
#define WAV_HEADER_FORMAT_H

#include <stdint.h>

#include "../boundary/context.h"

namespace wav {

constexpr uint16_t kTagPcm = 1;
constexpr uint16_t kTagMsAdpcm = 2;
constexpr uint16_t kTagAlaw = 6;
constexpr uint16_t kTagMulaw = 7;
constexpr uint16_t kTagImaAdpcm = 17;
constexpr uint16_t kTagMpeg = 80;
constexpr uint16_t kTagMpegLayer3 = 85;
constexpr uint16_t kTagExtensible = 0xFFFE;

inline bool isAdpcmTag(uint16_t tag) {
    return tag == kTagMsAdpcm || tag == kTagImaAdpcm;
}

// Entered with the stream just past "fmt "; reads the chunk field by field
// into ctx and classifies the coding. Leaves the stream after the last
// field read. WAV_ERR_READ_FAILED or WAV_ERR_BAD_SAMPLE_WIDTH on failure;
// an extension already allocated stays in ctx for the teardown to free.
WavResult decodeFormat(WavContext &ctx);

}  // namespace wav

#endif
