#include "seek.h"

#include "../state/wide_math.h"

namespace wav {
namespace {

constexpr uint64_t kMicrosPerSecond = 1000000;

// dataStart plus the byte offset of the whole second, exactly: a far target
// must never wrap back into the stream.
Wide targetOffset(const WavContext &ctx, uint64_t seconds) {
    Wide target(seconds);
    if (ctx.decoderType == WAV_DECODER_ADPCM) {
        target.mul(ctx.bitRate).shiftRight(3);
        if (ctx.blockAlign != 0) {
            // Land on a block boundary.
            target.div(ctx.blockAlign).mul(ctx.blockAlign);
        }
    } else {
        target.mul(ctx.avgBytesPerSec);
    }
    return target.add(ctx.dataStart);
}

}  // namespace

void seekToTime(WavContext &ctx, uint64_t &time) {
    const Wide target = targetOffset(ctx, time / kMicrosPerSecond);
    uint64_t position;
    if (target.greaterThan(ctx.fileSize)) {
        time = ctx.duration;
        position = ctx.fileSize;
        setEndOfTrack(ctx, 1);
    } else {
        position = target.low64();
        setEndOfTrack(ctx, 0);
    }
    ctx.files.seek(ctx.fileHandle, position, 0, ctx.appContext);
    ctx.nextTimestamp = time / kMicrosPerSecond * kMicrosPerSecond;
}

}  // namespace wav
