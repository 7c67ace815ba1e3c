#include "chunk_scan.h"

#include "../state/duration.h"
#include "field_read.h"
#include "format.h"
#include "window_search.h"

namespace wav {
namespace {

constexpr uint32_t kIdRiff = 0x46464952;  // "RIFF"
constexpr uint32_t kIdWave = 0x45564157;  // "WAVE"
constexpr uint32_t kIdFmt = 0x20746D66;   // "fmt "
constexpr uint32_t kIdData = 0x61746164;  // "data"

// Stepping back this far from the end of a window lets an identifier that
// straddles two windows be found in the next one.
constexpr uint32_t kWindowOverlap = 3;

WavResult readDataBounds(WavContext &ctx) {
    uint32_t size = 0;
    const WavResult r = readField(ctx, 4, size);
    if (r != WAV_OK) {
        return r;
    }
    ctx.dataStart = static_cast<uint32_t>(
        ctx.files.tell(ctx.fileHandle, ctx.appContext));
    // Compare in 64 bits so a stream of 4 GiB or more keeps its audio and
    // dataEnd never lies beyond the stream.
    if (ctx.dataStart + size > ctx.fileSize) {
        size = ctx.fileSize >= ctx.dataStart
                   ? static_cast<uint32_t>(ctx.fileSize - ctx.dataStart)
                   : 0;
    }
    ctx.dataEnd = ctx.dataStart + size;
    ctx.duration = streamDuration(ctx, size);
    return WAV_OK;
}

// What follows each identifier once it is found.
WavResult readAfter(WavContext &ctx, uint32_t id) {
    uint32_t riffSize = 0;
    switch (id) {
    case kIdRiff:
        return readField(ctx, 4, riffSize);  // read, not used
    case kIdFmt:
        return decodeFormat(ctx);
    case kIdData:
        return readDataBounds(ctx);
    default:
        return WAV_OK;  // nothing follows "WAVE"
    }
}

}  // namespace

WavResult scanHeader(WavContext &ctx) {
    static constexpr uint32_t kTargets[] = {kIdRiff, kIdWave, kIdFmt, kIdData};
    ScanWindow window;
    unsigned found = 0;
    while (found < sizeof kTargets / sizeof kTargets[0]) {
        const uint64_t pos = ctx.files.tell(ctx.fileHandle, ctx.appContext);
        window.clear();
        int32_t n = ctx.files.read(ctx.fileHandle, window.bytes(),
                                   kScanWindowSize, ctx.appContext);
        if (n < 4) {
            return WAV_END_OF_TRACK;  // an identifier is missing
        }
        if (n > static_cast<int32_t>(kScanWindowSize)) {
            n = kScanWindowSize;  // never search past the window
        }
        const uint32_t target = kTargets[found];
        const int32_t off =
            findChunkId(window.bytes(), static_cast<uint32_t>(n), target);
        if (off < 0) {
            ctx.files.seek(ctx.fileHandle, pos + n - kWindowOverlap, 0,
                           ctx.appContext);
            continue;
        }
        ctx.files.seek(ctx.fileHandle, pos + off, 0, ctx.appContext);
        const WavResult r = readAfter(ctx, target);
        if (r != WAV_OK) {
            return r;
        }
        ++found;
    }
    return WAV_OK;
}

}  // namespace wav
