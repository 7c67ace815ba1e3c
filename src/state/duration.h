// The arithmetic of durations: the stream's and each piece's share one
// exact multiply-divide.
#ifndef WAV_STATE_DURATION_H
#define WAV_STATE_DURATION_H

#include <stdint.h>

#include "context.h"

namespace wav {

// Length of the whole data chunk of `dataSize` bytes; 0 when the header
// gives no byte rate or a divisor is 0.
uint64_t streamDuration(const WavContext &ctx, uint32_t dataSize);

// Length of one piece of `bytes`; 0 when the bit rate is 0. Remembers the
// last size asked, which the next piece most likely has too.
uint64_t pieceDuration(WavContext &ctx, uint32_t bytes);

}  // namespace wav

#endif
