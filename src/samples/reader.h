// The sample reader: the data chunk handed out piece by piece.
#ifndef WAV_SAMPLES_READER_H
#define WAV_SAMPLES_READER_H

#include <stdint.h>

#include "../state/context.h"

namespace wav {

struct Piece {
    uint8_t *buffer;
    uint32_t size;
    uint64_t timestamp;
    uint64_t duration;
};

// Borrows one host buffer, fills it with one read straight from the stream
// and cuts it at the end of the data chunk. On WAV_OK `piece` is filled and
// the buffer is the caller's; on anything else any buffer borrowed has been
// given back and `piece` is untouched.
WavResult readNextPiece(WavContext &ctx, void *bufferContext, Piece &piece);

}  // namespace wav

#endif
