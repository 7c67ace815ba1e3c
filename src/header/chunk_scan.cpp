#include "chunk_scan.h"

#include "../state/duration.h"
#include "field_read.h"
#include "format.h"
#include "window_search.h"

namespace wav {
namespace {

constexpr SearchTarget kRiff(0x46464952);  // "RIFF"
constexpr SearchTarget kWave(0x45564157);  // "WAVE"
constexpr SearchTarget kFmt(0x20746D66);   // "fmt "
constexpr SearchTarget kData(0x61746164);  // "data"

// Stepping back this far from the end of a window lets an identifier that
// straddles two windows be found in the next one.
constexpr uint32_t kWindowOverlap = kIdSize - 1;

// Reads windows from the stream's position until one holds the target, and
// leaves the stream just past it. WAV_END_OF_TRACK when the stream runs out
// first.
// Where the search is a few vector instructions each pass inlines the
// loop, saving a call and its register saves four times per open; the
// scalar walk needs every register, so there the loop keeps a frame of its
// own.
#ifdef WAV_VECTOR_SEARCH
#define WAV_SCAN_PASS __attribute__((always_inline)) inline
#else
#define WAV_SCAN_PASS __attribute__((noinline))
#endif

WAV_SCAN_PASS WavResult findNext(WavContext &ctx, ScanWindow &window, const SearchTarget &target) {
    for (;;) {
        const uint64_t pos = ctx.files.tell(ctx.fileHandle, ctx.appContext);
        window.clear();
        int32_t n = ctx.files.read(ctx.fileHandle, window.bytes, kScanWindowSize, ctx.appContext);
        if (n < static_cast<int32_t>(kIdSize)) {
            return WAV_END_OF_TRACK;  // an identifier is missing
        }
        if (n > static_cast<int32_t>(kScanWindowSize)) {
            n = kScanWindowSize;  // never search past the window
        }
        const int32_t off = findInWindow(window, static_cast<uint32_t>(n), target);
        if (off >= 0) {
            ctx.files.seek(ctx.fileHandle, pos + static_cast<uint32_t>(off), 0, ctx.appContext);
            return WAV_OK;
        }
        ctx.files.seek(ctx.fileHandle, pos + static_cast<uint32_t>(n) - kWindowOverlap, 0,
                       ctx.appContext);
    }
}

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

}  // namespace

WavResult scanHeader(WavContext &ctx) {
    ScanWindow window;
    WavResult r = findNext(ctx, window, kRiff);
    if (r != WAV_OK) {
        return r;
    }
    uint32_t riffSize = 0;  // read, not used
    r = readField(ctx, 4, riffSize);
    if (r != WAV_OK) {
        return r;
    }
    r = findNext(ctx, window, kWave);
    if (r != WAV_OK) {
        return r;
    }
    r = findNext(ctx, window, kFmt);
    if (r != WAV_OK) {
        return r;
    }
    r = decodeFormat(ctx);
    if (r != WAV_OK) {
        return r;
    }
    r = findNext(ctx, window, kData);
    if (r != WAV_OK) {
        return r;
    }
    return readDataBounds(ctx);
}

}  // namespace wav
