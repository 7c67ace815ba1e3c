// Track enabling, sample delivery and seeking.
#include "../samples/reader.h"
#include "../samples/seek.h"
#include "../state/context.h"

extern "C" {

WAV_API WavResult WAVEnableTrack(WavParserHandle handle, uint32_t track,
                                 uint32_t enable) {
    if (handle == nullptr || track != 0) {
        return WAV_ERR_BAD_ARGUMENT;
    }
    // enable is passed on as it came; its meaning is left to setTrackEnabled.
    wav::setTrackEnabled(*handle, enable);
    return WAV_OK;
}

WAV_API WavResult WAVGetFileNextSample(WavParserHandle handle,
                                       uint32_t *outTrack,
                                       uint8_t **outBuffer,
                                       void *bufferContext,
                                       uint32_t *outSize,
                                       uint64_t *outTimestamp,
                                       uint64_t *outDuration,
                                       uint32_t *outFlags) {
    // Every pointer is required, bufferContext included, and all are checked before anything is
    // read, so a bad call does not use up a piece of the stream.
    if (handle == nullptr || outTrack == nullptr || outBuffer == nullptr ||
        bufferContext == nullptr || outSize == nullptr ||
        outTimestamp == nullptr || outDuration == nullptr ||
        outFlags == nullptr) {
        return WAV_ERR_BAD_ARGUMENT;
    }
    wav::Piece piece;
    // The piece is gathered in a local first. Any result but WAV_OK goes back to the host as it
    // is, with the outputs untouched, so they must not be read then.
    const WavResult r = wav::readNextPiece(*handle, bufferContext, piece);
    if (r != WAV_OK) {
        return r;
    }
    *outTrack = 0;
    *outBuffer = piece.buffer;
    *outSize = piece.size;
    *outFlags = 1;
    *outTimestamp = piece.timestamp;
    *outDuration = piece.duration;
    return WAV_OK;
}

// The time is passed by pointer and must not be null. Once the arguments pass, the call reports
// WAV_OK, so the result says nothing about where the seek landed.
WAV_API WavResult WAVSeek(WavParserHandle handle, uint32_t track,
                          uint64_t *time) {
    if (handle == nullptr || track != 0 || time == nullptr) {
        return WAV_ERR_BAD_ARGUMENT;
    }
    wav::seekToTime(*handle, *time);
    return WAV_OK;
}

}  // extern "C"
