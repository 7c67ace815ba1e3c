/*
 * Hands out audio by borrowing a host buffer, filling it with one stream read and trimming what
 * ran past dataEnd. Once borrowed, a buffer leaves either in the piece or through giveBack. The
 * stream position and nextTimestamp carry over from call to call, and seekToTime resets both.
 */
#include "reader.h"

#include "../state/duration.h"

namespace wav {
namespace {

void giveBack(WavContext &ctx, uint8_t *buffer, void *bufferContext) {
    ctx.buffers.releaseBuffer(0, buffer, bufferContext, ctx.appContext);
}

}  // namespace

WavResult readNextPiece(WavContext &ctx, void *bufferContext, Piece &piece) {
    if (__builtin_expect(ctx.readable == 0, 0)) {
        return ctx.trackEnabled == 0 ? WAV_ERR_TRACK_DISABLED : WAV_END_OF_TRACK;
    }
    ctx.granted = WAV_SAMPLE_READ_SIZE;
    uint8_t *const buffer = ctx.buffers.requestBuffer(
        0, &ctx.granted, bufferContext, ctx.appContext);
    const uint32_t granted = ctx.granted;
    if (__builtin_expect(buffer == nullptr, 0)) {
        return WAV_ERR_NO_OUTPUT_BUFFER;
    }
    if (__builtin_expect(granted < WAV_SAMPLE_READ_SIZE, 0)) {
        giveBack(ctx, buffer, bufferContext);
        return WAV_ERR_NO_OUTPUT_BUFFER;
    }
    const int32_t n =
        ctx.files.read(ctx.fileHandle, buffer, granted, ctx.appContext);
    if (__builtin_expect(n <= 0, 0)) {
        giveBack(ctx, buffer, bufferContext);
        return n < 0 ? WAV_ERR_READ_FAILED : WAV_END_OF_TRACK;
    }
    // A host claiming more than it was lent room for gets only the room.
    uint32_t size = static_cast<uint32_t>(n) < granted
                        ? static_cast<uint32_t>(n)
                        : granted;

    const uint64_t pos = ctx.files.tell(ctx.fileHandle, ctx.appContext);
    // The position is taken after the read: with dataEnd at 1000, a 100-byte read ending at 1024
    // is 24 over and keeps 76.
    if (__builtin_expect(pos > ctx.dataEnd, 0)) {
        // Nothing from past the data chunk is handed out as audio.
        const uint64_t over = pos - ctx.dataEnd;
        // Set even when some audio remains, so the next call stops at the readable test without
        // borrowing a buffer.
        setEndOfTrack(ctx, 1);
        if (size <= over) {
            giveBack(ctx, buffer, bufferContext);
            return WAV_END_OF_TRACK;
        }
        size -= static_cast<uint32_t>(over);
    }

    piece.buffer = buffer;
    piece.size = size;
    piece.timestamp = ctx.nextTimestamp;
    piece.duration = pieceDuration(ctx, size);
    ctx.nextTimestamp += piece.duration;
    return WAV_OK;
}

}  // namespace wav
