#include "duration.h"

#include "format_tags.h"
#include "wide_math.h"

namespace wav {
namespace {

constexpr uint32_t kMicrosPerSecond = 1000000;
constexpr uint32_t kMicrosPerByteBit = 8 * kMicrosPerSecond;

// ADPCM: bytes x samples per block x 10^6 / rate / block alignment; taken in
// either order, the truncating divisions give the same quotient. Everything
// else: bytes x 8 x 10^6 / bit rate. A zero divisor gives 0.
uint64_t bytesToMicros(const WavContext &ctx, uint32_t bytes) {
    if (isAdpcmTag(ctx.formatTag)) {
        if (ctx.sampleRate == 0 || ctx.blockAlign == 0) {
            return 0;
        }
        return Wide(bytes)
            .mul(ctx.samplesPerBlock)
            .mul(kMicrosPerSecond)
            .div(ctx.sampleRate)
            .div(ctx.blockAlign)
            .saturated();
    }
    if (ctx.bitRate == 0) {
        return 0;
    }
    // At most 2^32 x 2^23: fits in 64 bits.
    return quotient(static_cast<uint64_t>(bytes) * kMicrosPerByteBit, ctx.bitRate);
}

}  // namespace

uint64_t streamDuration(const WavContext &ctx, uint32_t dataSize) {
    return ctx.avgBytesPerSec == 0 ? 0 : bytesToMicros(ctx, dataSize);
}

uint64_t pieceDuration(WavContext &ctx, uint32_t bytes) {
    if (__builtin_expect(bytes != ctx.pieceBytes, 0)) {
        ctx.pieceBytes = bytes;
        ctx.pieceDuration = ctx.bitRate == 0 ? 0 : bytesToMicros(ctx, bytes);
    }
    return ctx.pieceDuration;
}

}  // namespace wav
