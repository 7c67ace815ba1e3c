// Decoding the fmt chunk: plain, extensible and ADPCM forms, the decoder
// class, the bit rate and the duration.
#include <gtest/gtest.h>

#include "test_host.h"
#include "track_props.h"
#include "wav_builder.h"

namespace wavtest {
namespace {

FmtFields fields(uint16_t tag, uint16_t channels, uint32_t rate, uint32_t avg,
                 uint16_t align, uint16_t bits) {
    FmtFields f;
    f.tag = tag;
    f.channels = channels;
    f.sampleRate = rate;
    f.avgBytesPerSec = avg;
    f.blockAlign = align;
    f.bitsPerSample = bits;
    return f;
}

// A stream whose fmt chunk is `f` followed by `extra`, then `dataSize`
// bytes of audio.
Bytes withFmt(const FmtFields &f, const Bytes &extra = {}, uint32_t dataSize = 16384) {
    return WavBuilder().riff().chunk("fmt ", WavBuilder::fmtPayload(f) + extra)
        .data(audioPattern(dataSize)).build();
}

// The extension of an extensible header: the 16-bit word, the channel
// mask, then the sub-format identifier whose first word is the tag.
Bytes extension(uint16_t word, uint32_t mask, uint32_t subFormat, size_t size = 22) {
    Bytes e = le16(word) + le32(mask) + le32(subFormat);
    e.resize(size, 0x71);
    return e;
}

Bytes extensible(const FmtFields &base, const Bytes &ext) {
    FmtFields f = base;
    f.tag = 0xFFFE;
    return withFmt(f, le16(static_cast<uint16_t>(ext.size())) + ext);
}

struct FormatCase {
    const char *name;
    Bytes stream;
    WavResult result;
    uint32_t type;
    uint32_t subtype;
    uint32_t bitRate;
    uint64_t duration;
    Bytes codecData;
};

void runCase(const FormatCase &c, TestHost &host) {
    WavParserHandle h = nullptr;
    ASSERT_EQ(host.create(&h), c.result);
    if (c.result == WAV_OK) {
        const TrackProps p = queryProps(h);
        EXPECT_EQ(p.decoderType, c.type);
        EXPECT_EQ(p.decoderSubtype, c.subtype);
        EXPECT_EQ(p.bitRate, c.bitRate);
        EXPECT_EQ(p.duration, c.duration);
        EXPECT_EQ(p.codecData, c.codecData);
        EXPECT_EQ(WAVDeleteParser(h), WAV_OK);
    }
    EXPECT_EQ(host.ledger(), "");
}

const FmtFields kPcm16 = fields(1, 2, 44100, 176400, 4, 16);
const FmtFields kIma = imaFields();
const Bytes kMask = {0x03, 0, 0, 0};

TEST(Format, DecodesAndClassifies) {
    const uint64_t pcm16Duration = 16384ull * 8000000 / 1411200;
    const FormatCase cases[] = {
        {"PCM 8", withFmt(fields(1, 1, 8000, 8000, 1, 8)), WAV_OK, WAV_DECODER_PCM, 1, 64000, 2048000, {}},
        {"PCM 16", withFmt(kPcm16), WAV_OK, WAV_DECODER_PCM, 2, 1411200, pcm16Duration, {}},
        {"PCM 24", withFmt(fields(1, 2, 48000, 288000, 6, 24)), WAV_OK, WAV_DECODER_PCM, 3, 2304000, 56888, {}},
        {"PCM 32", withFmt(fields(1, 1, 48000, 192000, 4, 32)), WAV_OK, WAV_DECODER_PCM, 4, 1536000, 85333, {}},
        {"PCM 12 is refused", withFmt(fields(1, 1, 8000, 12000, 2, 12)), WAV_ERR_BAD_SAMPLE_WIDTH, 0, 0, 0, 0, {}},
        {"PCM 0 is refused", withFmt(fields(1, 1, 8000, 12000, 2, 0)), WAV_ERR_BAD_SAMPLE_WIDTH, 0, 0, 0, 0, {}},
        {"IEEE float", withFmt(fields(3, 2, 44100, 352800, 8, 32)), WAV_OK, WAV_DECODER_OTHER, 0, 2822400, 46439, {}},
        {"A-law", withFmt(fields(6, 1, 8000, 8000, 1, 8)), WAV_OK, WAV_DECODER_ALAW, 0, 64000, 2048000, {}},
        {"mu-law", withFmt(fields(7, 1, 8000, 8000, 1, 8)), WAV_OK, WAV_DECODER_MULAW, 0, 64000, 2048000, {}},
        {"MPEG", withFmt(fields(80, 2, 44100, 16000, 1, 0)), WAV_OK, WAV_DECODER_MPEG, 0, 128000, 1024000, {}},
        {"MPEG layer 3", withFmt(fields(85, 2, 44100, 16000, 1, 0)), WAV_OK, WAV_DECODER_MPEG, 0, 128000, 1024000, {}},
        {"unknown tag", withFmt(fields(0x1234, 2, 44100, 16000, 1, 0)), WAV_OK, WAV_DECODER_OTHER, 0, 128000, 1024000, {}},
        {"no byte rate", withFmt(fields(1, 2, 44100, 0, 4, 16)), WAV_OK, WAV_DECODER_PCM, 2, 0, 0, {}},
        // 16384 x 1017 x 10^6 / 512 / 22050, truncated.
        {"IMA ADPCM", withFmt(kIma, le16(2) + le16(1017)), WAV_OK, WAV_DECODER_ADPCM, 1, 88200, 1475918, {}},
        {"IMA ADPCM, block alignment 0", withFmt(fields(17, 1, 22050, 11100, 0, 4), le16(2) + le16(1017)),
         WAV_OK, WAV_DECODER_ADPCM, 1, 88200, 0, {}},
        {"IMA ADPCM, no byte rate", withFmt(fields(17, 1, 22050, 0, 512, 4), le16(2) + le16(1017)),
         WAV_OK, WAV_DECODER_ADPCM, 1, 88200, 0, {}},
        // The coefficient table after the samples per block is passed over.
        {"MS ADPCM, 50-byte chunk",
         withFmt(fields(2, 1, 22050, 11155, 512, 4), le16(32) + le16(1012) + le16(7) + Bytes(28, 0x40)),
         WAV_OK, WAV_DECODER_ADPCM, 2, 88200, 16384ull * 1012 * 1000000 / 512 / 22050, {}},
        {"MS ADPCM, samples per block cut off",
         WavBuilder().riff().chunkHeader("fmt ", 20).raw(WavBuilder::fmtPayload(fields(2, 1, 22050, 11155, 512, 4)))
             .raw(le16(32)).raw({0x10}).build(),
         WAV_ERR_READ_FAILED, 0, 0, 0, 0, {}},
        {"extensible PCM", extensible(fields(1, 2, 44100, 176400, 4, 16), extension(16, 3, 1)),
         WAV_OK, WAV_DECODER_PCM, 2, 1411200, pcm16Duration, kMask},
        {"extensible PCM 12 is refused", extensible(fields(1, 2, 44100, 176400, 4, 12), extension(12, 3, 1)),
         WAV_ERR_BAD_SAMPLE_WIDTH, 0, 0, 0, 0, {}},
        {"extensible float", extensible(fields(1, 2, 44100, 352800, 8, 32), extension(32, 3, 3)),
         WAV_OK, WAV_DECODER_OTHER, 0, 2822400, 46439, kMask},
        {"extensible sub-format above 0xFFFE", extensible(kPcm16, extension(16, 3, 0x10000)),
         WAV_OK, WAV_DECODER_OTHER, 0, 1411200, pcm16Duration, kMask},
        // The extensible form keeps the samples per block in its first word.
        {"extensible IMA ADPCM", extensible(kIma, extension(1017, 4, 17)),
         WAV_OK, WAV_DECODER_ADPCM, 1, 88200, 1475918, Bytes{4, 0, 0, 0}},
        {"extensible extension of 6 bytes: mask, no sub-format", extensible(kPcm16, extension(16, 3, 1, 6)),
         WAV_OK, WAV_DECODER_OTHER, 0, 1411200, pcm16Duration, kMask},
        {"extensible with an empty extension", extensible(kPcm16, {}),
         WAV_OK, WAV_DECODER_OTHER, 0, 1411200, pcm16Duration, {}},
    };
    for (const FormatCase &c : cases) {
        SCOPED_TRACE(c.name);
        TestHost host(c.stream);
        runCase(c, host);
    }
}

// A chunk size too small for the extension: nothing more is read for it.
TEST(Format, ExtensionLargerThanTheChunkIsNotRead) {
    FmtFields f = kPcm16;
    f.tag = 0xFFFE;
    const Bytes ext = extension(16, 3, 1);
    TestHost host(WavBuilder().riff().chunkHeader("fmt ", 18).raw(WavBuilder::fmtPayload(f))
                      .raw(le16(22)).raw(ext).data(audioPattern(100)).build());
    runCase({"", {}, WAV_OK, WAV_DECODER_OTHER, 0, 1411200, 100ull * 8000000 / 1411200, {}}, host);
    EXPECT_EQ(host.count(Op::Alloc), 0u);
}

TEST(Format, ExtensionAllocationFailureIsNotAnError) {
    TestHost host(extensible(kPcm16, extension(16, 3, 1)));
    host.inject(Op::Alloc, 0, Fault::Fail);
    runCase({"", {}, WAV_OK, WAV_DECODER_OTHER, 0, 1411200, 16384ull * 8000000 / 1411200, {}}, host);
}

// Read 12 is the extension bytes (after 4 windows and 8 fields). Only the
// bytes it delivered are used; an error fails the creation.
TEST(Format, ShortExtensionReadUsesOnlyWhatArrived) {
    const uint64_t d = 16384ull * 8000000 / 1411200;
    const struct {
        const char *name;
        size_t size;  // half arrives
        Fault fault;
        FormatCase want;
    } cases[] = {
        {"11 of 22: sub-format and mask", 22, Fault::Short, {"", {}, WAV_OK, WAV_DECODER_PCM, 2, 1411200, d, kMask}},
        {"6 of 12: mask only", 12, Fault::Short, {"", {}, WAV_OK, WAV_DECODER_OTHER, 0, 1411200, d, kMask}},
        {"5 of 10: nothing", 10, Fault::Short, {"", {}, WAV_OK, WAV_DECODER_OTHER, 0, 1411200, d, {}}},
        {"an error", 22, Fault::Negative, {"", {}, WAV_ERR_READ_FAILED, 0, 0, 0, 0, {}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TestHost host(extensible(kPcm16, extension(16, 3, 1, c.size)));
        host.inject(Op::Read, 12, c.fault);
        runCase(c.want, host);
        EXPECT_EQ(host.callsOf(Op::Read)[12].arg, c.size);
    }
}

// Every header field read that fails, fails the creation and frees an
// extension already allocated.
TEST(Format, FieldReadErrorsFailTheCreation) {
    const Bytes streams[] = {withFmt(kPcm16), withFmt(kIma, le16(2) + le16(1017)),
                             extensible(kPcm16, extension(16, 3, 1))};
    for (const Bytes &s : streams) {
        // Reads from 4 on are the fmt fields, up to the last two reads:
        // the window that finds "data" and the data size.
        TestHost probe(s);
        WavParserHandle h = nullptr;
        ASSERT_EQ(probe.create(&h), WAV_OK);
        const size_t reads = probe.count(Op::Read);
        WAVDeleteParser(h);
        for (uint32_t k = 4; k + 2 < reads; ++k) {
            if (k == 12 && s == streams[2]) {
                continue;  // the extension bytes: covered above
            }
            SCOPED_TRACE("read " + std::to_string(k));
            TestHost host(s);
            host.inject(Op::Read, k, Fault::Negative);
            EXPECT_EQ(host.create(&h), WAV_ERR_READ_FAILED);
            EXPECT_EQ(host.ledger(), "");
        }
    }
}

// A 14-byte fmt chunk is read as 16 bytes of fields: the bits per sample
// come from "da", and the consumed "data" is not found again.
TEST(Format, ShortFmtChunkReadsIntoTheNextChunk) {
    const auto shortFmt = [](uint16_t tag, bool secondData) {
        WavBuilder b;
        const Bytes payload = WavBuilder::fmtPayload(fields(tag, 1, 8000, 8000, 1, 8));
        b.riff().chunkHeader("fmt ", 14).raw(Bytes(payload.begin(), payload.begin() + 14));
        b.data(audioPattern(20));
        if (secondData) {
            b.data(audioPattern(30));
        }
        return b.build();
    };
    {
        TestHost host(shortFmt(1, false));
        runCase({"", {}, WAV_ERR_BAD_SAMPLE_WIDTH, 0, 0, 0, 0, {}}, host);
    }
    {
        TestHost host(shortFmt(6, false));
        runCase({"", {}, WAV_END_OF_TRACK, 0, 0, 0, 0, {}}, host);
    }
    {
        TestHost host(shortFmt(6, true));
        WavParserHandle h = nullptr;
        ASSERT_EQ(host.create(&h), WAV_OK);
        uint32_t bits = 0;
        EXPECT_EQ(WAVGetAudioBitsPerSample(h, 0, &bits), WAV_OK);
        EXPECT_EQ(bits, 24932u);  // "da"
        EXPECT_EQ(queryProps(h).duration, 30u * 8000000 / 64000);
        WAVDeleteParser(h);
        EXPECT_EQ(host.ledger(), "");
    }
}

// D x samples per block x 10^6 overflows 64 bits here; the duration is
// still exact: 0xFFFFFFF0 x 65535 x 10^6 / 2048 / 48000.
TEST(Format, AdpcmDurationDoesNotOverflow) {
    const Bytes s = WavBuilder().riff()
                        .chunk("fmt ", WavBuilder::fmtPayload(fields(17, 2, 48000, 48000, 2048, 4)) + le16(2) + le16(65535))
                        .chunkHeader("data", 0xFFFFFFF0).raw(audioPattern(64)).build();
    TestHost host(s);
    host.setReportedSize(uint64_t(1) << 33);
    WavParserHandle h = nullptr;
    ASSERT_EQ(host.create(&h), WAV_OK);
    EXPECT_EQ(queryProps(h).duration, 2863267829333ull);
    WAVDeleteParser(h);
    EXPECT_EQ(host.ledger(), "");
}

}  // namespace
}  // namespace wavtest
