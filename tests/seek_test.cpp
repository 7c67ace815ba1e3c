// Seeking by time: whole seconds, block boundaries for ADPCM, and the end
// of the stream.
#include <gtest/gtest.h>

#include "test_host.h"
#include "track_props.h"
#include "wav_builder.h"

namespace wavtest {
namespace {

// Ten seconds of 16-bit stereo at 44.1 kHz: 176400 bytes a second.
Bytes tenSeconds() { return canonicalWav(audioPattern(1764000)); }

// 88200 bits a second are 11025 bytes a second, so three seconds are 33075 bytes. The block size
// is the caller's, since it decides how far a seek is rounded down.
Bytes ima(uint16_t blockAlign) {
    FmtFields f = imaFields();  // bit rate 88200
    f.blockAlign = blockAlign;
    return adpcmWav(audioPattern(100000), f);
}

// Each test calls open once. A second call would overwrite the handle, and TearDown would then
// delete only the later parser.
class SeekTest : public ::testing::Test {
protected:
    void open(const Bytes &stream) {
        host_.setStream(stream);
        ASSERT_EQ(host_.create(&h_), WAV_OK);
        ASSERT_EQ(WAVEnableTrack(h_, 0, 1), WAV_OK);
        host_.clearCalls();
    }
    void TearDown() override {
        if (h_ != nullptr) {
            EXPECT_EQ(WAVDeleteParser(h_), WAV_OK);
        }
        EXPECT_EQ(host_.ledger(), "");
    }
    // Seeks and returns where the stream was sent.
    uint64_t seek(uint64_t &time) {
        // Forgets earlier calls, so the count below shows that a seek costs the host exactly one
        // call.
        host_.clearCalls();
        EXPECT_EQ(WAVSeek(h_, 0, &time), WAV_OK);
        const auto seeks = host_.callsOf(Op::Seek);
        EXPECT_EQ(host_.calls().size(), 1u);
        // With no seek recorded this gives a value that no test expects as a position.
        return seeks.empty() ? ~0ull : seeks[0].arg;
    }

    TestHost host_;
    WavParserHandle h_ = nullptr;
};

// 2.5 seconds drop to 2 whole seconds, 2 x 176400 = 352800 bytes past the 44-byte header. The next
// piece carries the time really reached, 2000000, while the caller's variable keeps what was
// asked.
TEST_F(SeekTest, WholeSecondsOfPcm) {
    open(tenSeconds());
    uint64_t t = 2500000;
    EXPECT_EQ(seek(t), 44u + 352800);
    EXPECT_EQ(t, 2500000u);  // the caller's time is not rounded
    TestHost::Piece piece;
    ASSERT_EQ(host_.next(h_, piece), WAV_OK);
    EXPECT_EQ(piece.timestamp, 2000000u);
    EXPECT_EQ(piece.bytes, Bytes(host_.stream().begin() + 44 + 352800,
                                 host_.stream().begin() + 44 + 352800 + 16384));
    t = 0;
    EXPECT_EQ(seek(t), 44u);
    ASSERT_EQ(host_.next(h_, piece), WAV_OK);
    EXPECT_EQ(piece.timestamp, 0u);
}

TEST_F(SeekTest, AdpcmLandsOnABlockBoundary) {
    open(ima(512));
    uint64_t t = 3000000;  // 33075 bytes, down to 64 blocks
    EXPECT_EQ(seek(t), 48u + 32768);
    TestHost::Piece piece;
    ASSERT_EQ(host_.next(h_, piece), WAV_OK);
    // The timestamp stays at the whole second, although rounding down to 64 x 512 = 32768 bytes
    // moved the stream 307 bytes back.
    EXPECT_EQ(piece.timestamp, 3000000u);
}

// A block size of 0 gives nothing to round to, so the target stays at 3 x 11025 bytes.
TEST_F(SeekTest, AdpcmWithoutBlockAlignmentIsNotRounded) {
    open(ima(0));
    uint64_t t = 3000000;
    EXPECT_EQ(seek(t), 48u + 33075);
}

TEST_F(SeekTest, PastTheEndClampsAndEndsTheTrack) {
    open(tenSeconds());
    uint64_t t = 20000000;
    EXPECT_EQ(seek(t), host_.stream().size());
    EXPECT_EQ(t, 10000000u);  // the duration
    TestHost::Piece piece;
    host_.clearCalls();
    EXPECT_EQ(host_.next(h_, piece), WAV_END_OF_TRACK);
    // The seek itself marked the end, so no buffer is requested and nothing is read.
    EXPECT_TRUE(host_.calls().empty());
    // An earlier time brings the pieces back.
    t = 9000000;
    EXPECT_EQ(seek(t), 44u + 9 * 176400);
    WavResult last;
    const auto pieces = host_.readAll(h_, &last);
    // One second is left: 176400 bytes make ten pieces of 16384 and a last one of 12560.
    ASSERT_EQ(pieces.size(), 11u);
    EXPECT_EQ(pieces[0].timestamp, 9000000u);
}

// Far targets whose 32-bit products would wrap back into the stream.
TEST_F(SeekTest, FarTargetsNeverWrapIntoTheStream) {
    open(tenSeconds());
    // 24348 x 176400 is 19904 modulo 2^32.
    const uint64_t times[] = {24348ull * 1000000, (1ull << 32) * 1000000 + 5000000, ~0ull};
    // The second time is 2^32 + 5 seconds, which cut to 32 bits would be second 5, inside the
    // stream. The third is the largest value the type holds.
    for (uint64_t time : times) {
        SCOPED_TRACE(time);
        uint64_t t = time;
        EXPECT_EQ(seek(t), host_.stream().size());
        EXPECT_EQ(t, 10000000u);
    }
}

TEST_F(SeekTest, FarAdpcmTargetsNeverWrap) {
    open(ima(512));
    // (48696 x 88200 modulo 2^32) >> 3 is 2488: inside the stream.
    uint64_t t = 48696ull * 1000000;
    EXPECT_EQ(seek(t), host_.stream().size());
}

// The data lasts one second and another chunk follows it, so the end of the track must come from
// the data's end and not from the stream's.
TEST_F(SeekTest, TargetPastTheDataButInTheStream) {
    open(WavBuilder().riff().fmt({}).data(audioPattern(176400)).chunk("LIST", Bytes(200000, 'L')).build());
    uint64_t t = 1000000;  // exactly dataEnd
    EXPECT_EQ(seek(t), 44u + 176400);
    TestHost::Piece piece;
    EXPECT_EQ(host_.next(h_, piece), WAV_END_OF_TRACK);
}

TEST_F(SeekTest, AllowedOnADisabledTrack) {
    open(tenSeconds());
    ASSERT_EQ(WAVEnableTrack(h_, 0, 0), WAV_OK);
    uint64_t t = 1000000;
    EXPECT_EQ(seek(t), 44u + 176400);
}

// The rejected calls leave both the time and the host alone.
TEST_F(SeekTest, BadArgumentsChangeNothing) {
    open(tenSeconds());
    uint64_t t = 5000000;
    EXPECT_EQ(WAVSeek(nullptr, 0, &t), WAV_ERR_BAD_ARGUMENT);
    EXPECT_EQ(WAVSeek(h_, 1, &t), WAV_ERR_BAD_ARGUMENT);
    EXPECT_EQ(WAVSeek(h_, 0, nullptr), WAV_ERR_BAD_ARGUMENT);
    EXPECT_EQ(t, 5000000u);
    EXPECT_TRUE(host_.calls().empty());
}

}  // namespace
}  // namespace wavtest
