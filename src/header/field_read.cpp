/*
 * Turns raw stream bytes into one little-endian header number.
 */
#include "field_read.h"

#include "le_bytes.h"

namespace wav {

WavResult readField(WavContext &ctx, uint32_t bytes, uint32_t &value) {
    uint8_t raw[4] = {0, 0, 0, 0};
    const int32_t n =
        ctx.files.read(ctx.fileHandle, raw, bytes, ctx.appContext);
    // The sign goes first: cast to unsigned, -1 would pass as a full read.
    if (n < 0 || static_cast<uint32_t>(n) < bytes) {
        return WAV_ERR_READ_FAILED;
    }
    value = bytes == 2 ? loadLe16(raw) : loadLe32(raw);
    return WAV_OK;
}

}  // namespace wav
