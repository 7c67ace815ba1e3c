// The record behind every parser handle.
#ifndef WAV_STATE_CONTEXT_H
#define WAV_STATE_CONTEXT_H

#include <stdint.h>

#include "wav_parser.h"

// Allocated zeroed by the host; the header code relies on every field
// starting at 0. Owned by the handle together with `extension`.
struct WavContext {
    HostFileServices files;
    HostMemoryServices memory;
    HostBufferServices buffers;
    void *appContext;
    void *fileHandle;  // null once closed
    uint64_t fileSize;
    uint64_t dataStart;  // upper 32 bits always 0
    uint64_t dataEnd;
    // Written only through setEndOfTrack and setTrackEnabled, which keep
    // `readable` in step, so a piece tests one word.
    uint32_t endOfTrack;
    uint32_t trackEnabled;
    uint32_t readable;  // trackEnabled != 0 && endOfTrack == 0
    uint32_t numChannels;
    uint32_t bitRate;
    uint32_t sampleRate;
    uint32_t bitsPerSample;
    uint32_t blockAlign;
    uint32_t samplesPerBlock;  // ADPCM only
    uint64_t duration;         // microseconds
    uint64_t nextTimestamp;    // microseconds
    uint32_t avgBytesPerSec;
    uint16_t formatTag;  // after the extensible sub-format is resolved
    uint16_t extensionSize;
    uint32_t decoderType;
    uint32_t decoderSubtype;
    uint8_t *extension;
    // How many extension bytes the stream actually delivered: bytes past
    // this were never read and are not used.
    uint32_t extensionFilled;
    // The duration of the last piece size handed out: every piece but the
    // last has the grant's size, so its division is done once.
    uint32_t pieceBytes;
    // Where the host writes each piece's grant: here rather than on the
    // stack, a piece needs no stack frame of its own on ARM.
    uint32_t granted;
    uint64_t pieceDuration;
};

namespace wav {

inline void setEndOfTrack(WavContext &ctx, uint32_t ended) {
    ctx.endOfTrack = ended;
    ctx.readable = ctx.trackEnabled != 0 && ended == 0;
}

inline void setTrackEnabled(WavContext &ctx, uint32_t enable) {
    ctx.trackEnabled = enable;
    ctx.readable = enable != 0 && ctx.endOfTrack == 0;
}

// The one teardown: closes the stream, then frees the extension and the
// context. Accepts a half-built context, so a failed creation uses it too.
void releaseContext(WavContext *ctx);

}  // namespace wav

#endif
