// Creating and deleting a parser: the header scan, the data bounds, and the
// release of everything on every path.
#include <gtest/gtest.h>

#include "test_host.h"
#include "track_props.h"
#include "wav_builder.h"

namespace wavtest {
namespace {

// One expected host call. The argument counts only for Read (bytes asked for) and Seek (target
// offset); the 0 given with other operations is never compared.
struct Expected {
    Op op;
    uint64_t arg;
};

// Compares the whole log in order, so an extra or missing call fails too. A wrong length returns
// from this helper only, and the calling test carries on.
void expectCalls(const TestHost &host, const std::vector<Expected> &want) {
    const auto &got = host.calls();
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(opName(got[i].op), std::string(opName(want[i].op))) << "call " << i;
        if (want[i].op == Op::Read || want[i].op == Op::Seek) {
            EXPECT_EQ(got[i].arg, want[i].arg) << "call " << i << " " << opName(got[i].op);
        }
    }
}

// Creates over `stream`; on success checks the position and deletes.
struct Outcome {
    WavResult result;
    TrackProps props;
    // Target of the last seek made during creation, or 0 if there was none. On success this is the
    // first audio byte.
    uint64_t positionAfter = 0;
};

Outcome createAndDelete(TestHost &host) {
    Outcome o;
    // A non-null value that no parser can have, so a failed creation that writes anything to the
    // handle, even null, is noticed.
    WavParserHandle h = reinterpret_cast<WavParserHandle>(&o);  // poison
    o.result = host.create(&h);
    if (o.result == WAV_OK) {
        o.props = queryProps(h);
        // Read from the log before the parser is deleted, while creation's final seek is still the
        // last one.
        const auto seeks = host.callsOf(Op::Seek);
        o.positionAfter = seeks.empty() ? 0 : seeks.back().arg;
        EXPECT_EQ(WAVDeleteParser(h), WAV_OK);
    } else {
        EXPECT_EQ(h, reinterpret_cast<WavParserHandle>(&o)) << "handle written on failure";
    }
    EXPECT_EQ(host.ledger(), "");
    return o;
}

TEST(Creation, CanonicalHeaderTakesFourPassesCallForCall) {
    TestHost host(canonicalWav(audioPattern(1000)));
    WavParserHandle h = nullptr;
    ASSERT_EQ(host.create(&h), WAV_OK);
    // Each pass is a tell, a 128-byte window and a seek just past the identifier: RIFF at 0 seeks
    // to 4, WAVE at 8 to 12, "fmt " at 12 to 16, "data" at 36 to 40. Small reads after a seek take
    // the fields, which is how the next window comes to start at 8 or 36. The last tell and seek
    // settle the audio start at 44.
    expectCalls(host, {
        {Op::AllocZeroed, 0}, {Op::Open, 0}, {Op::GetSize, 0},
        {Op::Tell, 0}, {Op::Read, 128}, {Op::Seek, 4}, {Op::Read, 4},
        {Op::Tell, 0}, {Op::Read, 128}, {Op::Seek, 12},
        {Op::Tell, 0}, {Op::Read, 128}, {Op::Seek, 16},
        {Op::Read, 4}, {Op::Read, 2}, {Op::Read, 2}, {Op::Read, 4},
        {Op::Read, 4}, {Op::Read, 2}, {Op::Read, 2},
        {Op::Tell, 0}, {Op::Read, 128}, {Op::Seek, 40}, {Op::Read, 4},
        {Op::Tell, 0}, {Op::Seek, 44},
    });
    const TrackProps p = queryProps(h);
    // Microseconds, rounded down: 1000 bytes at 1411200 bits a second give 5668.
    EXPECT_EQ(p.duration, 1000ull * 8000000 / 1411200);
    host.clearCalls();
    ASSERT_EQ(WAVDeleteParser(h), WAV_OK);
    expectCalls(host, {{Op::Close, 0}, {Op::Free, 0}});
    EXPECT_EQ(host.ledger(), "");
}

// Each required pointer is null in turn, and the check must come before the first host call: the
// log stays empty and the handle unwritten.
TEST(Creation, NullArgumentsAcquireNothing) {
    TestHost host(canonicalWav(audioPattern(16)));
    WavParserHandle h = nullptr;
    EXPECT_EQ(WAVCreateParser(0, nullptr, host.memory(), host.buffers(), nullptr, &h), WAV_ERR_BAD_ARGUMENT);
    EXPECT_EQ(WAVCreateParser(0, host.files(), nullptr, host.buffers(), nullptr, &h), WAV_ERR_BAD_ARGUMENT);
    EXPECT_EQ(WAVCreateParser(0, host.files(), host.memory(), nullptr, nullptr, &h), WAV_ERR_BAD_ARGUMENT);
    EXPECT_EQ(WAVCreateParser(0, host.files(), host.memory(), host.buffers(), nullptr, nullptr), WAV_ERR_BAD_ARGUMENT);
    EXPECT_TRUE(host.calls().empty());
    EXPECT_EQ(h, nullptr);
}

// Unlike the service tables and the handle pointer, the app context may be null.
TEST(Creation, NullAppContextIsPassedBackAsNull) {
    TestHost host(canonicalWav(audioPattern(16)));
    host.setAppContext(nullptr);
    EXPECT_EQ(createAndDelete(host).result, WAV_OK);
}

TEST(Creation, ContextAllocationFailureCallsNothingElse) {
    TestHost host(canonicalWav(audioPattern(16)));
    // The number picks which call of that operation fails, counted from 0.
    host.inject(Op::AllocZeroed, 0, Fault::Fail);
    EXPECT_EQ(createAndDelete(host).result, WAV_ERR_OUT_OF_MEMORY);
    expectCalls(host, {{Op::AllocZeroed, 0}});
}

TEST(Creation, OpenFailureFreesTheContextOnly) {
    TestHost host(canonicalWav(audioPattern(16)));
    host.inject(Op::Open, 0, Fault::Fail);
    EXPECT_EQ(createAndDelete(host).result, WAV_ERR_OPEN_FAILED);
    // No Close appears, since no stream was obtained; only the context has to go back.
    expectCalls(host, {{Op::AllocZeroed, 0}, {Op::Open, 0}, {Op::Free, 0}});
}

// Every length of a canonical file: an identifier cut off ends the scan
// (1), a field cut off is a read failure (-11).
TEST(Creation, TruncatedAtEveryLength) {
    const Bytes full = canonicalWav(audioPattern(20));
    for (size_t len = 0; len <= full.size(); ++len) {
        SCOPED_TRACE("length " + std::to_string(len));
        TestHost host(Bytes(full.begin(), full.begin() + len));
        WavResult want = WAV_OK;
        // Identifiers sit at 0-3, 8-11, 12-15 and 36-39; the other header bytes are fields. At
        // length 10 the window at 8 holds only two bytes, so the scan ends; at length 42 the data
        // size is cut in half, so the read fails.
        if (len < 4 || (len >= 8 && len < 16) || (len >= 36 && len < 40)) {
            want = WAV_END_OF_TRACK;
        } else if (len < 44) {
            want = WAV_ERR_READ_FAILED;
        }
        const Outcome o = createAndDelete(host);
        EXPECT_EQ(o.result, want);
        if (want == WAV_OK) {
            // The header still claims 20 bytes, but the duration follows what the stream holds:
            // length 50 leaves 6 bytes, or 34 us. Length 44 is accepted with a duration of 0.
            EXPECT_EQ(o.props.duration, (len - 44) * 8000000 / 1411200);
        }
        if (len > 0) {
            EXPECT_EQ(host.count(Op::Close), 1u);
        }
    }
}

// A fault on each host read of a canonical creation. Reads 0, 2, 3 and 11
// are scan windows; the others are header fields.
TEST(Creation, EveryReadFaultGivesItsResult) {
    const Bytes wav = canonicalWav(audioPattern(1000));
    // The 13 reads in order: window, RIFF size, two windows, the fmt size and its six fields (4 to
    // 10), window, data size.
    const std::vector<uint32_t> windows = {0, 2, 3, 11};
    for (uint32_t k = 0; k <= 12; ++k) {
        const bool window = std::find(windows.begin(), windows.end(), k) != windows.end();
        for (Fault f : {Fault::Short, Fault::Negative, Fault::Zero, Fault::Over}) {
            SCOPED_TRACE("read " + std::to_string(k) + " " + faultName(f));
            TestHost host(wav);
            host.inject(Op::Read, k, f);
            WavResult want = WAV_OK;
            if (f == Fault::Negative || f == Fault::Zero) {
                // The same fault means different things: a window without bytes is the end of the
                // stream, while a field without bytes is a broken header. A short window is still
                // accepted, because the scan goes on from what it did get.
                want = window ? WAV_END_OF_TRACK : WAV_ERR_READ_FAILED;
            } else if (f == Fault::Short && !window) {
                want = WAV_ERR_READ_FAILED;
            }
            const Outcome o = createAndDelete(host);
            EXPECT_EQ(o.result, want);
            if (want == WAV_OK) {
                EXPECT_EQ(o.props.bitRate, 1411200u);
                EXPECT_EQ(o.positionAfter, 44u);
            }
        }
    }
}

// A window whose read reports bytes it never delivered must not be searched
// in what an earlier window left behind: it holds no identifier, so the scan
// steps on. Here the window at 8, after the one that found "RIFF" at 0 (and
// held "WAVE" at 8 too), reports 128 bytes and writes none.
TEST(Creation, AWindowReadThatDeliversNothingHoldsNoIdentifier) {
    TestHost host(canonicalWav(audioPattern(1000)));
    host.inject(Op::Read, 2, Fault::Phantom);
    // The result is not asserted, as only the call log matters here.
    createAndDelete(host);
    const auto &calls = host.calls();
    const auto phantom = std::find_if(calls.begin(), calls.end(), [](const CallRecord &c) {
        return c.op == Op::Read && c.pos == 8 && c.arg == 128;
    });
    ASSERT_NE(phantom, calls.end());
    ASSERT_NE(phantom, calls.begin());
    ASSERT_NE(phantom + 1, calls.end());
    EXPECT_EQ(opName((phantom - 1)->op), std::string("tell"));
    EXPECT_EQ((phantom - 1)->result, 8);
    EXPECT_EQ(phantom->result, 128);
    EXPECT_EQ(opName((phantom + 1)->op), std::string("seek"));
    // Stepping on means 8 + 128 - 3 = 133, which keeps three bytes of overlap. A stale match would
    // have sought to 12 instead.
    EXPECT_EQ((phantom + 1)->arg, 133u) << "the previous window's \"WAVE\" was found again";
}

// Running out of stream while looking for an identifier gives the end-of-track result, not a
// format error. The last case does contain "data", but the scan looks for it only after fmt and
// does not go back. The stream was opened in every case, so it must be closed once.
TEST(Creation, MissingIdentifiersEndTheScan) {
    const struct {
        const char *name;
        Bytes stream;
    } cases[] = {
        {"empty", {}},
        {"three bytes", {'R', 'I', 'F'}},
        {"no RIFF anywhere", Bytes(300, 'x')},
        {"no WAVE", WavBuilder().text("RIFF").u32(100).raw(Bytes(200, 0)).build()},
        {"no fmt", WavBuilder().riff().data(audioPattern(64)).build()},
        {"no data", WavBuilder().riff().fmt({}).raw(Bytes(40, 1)).build()},
        {"data only before fmt",
         WavBuilder().riff().data(audioPattern(8)).fmt({}).build()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TestHost host(c.stream);
        EXPECT_EQ(createAndDelete(host).result, WAV_END_OF_TRACK);
        EXPECT_EQ(host.count(Op::Close), 1u);
    }
}

// Where the audio starts and how long it is, for streams whose identifiers
// are not where a canonical header puts them.
TEST(Creation, ScanFindsTheDataChunk) {
    const Bytes audio = audioPattern(400);
    const struct {
        const char *name;
        Bytes stream;
        // Offset of the first audio byte. With LIST and fact added it is 44 + (8 + 30) + (8 + 4) =
        // 94.
        uint64_t dataStart;
        // Size after clipping to the stream: a declared 100000 with 400 bytes present counts as
        // 400. The "data" inside the LIST text brings its own size of 8, which fits and is kept.
        uint32_t dataSize;
    } cases[] = {
        {"canonical", canonicalWav(audio), 44, 400},
        {"bytes before RIFF",
         Bytes{1, 2, 3, 4, 5} + canonicalWav(audio), 49, 400},
        {"bytes between the RIFF size and WAVE",
         WavBuilder().text("RIFF").u32(0).text("zz").text("WAVE").fmt({}).data(audio).build(),
         46, 400},
        {"LIST before fmt and fact before data",
         WavBuilder().riff().chunk("LIST", Bytes(30, 'a')).fmt({})
             .chunk("fact", le32(100)).data(audio).build(),
         44 + 38 + 12, 400},
        {"a data before the fmt chunk is passed over",
         WavBuilder().riff().data(Bytes(6, 9)).fmt({}).data(audio).build(),
         44 + 14, 400},
        // The scan takes an identifier inside another chunk's payload.
        {"data inside a LIST text",
         WavBuilder().riff().fmt({}).chunk("LIST", Bytes{'I', 'N', 'F', 'O', 'd', 'a', 't', 'a', 8, 0, 0, 0, 7, 7})
             .data(audio).build(),
         36 + 8 + 12, 8},
        {"data size past the end of the stream",
         WavBuilder().riff().fmt({}).chunkHeader("data", 100000).raw(audio).build(),
         44, 400},
        {"data size 0xFFFFFFFF", WavBuilder().riff().fmt({}).chunkHeader("data", 0xFFFFFFFF).raw(audio).build(),
         44, 400},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TestHost host(c.stream);
        const Outcome o = createAndDelete(host);
        ASSERT_EQ(o.result, WAV_OK);
        EXPECT_EQ(o.positionAfter, c.dataStart);
        EXPECT_EQ(o.props.duration, uint64_t(c.dataSize) * 8000000 / 1411200);
    }
}

// "fmt " beginning at byte 126 of the window that starts at 12.
TEST(Creation, IdentifierStraddlingTwoWindowsIsFound) {
    const Bytes wav = WavBuilder().riff().chunk("JUNK", Bytes(118, 0))
                          .fmt({}).data(audioPattern(32)).build();
    // 12 bytes of RIFF header, 8 of JUNK header and 118 of payload put the identifier at 138. The
    // window from 12 ends at 139, so it sees only "fm".
    ASSERT_EQ(wav[138], 'f');
    TestHost host(wav);
    const Outcome o = createAndDelete(host);
    ASSERT_EQ(o.result, WAV_OK);
    const auto seeks = host.callsOf(Op::Seek);
    // The first two seeks belong to RIFF and WAVE. The next window starts at 137 and finds the
    // identifier at 138, hence the seek to 142.
    ASSERT_GE(seeks.size(), 4u);
    EXPECT_EQ(seeks[2].arg, 12u + 128 - 3);  // not found: step back 3
    EXPECT_EQ(seeks[3].arg, 142u);           // found in the next window
    EXPECT_EQ(o.props.bitRate, 1411200u);
}

// The window is not cleared between reads: a short read must never let the
// search see what an earlier, longer read left behind it. Here the window
// that found "fmt " held the real "data" at its position 112; the next,
// short read ends before that position.
TEST(Creation, ShortWindowNeverSeesAnEarlierWindowsBytes) {
    const Bytes wav = WavBuilder().riff().fmt({}).chunk("LIST", Bytes(80, 'x'))
                          .data(audioPattern(400)).build();
    ASSERT_EQ(Bytes(wav.begin() + 124, wav.begin() + 128), (Bytes{'d', 'a', 't', 'a'}));
    TestHost host(wav);
    host.inject(Op::Read, 11, Fault::Short);  // the first window after fmt
    const Outcome o = createAndDelete(host);
    ASSERT_EQ(o.result, WAV_OK);
    // "data" is at 124, so its size ends at 132. A stale match at position 112 of the window from
    // 36 would have led to 36 + 112 + 8 = 156.
    EXPECT_EQ(o.positionAfter, 132u);
    EXPECT_EQ(o.props.duration, 400u * 8000000 / 1411200);
}

// The scan, not a chunk walk, decides which fmt chunk is decoded.
TEST(Creation, FirstFmtIdentifierIsDecodedEvenInsideJunk) {
    FmtFields alaw;
    alaw.tag = 6;
    alaw.bitsPerSample = 8;
    // A complete A-law fmt chunk that serves as the payload of JUNK; a chunk walk would step over
    // it and use the PCM one behind it.
    const Bytes junkFmt = WavBuilder().chunk("fmt ", WavBuilder::fmtPayload(alaw)).build();
    const Bytes insideJunk = WavBuilder().riff().chunk("JUNK", junkFmt).fmt({}).data(audioPattern(16)).build();
    const Bytes secondFmt = WavBuilder().riff().fmt({}).fmt(alaw).data(audioPattern(16)).build();
    {
        TestHost host(insideJunk);
        const Outcome o = createAndDelete(host);
        ASSERT_EQ(o.result, WAV_OK);
        EXPECT_EQ(o.props.decoderType, uint32_t(WAV_DECODER_ALAW));
    }
    {
        // Once a fmt chunk is decoded the scan looks only for "data", so the second fmt chunk is
        // passed over.
        TestHost host(secondFmt);
        const Outcome o = createAndDelete(host);
        ASSERT_EQ(o.result, WAV_OK);
        EXPECT_EQ(o.props.decoderType, uint32_t(WAV_DECODER_PCM));
        EXPECT_EQ(o.props.bitsPerSample, 16u);
    }
}

// The bound uses the whole 64-bit stream size: a stream of 4 GiB or more
// keeps all its audio, and a size below dataStart leaves no audio at all.
TEST(Creation, DataBoundUsesTheFullStreamSize) {
    const Bytes head = WavBuilder().riff().fmt({}).chunkHeader("data", 0xFFFFFFF0).raw(audioPattern(64)).build();
    {
        TestHost host(head);
        // Past the 44 header bytes 2^32 + 56 remain, more than the declared 0xFFFFFFF0, so the
        // declared size stands. With the size cut to 32 bits only 56 bytes would be left.
        host.setReportedSize((uint64_t(1) << 32) + 100);
        const Outcome o = createAndDelete(host);
        ASSERT_EQ(o.result, WAV_OK);
        EXPECT_EQ(o.props.duration, uint64_t(0xFFFFFFF0) * 8000000 / 1411200);
    }
    {
        TestHost host(head);
        // The size is below the audio start of 44, so an unsigned subtraction would wrap to a huge
        // length. Creation still succeeds, and the first read reports the end of the track.
        host.setReportedSize(10);
        WavParserHandle h = nullptr;
        ASSERT_EQ(host.create(&h), WAV_OK);
        EXPECT_EQ(queryProps(h).duration, 0u);
        ASSERT_EQ(WAVEnableTrack(h, 0, 1), WAV_OK);
        WavResult last;
        EXPECT_TRUE(host.readAll(h, &last).empty());
        EXPECT_EQ(last, WAV_END_OF_TRACK);
        EXPECT_EQ(WAVDeleteParser(h), WAV_OK);
        EXPECT_EQ(host.ledger(), "");
    }
}

TEST(Deletion, NullHandleCallsNothing) {
    TestHost host;
    EXPECT_EQ(WAVDeleteParser(nullptr), WAV_ERR_BAD_ARGUMENT);
    EXPECT_TRUE(host.calls().empty());
}

TEST(Deletion, ExtensionIsFreedBeforeTheContext) {
    TestHost host(extensibleWav(audioPattern(16)));
    WavParserHandle h = nullptr;
    ASSERT_EQ(host.create(&h), WAV_OK);
    host.clearCalls();
    ASSERT_EQ(WAVDeleteParser(h), WAV_OK);
    expectCalls(host, {{Op::Close, 0}, {Op::Free, 0}, {Op::Free, 0}});
    // Both frees look alike in the log except for their size; 24 shows that the first one is the
    // extension.
    EXPECT_EQ(host.calls()[1].arg, 24u);  // extension size + 2
    EXPECT_EQ(host.ledger(), "");
}

TEST(Creation, DistinctParsersShareNothing) {
    TestHost host(canonicalWav(audioPattern(40000)));
    WavParserHandle a = nullptr, b = nullptr;
    ASSERT_EQ(host.create(&a), WAV_OK);
    ASSERT_EQ(host.create(&b), WAV_OK);
    ASSERT_EQ(WAVEnableTrack(a, 0, 1), WAV_OK);
    ASSERT_EQ(WAVEnableTrack(b, 0, 1), WAV_OK);
    TestHost::Piece pa, pb;
    ASSERT_EQ(host.next(a, pa), WAV_OK);
    // Moves parser a one piece ahead of b. With a shared position or clock, b's first piece would
    // not start at time 0 with the bytes at 44.
    ASSERT_EQ(host.next(a, pa), WAV_OK);
    ASSERT_EQ(host.next(b, pb), WAV_OK);
    EXPECT_EQ(pb.timestamp, 0u);
    // The length of one full piece: 16384 * 8000000 / 1411200, rounded down.
    EXPECT_EQ(pa.timestamp, 92879u);
    EXPECT_EQ(pb.bytes, Bytes(host.stream().begin() + 44, host.stream().begin() + 44 + 16384));
    EXPECT_EQ(WAVDeleteParser(a), WAV_OK);
    EXPECT_EQ(WAVDeleteParser(b), WAV_OK);
    EXPECT_EQ(host.ledger(), "");
}

TEST(SearchChunkId, FindsTheFirstMatchJustPastIt) {
    // The identifier as a little-endian number: its low byte 0x52 is 'R', the first byte in the
    // stream.
    const uint32_t riff = 0x46464952;
    const struct {
        const char *name;
        std::string bytes;
        // Given apart from the text so that a case can end the search early: "xxRIFF" with length
        // 5 must not match through its sixth byte.
        uint32_t length;
        // Index just past the match, or -1. In "RRRIFF" the match starts at 2 and gives 6; a
        // search that skipped too far after a failed start would miss it.
        int32_t want;
    } cases[] = {
        {"exactly the identifier", "RIFF", 4, 4},
        {"three bytes", "RIF", 3, -1},
        {"at the end", "xxxxRIFF", 8, 8},
        {"first of two", "RIFFRIFF", 8, 4},
        {"after a false start", "RRIFRIFF", 8, 8},
        {"repeated first byte", "RRRIFF", 6, 6},
        {"length cuts it off", "xxRIFF", 5, -1},
        {"none", "abcdefgh", 8, -1},
        {"other case", "riff", 4, -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(searchChunkID(reinterpret_cast<const uint8_t *>(c.bytes.data()), c.length, riff), c.want);
    }
    // A null window is refused whatever length is given with it.
    EXPECT_EQ(searchChunkID(nullptr, 100, riff), -1);
}

// The fast search against the plain definition, on every length a window
// can have and identifiers planted at every place, near misses included.
TEST(SearchChunkId, AgreesWithAByteByByteSearch) {
    // "RIFF", "data" and "fmt " as little-endian numbers.
    const uint32_t ids[] = {0x46464952, 0x61746164, 0x20746D66};
    // A fixed seed gives the same windows on every run, so a failure can be repeated.
    uint32_t seed = 7;
    const auto random = [&seed] { return seed = seed * 1103515245u + 12345u, uint8_t(seed >> 16); };
    for (uint32_t id : ids) {
        const uint8_t b[4] = {uint8_t(id), uint8_t(id >> 8), uint8_t(id >> 16), uint8_t(id >> 24)};
        for (uint32_t length = 0; length <= 160; ++length) {
            for (int trial = 0; trial < 40; ++trial) {
                Bytes w(length);
                for (auto &x : w) {
                    // Mostly the identifier's own bytes, so near misses abound.
                    const uint8_t r = random();
                    x = r < 200 ? b[r % 4] : r;
                }
                if (length >= 4 && trial % 2 == 0) {
                    // The last possible place is length - 4, hence the modulus length - 3. Below
                    // length 4 that would be zero or wrap, which the condition above rules out.
                    const uint32_t at = random() % (length - 3);
                    std::copy(b, b + 4, w.begin() + at);
                }
                int32_t want = -1;
                // The expected value is searched for, not taken from the planted place, because
                // the filler can form the same identifier earlier by chance.
                for (uint32_t i = 0; length >= 4 && i + 4 <= length; ++i) {
                    if (std::equal(b, b + 4, w.begin() + i)) {
                        want = int32_t(i) + 4;
                        break;
                    }
                }
                ASSERT_EQ(searchChunkID(w.data(), length, id), want) << "length " << length;
            }
        }
    }
}

}  // namespace
}  // namespace wavtest
