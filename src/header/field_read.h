// Header fields: each read with its own host read call.
#ifndef WAV_HEADER_FIELD_READ_H
#define WAV_HEADER_FIELD_READ_H

#include <stdint.h>

#include "../state/context.h"

namespace wav {

// Reads a 2- or 4-byte little-endian field at the stream position into
// `value`. A count below `bytes`, or negative, is WAV_ERR_READ_FAILED and
// leaves `value` alone; a count above it is taken as a full read.
WavResult readField(WavContext &ctx, uint32_t bytes, uint32_t &value);

}  // namespace wav

#endif
