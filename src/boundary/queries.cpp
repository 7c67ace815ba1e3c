// Read-only property queries, the read mode and the metadata stub.
#include "../state/context.h"

namespace {

// The extension opens with 2 bytes of valid bits, so the 4-byte mask occupies bytes 2 to 5.
constexpr uint32_t kCodecDataOffset = 2;  // the channel mask
constexpr uint32_t kCodecDataSize = 4;

// The common shape of a per-track query: check, then write one value.
template <typename T>
WavResult writeTrackValue(WavParserHandle handle, uint32_t track, T *out,
                          T WavContext::*field) {
    // The file has one track, numbered 0, so any other number is refused. Nothing is written on
    // failure. T is deduced from both out and the field, so their types must match exactly.
    if (handle == nullptr || track != 0 || out == nullptr) {
        return WAV_ERR_BAD_ARGUMENT;
    }
    *out = handle->*field;
    return WAV_OK;
}

// Callers name T themselves: a literal such as 1 is an int and would clash with the uint32_t
// deduced from out.
template <typename T>
WavResult writeConstant(WavParserHandle handle, T *out, T value) {
    if (handle == nullptr || out == nullptr) {
        return WAV_ERR_BAD_ARGUMENT;
    }
    *out = value;
    return WAV_OK;
}

}  // namespace

extern "C" {

WAV_API WavResult WAVIsSeekable(WavParserHandle handle, uint32_t *seekable) {
    return writeConstant<uint32_t>(handle, seekable, 1);
}

WAV_API WavResult WAVGetNumTracks(WavParserHandle handle, uint32_t *count) {
    // One track, which is why the per-track queries accept only track 0.
    return writeConstant<uint32_t>(handle, count, 1);
}

WAV_API WavResult WAVGetReadMode(WavParserHandle handle, uint32_t *mode) {
    // Mode 0 is the only one WAVSetReadMode accepts, so the answer needs no stored state.
    return writeConstant<uint32_t>(handle, mode, 0);
}

// Has no track number to check, so it cannot go through writeTrackValue. It reads the same field
// as WAVGetTrackDuration, and the two agree.
WAV_API WavResult WAVGetMovieDuration(WavParserHandle handle,
                                      uint64_t *duration) {
    if (handle == nullptr || duration == nullptr) {
        return WAV_ERR_BAD_ARGUMENT;
    }
    *duration = handle->duration;
    return WAV_OK;
}

WAV_API WavResult WAVGetTrackDuration(WavParserHandle handle, uint32_t track,
                                      uint64_t *duration) {
    return writeTrackValue(handle, track, duration, &WavContext::duration);
}

WAV_API WavResult WAVGetTrackType(WavParserHandle handle, uint32_t track,
                                  uint32_t *mediaType, uint32_t *decoderType,
                                  uint32_t *decoderSubtype) {
    // Every output is checked before the first is written, so a refused call leaves none of them
    // half filled.
    if (handle == nullptr || track != 0 || mediaType == nullptr ||
        decoderType == nullptr || decoderSubtype == nullptr) {
        return WAV_ERR_BAD_ARGUMENT;
    }
    *mediaType = WAV_MEDIA_AUDIO;
    *decoderType = handle->decoderType;
    *decoderSubtype = handle->decoderSubtype;
    return WAV_OK;
}

WAV_API WavResult WAVGetBitRate(WavParserHandle handle, uint32_t track,
                                uint32_t *bitRate) {
    return writeTrackValue(handle, track, bitRate, &WavContext::bitRate);
}

WAV_API WavResult WAVGetAudioSampleRate(WavParserHandle handle,
                                        uint32_t track, uint32_t *sampleRate) {
    return writeTrackValue(handle, track, sampleRate,
                           &WavContext::sampleRate);
}

WAV_API WavResult WAVGetAudioNumChannels(WavParserHandle handle,
                                         uint32_t track, uint32_t *channels) {
    return writeTrackValue(handle, track, channels, &WavContext::numChannels);
}

WAV_API WavResult WAVGetAudioBitsPerSample(WavParserHandle handle,
                                           uint32_t track, uint32_t *bits) {
    return writeTrackValue(handle, track, bits, &WavContext::bitsPerSample);
}

WAV_API WavResult WAVGetAudioBlockAlign(WavParserHandle handle,
                                        uint32_t track, uint32_t *blockAlign) {
    return writeTrackValue(handle, track, blockAlign,
                           &WavContext::blockAlign);
}

// The pointer handed out leads into the context's own extension buffer, not to a copy, so the host
// must not free it or use it after the parser is deleted.
WAV_API WavResult WAVGetCodecData(WavParserHandle handle, uint32_t track,
                                  uint8_t **data, uint32_t *size) {
    if (handle == nullptr || track != 0 || data == nullptr ||
        size == nullptr) {
        return WAV_ERR_BAD_ARGUMENT;
    }
    *data = nullptr;
    *size = 0;
    // Only bytes the stream actually delivered are handed out.
    if (handle->extension != nullptr && handle->extensionSize > 5 &&
        handle->extensionFilled >= kCodecDataOffset + kCodecDataSize) {
        *data = handle->extension + kCodecDataOffset;
        *size = kCodecDataSize;
    }
    // Having no codec data is not an error: the result is WAV_OK with a null pointer and size 0,
    // so callers should look at the size.
    return WAV_OK;
}

// Only checks the mode. Nothing is stored, because 0 is the single mode there is.
WAV_API WavResult WAVSetReadMode(WavParserHandle handle, uint32_t mode) {
    if (handle == nullptr || mode != 0) {
        return WAV_ERR_BAD_ARGUMENT;
    }
    return WAV_OK;
}

// The answer is the same for every call, a null handle included, as no argument is looked at.
WAV_API WavResult WAVGetMetaData(WavParserHandle /*handle*/,
                                 uint32_t /*key*/, void * /*value*/) {
    return WAV_ERR_UNSUPPORTED_CALL;
}

}  // extern "C"
