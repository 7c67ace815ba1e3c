// Sample delivery: enabling the track, pieces with their timestamps and
// durations, the cut at the end of the data chunk, and host faults.
#include <gtest/gtest.h>

#include "test_host.h"
#include "track_props.h"
#include "wav_builder.h"

namespace wavtest {
namespace {

constexpr uint32_t kPiece = WAV_SAMPLE_READ_SIZE;

// Owns a parser created over the host's stream; deletes it and checks the
// ledger at the end of the test.
class Parser {
public:
    explicit Parser(TestHost &host, bool enable = true) : host_(host) {
        EXPECT_EQ(host_.create(&h_), WAV_OK);
        if (h_ != nullptr && enable) {
            EXPECT_EQ(WAVEnableTrack(h_, 0, 1), WAV_OK);
        }
        host_.clearCalls();
    }
    ~Parser() {
        if (h_ != nullptr) {
            EXPECT_EQ(WAVDeleteParser(h_), WAV_OK);
        }
        EXPECT_EQ(host_.ledger(), "");
    }
    WavParserHandle get() const { return h_; }

private:
    TestHost &host_;
    WavParserHandle h_ = nullptr;
};

// Outputs filled with a poison, to show what a call wrote.
struct Outputs {
    uint32_t track = 0xDEAD;
    uint8_t *buffer = reinterpret_cast<uint8_t *>(0x1);
    uint32_t size = 0xDEAD;
    uint64_t timestamp = 0xDEAD;
    uint64_t duration = 0xDEAD;
    uint32_t flags = 0xDEAD;

    WavResult call(WavParserHandle h, void *bufferContext) {
        return WAVGetFileNextSample(h, &track, &buffer, bufferContext, &size,
                                    &timestamp, &duration, &flags);
    }
    bool untouched() const {
        return track == 0xDEAD && buffer == reinterpret_cast<uint8_t *>(0x1) &&
               size == 0xDEAD && timestamp == 0xDEAD && duration == 0xDEAD &&
               flags == 0xDEAD;
    }
};

Bytes concat(const std::vector<TestHost::Piece> &pieces) {
    Bytes out;
    for (const auto &p : pieces) {
        out.insert(out.end(), p.bytes.begin(), p.bytes.end());
    }
    return out;
}

// Ten seconds of 16-bit stereo at 44.1 kHz: 108 pieces, the last one short.
TEST(Samples, TenSecondsOfCdAudio) {
    const Bytes audio = audioPattern(1764000);
    TestHost host(canonicalWav(audio));
    Parser p(host);
    WavResult last;
    const auto pieces = host.readAll(p.get(), &last);
    EXPECT_EQ(last, WAV_END_OF_TRACK);
    ASSERT_EQ(pieces.size(), 108u);
    for (size_t i = 0; i + 1 < pieces.size(); ++i) {
        EXPECT_EQ(pieces[i].size, kPiece);
        EXPECT_EQ(pieces[i].duration, 92879u);
        EXPECT_EQ(pieces[i].timestamp, 92879u * i);
    }
    EXPECT_EQ(pieces.back().size, 10912u);
    EXPECT_EQ(pieces.back().timestamp, 9938053u);
    EXPECT_EQ(pieces.back().duration, 61859u);
    EXPECT_EQ(concat(pieces), audio);
    // Per piece: one request, one read, one tell, nothing allocated. The
    // final 0-byte read gives its buffer back.
    EXPECT_EQ(host.count(Op::RequestBuffer), 109u);
    EXPECT_EQ(host.count(Op::Read), 109u);
    EXPECT_EQ(host.count(Op::Tell), 108u);
    EXPECT_EQ(host.count(Op::ReleaseBuffer), 1u);
    EXPECT_EQ(host.count(Op::Alloc) + host.count(Op::AllocZeroed) + host.count(Op::Seek), 0u);
    for (const CallRecord &c : host.callsOf(Op::RequestBuffer)) {
        EXPECT_EQ(c.arg, kPiece);
    }
    // A 0-byte read changes nothing: every further call borrows and gives back.
    host.clearCalls();
    TestHost::Piece piece;
    EXPECT_EQ(host.next(p.get(), piece), WAV_END_OF_TRACK);
    EXPECT_EQ(host.count(Op::RequestBuffer), 1u);
    EXPECT_EQ(host.count(Op::ReleaseBuffer), 1u);
}

TEST(Samples, LargerGrantsGiveLargerPieces) {
    const Bytes audio = audioPattern(100000);
    TestHost host(canonicalWav(audio));
    host.setGrant(32768);
    Parser p(host);
    WavResult last;
    const auto pieces = host.readAll(p.get(), &last);
    ASSERT_EQ(pieces.size(), 4u);
    EXPECT_EQ(pieces[0].size, 32768u);
    EXPECT_EQ(pieces[0].duration, 32768ull * 8000000 / 1411200);
    EXPECT_EQ(pieces[3].size, 100000u - 3 * 32768);
    EXPECT_EQ(concat(pieces), audio);
}

TEST(Samples, TrackMustBeEnabled) {
    TestHost host(canonicalWav(audioPattern(40000)));
    Parser p(host, false);
    Outputs o;
    EXPECT_EQ(o.call(p.get(), host.bufferContext()), WAV_ERR_TRACK_DISABLED);
    EXPECT_TRUE(o.untouched());
    EXPECT_TRUE(host.calls().empty());
    EXPECT_EQ(WAVEnableTrack(p.get(), 1, 1), WAV_ERR_BAD_ARGUMENT);
    EXPECT_EQ(WAVEnableTrack(nullptr, 0, 1), WAV_ERR_BAD_ARGUMENT);
    EXPECT_EQ(o.call(p.get(), host.bufferContext()), WAV_ERR_TRACK_DISABLED);
    EXPECT_EQ(WAVEnableTrack(p.get(), 0, 7), WAV_OK);  // any non-zero enables
    TestHost::Piece piece;
    EXPECT_EQ(host.next(p.get(), piece), WAV_OK);
    EXPECT_EQ(WAVEnableTrack(p.get(), 0, 0), WAV_OK);
    EXPECT_EQ(o.call(p.get(), host.bufferContext()), WAV_ERR_TRACK_DISABLED);
    EXPECT_EQ(WAVEnableTrack(p.get(), 0, 1), WAV_OK);
    EXPECT_EQ(host.next(p.get(), piece), WAV_OK);
    EXPECT_EQ(piece.timestamp, 92879u);  // disabling kept the position
}

// A chunk after the data: the read that straddles its end is cut there, and
// the next call ends the track without calling the host.
TEST(Samples, PieceIsCutAtTheEndOfTheData) {
    const Bytes audio = audioPattern(kPiece + 10000);
    TestHost host(WavBuilder().riff().fmt({}).data(audio).chunk("LIST", Bytes(8000, 'L')).build());
    Parser p(host);
    TestHost::Piece a, b;
    ASSERT_EQ(host.next(p.get(), a), WAV_OK);
    ASSERT_EQ(host.next(p.get(), b), WAV_OK);
    EXPECT_EQ(b.size, 10000u);
    EXPECT_EQ(b.duration, 10000ull * 8000000 / 1411200);
    EXPECT_EQ(a.bytes + b.bytes, audio);
    host.clearCalls();
    Outputs o;
    EXPECT_EQ(o.call(p.get(), host.bufferContext()), WAV_END_OF_TRACK);
    EXPECT_TRUE(o.untouched());
    EXPECT_TRUE(host.calls().empty());
}

// The end of the track and the track's enabling are kept apart: toggling the
// track neither ends it nor revives it, only a seek does; a disabled track
// says so even when it has ended.
TEST(Samples, EnablingNeitherEndsNorRevivesTheTrack) {
    const Bytes audio = audioPattern(10000);
    TestHost host(WavBuilder().riff().fmt({}).data(audio).chunk("LIST", Bytes(8000, 'L')).build());
    Parser p(host);
    TestHost::Piece piece;
    ASSERT_EQ(host.next(p.get(), piece), WAV_OK);  // cut at the data's end
    enum Step { kDisable, kEnable, kSeekToStart };
    const struct {
        Step step;
        WavResult next;
    } steps[] = {
        {kDisable, WAV_ERR_TRACK_DISABLED}, {kEnable, WAV_END_OF_TRACK},
        {kDisable, WAV_ERR_TRACK_DISABLED}, {kSeekToStart, WAV_ERR_TRACK_DISABLED},
        {kEnable, WAV_OK},
    };
    for (const auto &s : steps) {
        uint64_t t = 0;
        switch (s.step) {
        case kDisable: ASSERT_EQ(WAVEnableTrack(p.get(), 0, 0), WAV_OK); break;
        case kEnable: ASSERT_EQ(WAVEnableTrack(p.get(), 0, 1), WAV_OK); break;
        case kSeekToStart: ASSERT_EQ(WAVSeek(p.get(), 0, &t), WAV_OK); break;
        }
        host.clearCalls();
        Outputs o;
        const WavResult r = o.call(p.get(), host.bufferContext());
        EXPECT_EQ(r, s.next) << "after step " << &s - steps;
        if (r == WAV_OK) {
            EXPECT_EQ(o.timestamp, 0u);
            EXPECT_EQ(o.size, 10000u);
            host.consume(o.buffer);
        } else {
            EXPECT_TRUE(host.calls().empty()) << "after step " << &s - steps;
        }
    }
}

// A read that lies wholly past the data (the previous one ended exactly at
// its end, and another chunk follows) hands out none of those bytes.
TEST(Samples, ReadWhollyPastTheDataHandsOutNothing) {
    const Bytes audio = audioPattern(kPiece);
    TestHost host(WavBuilder().riff().fmt({}).data(audio).chunk("LIST", Bytes(20000, 'L')).build());
    Parser p(host);
    TestHost::Piece a;
    ASSERT_EQ(host.next(p.get(), a), WAV_OK);
    EXPECT_EQ(a.bytes, audio);
    host.clearCalls();
    Outputs o;
    EXPECT_EQ(o.call(p.get(), host.bufferContext()), WAV_END_OF_TRACK);
    EXPECT_TRUE(o.untouched());
    EXPECT_EQ(host.count(Op::ReleaseBuffer), 1u);
    host.clearCalls();
    EXPECT_EQ(o.call(p.get(), host.bufferContext()), WAV_END_OF_TRACK);
    EXPECT_TRUE(host.calls().empty());  // the end of the track is kept
}

// A host that reports more than it granted: the piece is the grant.
TEST(Samples, OverLongReadIsTakenAsTheGrant) {
    const Bytes audio = audioPattern(3 * kPiece);
    TestHost host(canonicalWav(audio));
    host.inject(Op::Read, 13, Fault::Over);  // the first sample read
    Parser p(host);
    TestHost::Piece a;
    ASSERT_EQ(host.next(p.get(), a), WAV_OK);
    EXPECT_EQ(a.size, kPiece);
    EXPECT_EQ(a.duration, 92879u);
    EXPECT_EQ(a.bytes, Bytes(audio.begin(), audio.begin() + kPiece));
}

TEST(Samples, ZeroBitRateGivesZeroDurations) {
    FmtFields noRate;
    noRate.avgBytesPerSec = 0;
    FmtFields imaNoAlign = imaFields();
    imaNoAlign.blockAlign = 0;
    FmtFields imaNoRate = imaFields();
    imaNoRate.sampleRate = 0;
    const Bytes streams[] = {
        canonicalWav(audioPattern(40000), noRate),
        adpcmWav(audioPattern(40000), imaNoAlign),
        adpcmWav(audioPattern(40000), imaNoRate),
    };
    for (const Bytes &s : streams) {
        TestHost host(s);
        Parser p(host);
        WavResult last;
        const auto pieces = host.readAll(p.get(), &last);
        ASSERT_EQ(pieces.size(), 3u);
        for (const auto &piece : pieces) {
            EXPECT_EQ(piece.duration, 0u);
            EXPECT_EQ(piece.timestamp, 0u);
        }
    }
}

// IMA: 1017 samples in each 512-byte block at 22050 Hz.
TEST(Samples, AdpcmPieceDurations) {
    TestHost host(adpcmWav(audioPattern(2 * kPiece + 100)));
    Parser p(host);
    WavResult last;
    const auto pieces = host.readAll(p.get(), &last);
    ASSERT_EQ(pieces.size(), 3u);
    EXPECT_EQ(pieces[0].duration, 1475918u);
    EXPECT_EQ(pieces[1].timestamp, 1475918u);
    EXPECT_EQ(pieces[2].duration, 100ull * 1017 * 1000000 / 22050 / 512);
}

// Faults on the read path give their result, give the buffer back and
// leave the position in time alone.
TEST(Samples, HostFaultsOnTheReadPath) {
    const struct {
        const char *name;
        Op op;
        Fault fault;
        WavResult want;
        size_t released;
    } cases[] = {
        {"no buffer", Op::RequestBuffer, Fault::Fail, WAV_ERR_NO_OUTPUT_BUFFER, 0},
        {"short grant", Op::RequestBuffer, Fault::ShortGrant, WAV_ERR_NO_OUTPUT_BUFFER, 1},
        {"read error", Op::Read, Fault::Negative, WAV_ERR_READ_FAILED, 1},
        {"zero read", Op::Read, Fault::Zero, WAV_END_OF_TRACK, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TestHost host(canonicalWav(audioPattern(3 * kPiece)));
        // The second piece's request or read: 13 reads precede the first.
        host.inject(c.op, c.op == Op::Read ? 14 : 1, c.fault);
        Parser p(host);
        TestHost::Piece piece;
        ASSERT_EQ(host.next(p.get(), piece), WAV_OK);
        host.clearCalls();
        Outputs o;
        EXPECT_EQ(o.call(p.get(), host.bufferContext()), c.want);
        EXPECT_TRUE(o.untouched());
        EXPECT_EQ(host.count(Op::ReleaseBuffer), c.released);
        ASSERT_EQ(host.next(p.get(), piece), WAV_OK);
        EXPECT_EQ(piece.timestamp, 92879u);
    }
}

TEST(Samples, NullArgumentsWriteNothing) {
    TestHost host(canonicalWav(audioPattern(40000)));
    Parser p(host);
    for (int missing = 0; missing < 8; ++missing) {
        SCOPED_TRACE("argument " + std::to_string(missing));
        Outputs o;
        const WavResult r = WAVGetFileNextSample(
            missing == 0 ? nullptr : p.get(), missing == 1 ? nullptr : &o.track,
            missing == 2 ? nullptr : &o.buffer, missing == 3 ? nullptr : host.bufferContext(),
            missing == 4 ? nullptr : &o.size, missing == 5 ? nullptr : &o.timestamp,
            missing == 6 ? nullptr : &o.duration, missing == 7 ? nullptr : &o.flags);
        EXPECT_EQ(r, WAV_ERR_BAD_ARGUMENT);
        EXPECT_TRUE(o.untouched());
    }
    EXPECT_TRUE(host.calls().empty());
}

}  // namespace
}  // namespace wavtest
