// The registered WAVE format tags the parser gives a meaning to.
#ifndef WAV_STATE_FORMAT_TAGS_H
#define WAV_STATE_FORMAT_TAGS_H

#include <stdint.h>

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

}  // namespace wav

#endif
