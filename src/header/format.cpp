#include "format.h"

#include <string.h>

#include "field_read.h"

namespace wav {
namespace {

// Fields 2-7 plus the extension size itself.
constexpr uint32_t kExtensibleFixedBytes = 18;
// Where the sub-format's tag sits in the extension, and what must be there
// for the channel mask and the samples-per-block word to be used.
constexpr uint32_t kSubFormatOffset = 6;
constexpr uint32_t kSubFormatEnd = 10;
constexpr uint32_t kSamplesPerBlockEnd = 2;

// Extensible form: reads the extension size and, when the chunk holds it,
// the extension; resolves the sub-format tag. An allocation failure is not
// an error: the tag then stays extensible.
WavResult loadExtension(WavContext &ctx, uint32_t chunkSize) {
    uint32_t extensionSize = 0;
    WavResult r = readField(ctx, 2, extensionSize);
    if (r != WAV_OK) {
        return r;
    }
    ctx.extensionSize = static_cast<uint16_t>(extensionSize);
    if (chunkSize >= extensionSize + kExtensibleFixedBytes) {
        const uint32_t allocSize = extensionSize + 2;
        uint8_t *ext = static_cast<uint8_t *>(ctx.memory.alloc(allocSize));
        if (ext != nullptr) {
            // The host's memory is not zeroed; never use bytes we did not read.
            memset(ext, 0, allocSize);
            ctx.extension = ext;
            const int32_t n = ctx.files.read(ctx.fileHandle, ext,
                                             extensionSize, ctx.appContext);
            if (n < 0) {
                return WAV_ERR_READ_FAILED;
            }
            const uint32_t got = static_cast<uint32_t>(n);
            ctx.extensionFilled = got < extensionSize ? got : extensionSize;
        }
    }
    if (ctx.extension != nullptr && ctx.extensionFilled >= kSubFormatEnd) {
        const uint32_t sub = loadLe32(ctx.extension + kSubFormatOffset);
        if (sub <= kTagExtensible) {
            ctx.formatTag = static_cast<uint16_t>(sub);
        }
    }
    return WAV_OK;
}

WavResult classify(WavContext &ctx) {
    ctx.decoderType = WAV_DECODER_OTHER;
    ctx.decoderSubtype = 0;
    switch (ctx.formatTag) {
    case kTagPcm:
        switch (ctx.bitsPerSample) {
        case 8:
        case 16:
        case 24:
        case 32:
            break;
        default:
            return WAV_ERR_BAD_SAMPLE_WIDTH;
        }
        ctx.decoderType = WAV_DECODER_PCM;
        ctx.decoderSubtype = ctx.bitsPerSample / 8;
        break;
    case kTagAlaw:
        ctx.decoderType = WAV_DECODER_ALAW;
        break;
    case kTagMulaw:
        ctx.decoderType = WAV_DECODER_MULAW;
        break;
    case kTagMsAdpcm:
        ctx.decoderType = WAV_DECODER_ADPCM;
        ctx.decoderSubtype = WAV_ADPCM_MS;
        break;
    case kTagImaAdpcm:
        ctx.decoderType = WAV_DECODER_ADPCM;
        ctx.decoderSubtype = WAV_ADPCM_IMA;
        break;
    case kTagMpeg:
    case kTagMpegLayer3:
        ctx.decoderType = WAV_DECODER_MPEG;
        break;
    default:
        break;
    }
    return WAV_OK;
}

}  // namespace

WavResult decodeFormat(WavContext &ctx) {
    uint32_t chunkSize = 0;
    uint32_t tag = 0;
    // Fields 1-7, in stream order; 16-bit ones land zero-extended. The
    // first failure ends the chain.
    const bool read = readField(ctx, 4, chunkSize) == WAV_OK && readField(ctx, 2, tag) == WAV_OK &&
                      readField(ctx, 2, ctx.numChannels) == WAV_OK &&
                      readField(ctx, 4, ctx.sampleRate) == WAV_OK &&
                      readField(ctx, 4, ctx.avgBytesPerSec) == WAV_OK &&
                      readField(ctx, 2, ctx.blockAlign) == WAV_OK &&
                      readField(ctx, 2, ctx.bitsPerSample) == WAV_OK;
    if (!read) {
        return WAV_ERR_READ_FAILED;
    }
    ctx.formatTag = static_cast<uint16_t>(tag);

    const bool extensible = ctx.formatTag == kTagExtensible;
    if (extensible) {
        const WavResult r = loadExtension(ctx, chunkSize);
        if (r != WAV_OK) {
            return r;
        }
    }

    if (isAdpcmTag(ctx.formatTag)) {
        ctx.bitRate = ctx.numChannels * ctx.bitsPerSample * ctx.sampleRate;
        if (extensible) {
            // The extensible form keeps samples per block in its first word.
            ctx.samplesPerBlock = ctx.extensionFilled >= kSamplesPerBlockEnd
                                      ? loadLe16(ctx.extension)
                                      : 0;
        } else {
            uint32_t extensionSize = 0;
            WavResult r = readField(ctx, 2, extensionSize);
            if (r != WAV_OK) {
                return r;
            }
            ctx.extensionSize = static_cast<uint16_t>(extensionSize);
            r = readField(ctx, 2, ctx.samplesPerBlock);
            if (r != WAV_OK) {
                return r;
            }
        }
    } else {
        ctx.bitRate = ctx.avgBytesPerSec * 8;
    }
    return classify(ctx);
}

}  // namespace wav
