// Seeking by time, on whole seconds.
#ifndef WAV_SAMPLES_SEEK_H
#define WAV_SAMPLES_SEEK_H

#include <stdint.h>

#include "../state/context.h"

namespace wav {

// Repositions the stream on the whole second of `time` (microseconds) and
// restarts the running timestamp there. A target past the end of the
// stream goes to the end, marks the end of the track and sets `time` to
// the duration.
void seekToTime(WavContext &ctx, uint64_t &time);

}  // namespace wav

#endif
