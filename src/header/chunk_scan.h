// The identifier scan that finds the header.
#ifndef WAV_HEADER_CHUNK_SCAN_H
#define WAV_HEADER_CHUNK_SCAN_H

#include <stdint.h>

#include "../state/context.h"

namespace wav {

// Finds "RIFF", "WAVE", "fmt " and "data" in that order from the stream's
// position, decoding the fmt chunk and bounding the data chunk on the way.
// WAV_END_OF_TRACK when the stream runs out first.
WavResult scanHeader(WavContext &ctx);

}  // namespace wav

#endif
