// Every property of a parser's track, read through the public queries.
#ifndef WAV_TESTS_TRACK_PROPS_H
#define WAV_TESTS_TRACK_PROPS_H

#include <stdint.h>

#include <vector>

#include "wav_parser.h"

namespace wavtest {

struct TrackProps {
    uint64_t duration = 0;
    uint32_t channels = 0;
    uint32_t sampleRate = 0;
    uint32_t bitsPerSample = 0;
    uint32_t blockAlign = 0;
    uint32_t bitRate = 0;
    uint32_t decoderType = 0;
    uint32_t decoderSubtype = 0;
    std::vector<uint8_t> codecData;
};

// Fails the calling test if any query does not return WAV_OK.
TrackProps queryProps(WavParserHandle handle);

}  // namespace wavtest

#endif
