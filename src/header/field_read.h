// Header fields: each read with its own host read call.
#ifndef WAV_HEADER_FIELD_READ_H
#define WAV_HEADER_FIELD_READ_H

#include <stdint.h>

#include "../state/context.h"
#include "le_bytes.h"

namespace wav {

// Reads a 2- or 4-byte little-endian field at the stream position into
// `value`. A count below `bytes`, or negative, is WAV_ERR_READ_FAILED and
// leaves `value` alone; a count above it is taken as a full read.
inline WavResult readField(WavContext &ctx, uint32_t bytes, uint32_t &value) {
    uint8_t raw[4] = {0, 0, 0, 0};
    const int32_t n = ctx.files.read(ctx.fileHandle, raw, bytes, ctx.appContext);
    // Compared signed, so one test refuses both a short and a negative count.
    if (n < static_cast<int32_t>(bytes)) {
        return WAV_ERR_READ_FAILED;
    }
    value = bytes == 2 ? loadLe16(raw) : loadLe32(raw);
    return WAV_OK;
}

}  // namespace wav

#endif
