// The duration arithmetic on its own, at sizes no test stream can reach:
// a host may grant a buffer of any 32-bit size.
#include <gtest/gtest.h>

#include <string.h>

#include <utility>
#include <vector>

#include "../src/state/duration.h"
#include "../src/state/wide_math.h"

namespace wav {
namespace {

WavContext adpcm(uint32_t samplesPerBlock, uint32_t rate, uint32_t align) {
    WavContext c;
    memset(&c, 0, sizeof c);
    c.formatTag = 17;
    c.samplesPerBlock = samplesPerBlock;
    c.sampleRate = rate;
    c.blockAlign = align;
    c.avgBytesPerSec = 1;
    c.bitRate = 4 * rate;
    return c;
}

TEST(Duration, AdpcmIsExactPast64Bits) {
    // 0xFFFFFFFF x 65535 x 10^6 is about 2^68.
    WavContext c = adpcm(65535, 22050, 512);
    EXPECT_EQ(pieceDuration(c, 0xFFFFFFFF), 24931856015963ull);
    EXPECT_EQ(streamDuration(c, 0xFFFFFFFF), 24931856015963ull);
    // Where the product fits, the plain 64-bit formula.
    WavContext ima = adpcm(1017, 22050, 512);
    EXPECT_EQ(pieceDuration(ima, 16384), 16384ull * 1017 * 1000000 / 22050 / 512);
}

TEST(Duration, ResultPast64BitsSaturates) {
    WavContext c = adpcm(65535, 1, 1);
    EXPECT_EQ(pieceDuration(c, 0xFFFFFFFF), UINT64_MAX);
}

// The remembered piece duration follows every change of size, in both
// directions, and never leaks from one size to another.
TEST(Duration, RememberedPieceFollowsTheSize) {
    WavContext pcm = adpcm(0, 44100, 4);
    pcm.formatTag = 1;
    pcm.bitRate = 1411200;
    const uint32_t sizes[] = {16384, 16384, 10912, 16384, 1, 0xFFFFFFFF, 16384};
    for (uint32_t bytes : sizes) {
        EXPECT_EQ(pieceDuration(pcm, bytes), uint64_t(bytes) * 8000000 / 1411200) << bytes;
    }
    WavContext ima = adpcm(1017, 22050, 512);
    for (uint32_t bytes : sizes) {
        EXPECT_EQ(pieceDuration(ima, bytes), streamDuration(ima, bytes)) << bytes;
    }
}

TEST(Duration, ZeroDivisorsGiveZero) {
    WavContext noAlign = adpcm(1017, 22050, 0), noRate0 = adpcm(1017, 0, 512);
    EXPECT_EQ(pieceDuration(noAlign, 16384), 0u);
    EXPECT_EQ(pieceDuration(noRate0, 16384), 0u);
    WavContext noRate = adpcm(1017, 22050, 512);
    noRate.avgBytesPerSec = 0;
    EXPECT_EQ(streamDuration(noRate, 16384), 0u);
    EXPECT_NE(pieceDuration(noRate, 16384), 0u);
    WavContext pcm = adpcm(1017, 22050, 512);
    pcm.avgBytesPerSec = 0;
    pcm.formatTag = 1;
    pcm.bitRate = 0;
    pcm.avgBytesPerSec = 176400;
    EXPECT_EQ(pieceDuration(pcm, 16384), 0u);
    EXPECT_EQ(streamDuration(pcm, 16384), 0u);
}

// The divide through the floating-point estimate against the plain one,
// where the estimate rounds up and around the 32-bit quotient boundary.
TEST(Quotient, EstimateIsCorrectedToTheExactQuotient) {
    const uint64_t top = (uint64_t(1) << 53) - 1;
    std::vector<std::pair<uint64_t, uint32_t>> cases = {
        {0, 1}, {1, 1}, {top, 1}, {top, 3}, {top, 0xFFFFFFFF}, {top - 1, 2},
        {0xFFFFFFFFull, 1}, {0x100000000ull, 1}, {0xFFFFFFFFull * 7, 7},
        {16384ull * 8000000, 1411200}, {0xFFFFFFFFull * 8000000, 1411200},
    };
    // Multiples of d and their neighbours: where rounding up shows.
    uint64_t seed = 99;
    const auto random = [&seed] { return seed = seed * 6364136223846793005ull + 1442695040888963407ull; };
    for (int i = 0; i < 20000; ++i) {
        const uint32_t d = uint32_t(random() >> 32) >> (random() % 32);
        const uint64_t k = (random() >> 11) % (top / (d | 1));
        for (int delta = -1; delta <= 1; ++delta) {
            const uint64_t n = k * (d | 1) + uint64_t(int64_t(delta));
            if (n <= top) {
                cases.push_back({n, d | 1});
            }
        }
        cases.push_back({random() >> 11, d == 0 ? 1 : d});
    }
    for (const auto &c : cases) {
        ASSERT_EQ(quotientByEstimate(c.first, c.second), c.first / c.second) << c.first << " / " << c.second;
        ASSERT_EQ(quotient(c.first, c.second), c.first / c.second) << c.first << " / " << c.second;
    }
    EXPECT_EQ(quotient(UINT64_MAX, 3), UINT64_MAX / 3);
}

TEST(Wide, ArithmeticAcrossLimbs) {
    // (2^64 - 1) x 2^32 / 2^32 comes back exactly.
    Wide w(UINT64_MAX);
    w.mul(0xFFFFFFFF);
    EXPECT_FALSE(w.fitsU64());
    w.div(0xFFFFFFFF);
    EXPECT_TRUE(w.fitsU64());
    EXPECT_EQ(w.low64(), UINT64_MAX);
    EXPECT_EQ(Wide(0xFFFFFFFFFFull).shiftRight(3).low64(), 0x1FFFFFFFFFull);
    EXPECT_EQ(Wide(1ull << 35).mul(1u << 31).shiftRight(3).div(1u << 31).low64(), 1ull << 32);
    Wide carry(UINT64_MAX);
    carry.add(1);
    EXPECT_TRUE(carry.greaterThan(UINT64_MAX));
    EXPECT_EQ(carry.saturated(), UINT64_MAX);
    EXPECT_EQ(Wide(0xFFFFFFFFull).add(0xFFFFFFFF00000001ull).low64(), 0ull);
}

}  // namespace
}  // namespace wav
