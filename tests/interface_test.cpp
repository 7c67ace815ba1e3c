// The entry table, the version text, the property queries and the rest of
// what a host reaches without reading audio.
#include <gtest/gtest.h>

#include <functional>
#include <regex>

#include "c_host.h"
#include "test_host.h"
#include "track_props.h"
#include "wav_builder.h"

namespace wavtest {
namespace {

// The identifiers are written as plain numbers, so renumbering a constant in the header cannot
// carry the test along with it. The functions have different signatures and are cast to one
// generic pointer type just to compare addresses.
TEST(EntryTable, MapsEveryIdentifierToItsFunction) {
    const struct {
        uint32_t id;
        WavParserFunction fn;
    } table[] = {
        {0, reinterpret_cast<WavParserFunction>(&WAVVersionInfo)},
        {1, reinterpret_cast<WavParserFunction>(&WAVCreateParser)},
        {2, reinterpret_cast<WavParserFunction>(&WAVDeleteParser)},
        {20, reinterpret_cast<WavParserFunction>(&WAVIsSeekable)},
        {21, reinterpret_cast<WavParserFunction>(&WAVGetMovieDuration)},
        {25, reinterpret_cast<WavParserFunction>(&WAVGetNumTracks)},
        {30, reinterpret_cast<WavParserFunction>(&WAVGetTrackType)},
        {31, reinterpret_cast<WavParserFunction>(&WAVGetTrackDuration)},
        {36, reinterpret_cast<WavParserFunction>(&WAVGetBitRate)},
        {37, reinterpret_cast<WavParserFunction>(&WAVGetCodecData)},
        {60, reinterpret_cast<WavParserFunction>(&WAVGetAudioNumChannels)},
        {61, reinterpret_cast<WavParserFunction>(&WAVGetAudioSampleRate)},
        {62, reinterpret_cast<WavParserFunction>(&WAVGetAudioBitsPerSample)},
        {65, reinterpret_cast<WavParserFunction>(&WAVGetAudioBlockAlign)},
        {100, reinterpret_cast<WavParserFunction>(&WAVGetReadMode)},
        {101, reinterpret_cast<WavParserFunction>(&WAVSetReadMode)},
        {105, reinterpret_cast<WavParserFunction>(&WAVEnableTrack)},
        {115, reinterpret_cast<WavParserFunction>(&WAVGetFileNextSample)},
        {120, reinterpret_cast<WavParserFunction>(&WAVSeek)},
    };
    for (const auto &e : table) {
        SCOPED_TRACE(e.id);
        WavParserFunction got = nullptr;
        EXPECT_EQ(ZmrParserQueryInterface(e.id, &got), WAV_OK);
        EXPECT_EQ(got, e.fn);
    }
    // These values lie in the gaps around the known identifiers, such as 22 between 21 and 25, and
    // at the top of the 32-bit range. got starts out non-null, so the null must have been written
    // by the call. An unknown identifier still returns WAV_OK, so a host has to check the pointer,
    // not the result.
    for (uint32_t unknown : {3u, 19u, 22u, 116u, 121u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(unknown);
        WavParserFunction got = reinterpret_cast<WavParserFunction>(&WAVSeek);
        EXPECT_EQ(ZmrParserQueryInterface(unknown, &got), WAV_OK);
        EXPECT_EQ(got, nullptr);
    }
    EXPECT_EQ(ZmrParserQueryInterface(0, nullptr), WAV_ERR_BAD_ARGUMENT);
}

TEST(Version, FixedReleaseThenBuildDateAndTime) {
    const char *v = WAVVersionInfo();
    // This compares addresses, not text: both calls must return the same string.
    EXPECT_EQ(v, WAVVersionInfo());
    // The whole text must match. The day may begin with a space because __DATE__ pads one-digit
    // days that way.
    EXPECT_TRUE(std::regex_match(v, std::regex("KTR_DOV-AVSTACK_WAVPARSER_03\\.01\\.05_LINUX  build on "
                                               "(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) "
                                               "[ 1-3][0-9] [0-9]{4} [0-2][0-9]:[0-5][0-9]:[0-6][0-9]")))
        << v;
}

TEST(Exports, StubsAndTheTagIndex) {
    EXPECT_EQ(TrackExtTagIndex, 0);
    // The stub answers that the call is unsupported even for a null handle and a null output,
    // where the property queries report a bad argument.
    EXPECT_EQ(WAVGetMetaData(nullptr, 0, nullptr), WAV_ERR_UNSUPPORTED_CALL);
}

// Gives each test a parser over one second of 16-bit stereo PCM: 176400 bytes at 1411200 / 8 =
// 176400 bytes per second. TearDown deletes the parser before it reads the ledger, so each test
// also checks that everything taken from the host was given back.
class QueryTest : public ::testing::Test {
protected:
    void SetUp() override {
        host_.setStream(canonicalWav(audioPattern(176400)));
        // A fatal failure here makes gtest skip the test body, so the queries never run on a
        // handle that was not created.
        ASSERT_EQ(host_.create(&h_), WAV_OK);
    }
    void TearDown() override {
        EXPECT_EQ(WAVDeleteParser(h_), WAV_OK);
        EXPECT_EQ(host_.ledger(), "");
    }
    TestHost host_;
    WavParserHandle h_ = nullptr;
};

TEST_F(QueryTest, ReportTheTrack) {
    const TrackProps p = queryProps(h_);
    EXPECT_EQ(p.duration, 1000000u);
    EXPECT_EQ(p.channels, 2u);
    EXPECT_EQ(p.sampleRate, 44100u);
    EXPECT_EQ(p.bitsPerSample, 16u);
    EXPECT_EQ(p.blockAlign, 4u);
    EXPECT_EQ(p.bitRate, 1411200u);
    EXPECT_EQ(p.decoderType, uint32_t(WAV_DECODER_PCM));
    // For PCM the subtype is the sample width in bytes: 16 bits give 2.
    EXPECT_EQ(p.decoderSubtype, 2u);
    EXPECT_TRUE(p.codecData.empty());
    // The 7 shows that the first query really writes its 1. In the same way, the 1 left by
    // WAVIsSeekable shows that WAVGetReadMode writes its 0.
    uint32_t v = 7;
    EXPECT_EQ(WAVGetNumTracks(h_, &v), WAV_OK);
    EXPECT_EQ(v, 1u);
    EXPECT_EQ(WAVIsSeekable(h_, &v), WAV_OK);
    EXPECT_EQ(v, 1u);
    EXPECT_EQ(WAVGetReadMode(h_, &v), WAV_OK);
    EXPECT_EQ(v, 0u);
    EXPECT_EQ(WAVSetReadMode(h_, 0), WAV_OK);
    EXPECT_EQ(WAVSetReadMode(h_, 1), WAV_ERR_BAD_ARGUMENT);
    EXPECT_EQ(WAVSetReadMode(nullptr, 0), WAV_ERR_BAD_ARGUMENT);
}

// Every query answers a null handle, a null output or a track other than 0
// with -6 and writes nothing.
TEST_F(QueryTest, BadArgumentsWriteNothing) {
    const uint32_t kPoison = 0xBADBAD;
    uint32_t a = kPoison, b = kPoison, c = kPoison;
    uint64_t d = kPoison;
    // This address is only ever compared, never read through. It stands for a pointer that the
    // queries must leave alone.
    uint8_t *data = reinterpret_cast<uint8_t *>(0x1);
    // Drops the host calls recorded while SetUp created the parser, so the check at the end sees
    // only those made by the queries.
    host_.clearCalls();
    using Call = std::function<WavResult(WavParserHandle, uint32_t, bool)>;
    // Each call gets a handle, a track, and whether to pass a null output.
    const struct {
        const char *name;
        bool takesTrack;
        Call call;
    } queries[] = {
        {"NumTracks", false, [&](WavParserHandle h, uint32_t, bool n) { return WAVGetNumTracks(h, n ? nullptr : &a); }},
        {"IsSeekable", false, [&](WavParserHandle h, uint32_t, bool n) { return WAVIsSeekable(h, n ? nullptr : &a); }},
        {"ReadMode", false, [&](WavParserHandle h, uint32_t, bool n) { return WAVGetReadMode(h, n ? nullptr : &a); }},
        {"MovieDuration", false, [&](WavParserHandle h, uint32_t, bool n) { return WAVGetMovieDuration(h, n ? nullptr : &d); }},
        {"TrackDuration", true, [&](WavParserHandle h, uint32_t t, bool n) { return WAVGetTrackDuration(h, t, n ? nullptr : &d); }},
        {"BitRate", true, [&](WavParserHandle h, uint32_t t, bool n) { return WAVGetBitRate(h, t, n ? nullptr : &a); }},
        {"SampleRate", true, [&](WavParserHandle h, uint32_t t, bool n) { return WAVGetAudioSampleRate(h, t, n ? nullptr : &a); }},
        {"Channels", true, [&](WavParserHandle h, uint32_t t, bool n) { return WAVGetAudioNumChannels(h, t, n ? nullptr : &a); }},
        {"Bits", true, [&](WavParserHandle h, uint32_t t, bool n) { return WAVGetAudioBitsPerSample(h, t, n ? nullptr : &a); }},
        {"BlockAlign", true, [&](WavParserHandle h, uint32_t t, bool n) { return WAVGetAudioBlockAlign(h, t, n ? nullptr : &a); }},
        {"TrackType, no subtype", true, [&](WavParserHandle h, uint32_t t, bool n) { return WAVGetTrackType(h, t, &a, &b, n ? nullptr : &c); }},
        {"TrackType, no media", true, [&](WavParserHandle h, uint32_t t, bool n) { return WAVGetTrackType(h, t, n ? nullptr : &a, &b, &c); }},
        {"CodecData, no size", true, [&](WavParserHandle h, uint32_t t, bool n) { return WAVGetCodecData(h, t, &data, n ? nullptr : &a); }},
        {"CodecData, no data", true, [&](WavParserHandle h, uint32_t t, bool n) { return WAVGetCodecData(h, t, n ? nullptr : &data, &a); }},
    };
    // Where a query has several outputs, only one of them is null and the others are valid. They
    // must keep their poison too, so a query has to check all its arguments before it writes
    // anything.
    for (const auto &q : queries) {
        SCOPED_TRACE(q.name);
        std::vector<std::pair<const char *, WavResult>> results = {
            {"null handle", q.call(nullptr, 0, false)},
            {"null output", q.call(h_, 0, true)},
        };
        // The other queries ignore the track argument, so this call would be a valid one for them:
        // it would succeed and overwrite the poison.
        if (q.takesTrack) {
            results.push_back({"track 1", q.call(h_, 1, false)});
        }
        for (const auto &r : results) {
            EXPECT_EQ(r.second, WAV_ERR_BAD_ARGUMENT) << r.first;
        }
        // The poison is never set again between queries, so after a stray write every later query
        // fails here as well. The first name reported is the one to look at.
        EXPECT_TRUE(a == kPoison && b == kPoison && c == kPoison && d == kPoison &&
                    data == reinterpret_cast<uint8_t *>(0x1));
    }
    // A refused query must not reach the host at all.
    EXPECT_TRUE(host_.calls().empty());
}

TEST(CodecData, ChannelMaskOfAnExtensibleHeader) {
    FmtFields f;
    f.tag = 0xFFFE;
    // The parts add up to the 22 bytes announced before them: 2 for the first word, 4 for the
    // mask, 4 for the sub-format and 12 of padding. Sub-format 1 makes the stream PCM.
    const Bytes ext = le16(16) + Bytes{0x3F, 0, 0, 0} + le32(1) + Bytes(12, 0);
    TestHost host(WavBuilder().riff().chunk("fmt ", WavBuilder::fmtPayload(f) + le16(22) + ext)
                      .data(audioPattern(100)).build());
    WavParserHandle h = nullptr;
    ASSERT_EQ(host.create(&h), WAV_OK);
    // The codec data is the four mask bytes in the order they have in the stream.
    EXPECT_EQ(queryProps(h).codecData, (Bytes{0x3F, 0, 0, 0}));
    EXPECT_EQ(WAVDeleteParser(h), WAV_OK);
    EXPECT_EQ(host.ledger(), "");
}

// A host written in C reaches everything through the entry table.
TEST(CHost, ReadsTenSecondsThroughTheEntryTable) {
    const Bytes wav = canonicalWav(audioPattern(1764000));
    CHostSummary s;
    // Reading up to the end of the track is the successful outcome here, so WAV_OK is not
    // expected.
    EXPECT_EQ(c_host_run(wav.data(), wav.size(), &s), WAV_END_OF_TRACK);
    EXPECT_EQ(s.duration, 10000000u);
    // 107 full pieces of 16384 bytes make 1753088, and a last piece of 10912 bytes completes the
    // 1764000.
    EXPECT_EQ(s.pieces, 108u);
    EXPECT_EQ(s.bytes, 1764000u);
    // Timestamps add up piece durations that were each truncated. A full piece lasts 16384 x
    // 8000000 / 1411200 = 92879 us, and 107 x 92879 = 9938053. The last piece adds 61859, which
    // gives 9999912. That is 88 us short of the stream duration, which is computed in one division
    // and truncated once.
    EXPECT_EQ(s.lastTimestamp, 9938053u);
    EXPECT_EQ(s.endTimestamp, 9999912u);
}

}  // namespace
}  // namespace wavtest
