// The shared chunk walk on bytes in memory: what it keeps of many chunks and
// what it counts, where an empty data chunk ends the walk, where the chunk
// list is lost. The GStreamer element takes its tags and markers from the
// chunks it keeps.
#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <string>

#include "chunk_walk.h"
#include "wav_builder.h"

namespace {

using wavtest::Bytes;
using wavtest::WavBuilder;
using wavtest::operator+;

class Memory final : public riff::Reader {
public:
    explicit Memory(Bytes bytes) : bytes_(std::move(bytes)) {}
    int64_t readAt(uint64_t offset, void *dst, size_t n) override {
        if (offset >= bytes_.size()) {
            return 0;
        }
        const size_t got = std::min<uint64_t>(n, bytes_.size() - offset);
        memcpy(dst, bytes_.data() + offset, got);
        return static_cast<int64_t>(got);
    }
    uint64_t size() const override { return bytes_.size(); }

private:
    Bytes bytes_;
};

size_t countOf(const riff::Walk &w, const std::string &id) {
    return std::count_if(w.chunks.begin(), w.chunks.end(), [&](const riff::WalkChunk &c) { return c.id == id; });
}

// Every chunk a reader looks for is kept up to its cap, others up to theirs,
// a chunk a caller names whatever the caps, and the rest counted.
TEST(ChunkWalk, KeepsWhatMattersAndCountsTheRest) {
    const size_t junk = riff::kKeepOthers + 1000, lists = riff::kKeepEachKnown + 10;
    WavBuilder b;
    b.riff().fmt({});
    for (size_t i = 0; i < junk; ++i) {
        b.chunk("JUNK", {});
    }
    for (size_t i = 0; i < lists; ++i) {
        b.chunk("LIST", Bytes{'I', 'N', 'F', 'O'});
    }
    b.chunk("cue ", Bytes(4, 0)).chunk("PAD ", {}).data(wavtest::audioPattern(10)).chunk("tail", {});
    Memory m(b.build());
    // The 600th JUNK chunk: past the cap, named by the caller.
    const uint64_t named = 12 + 24 + 600 * 8;
    const riff::Walk w = riff::walkChunks(m, {named + 3});

    EXPECT_EQ(w.chunksSeen, 1 + junk + lists + 4);
    EXPECT_EQ(countOf(w, "JUNK"), riff::kKeepOthers + 1);
    EXPECT_EQ(countOf(w, "LIST"), riff::kKeepEachKnown);
    EXPECT_EQ(countOf(w, "cue "), 1u);
    EXPECT_EQ(countOf(w, "PAD "), 0u);
    EXPECT_EQ(w.chunksLeftOut, w.chunksSeen - w.chunks.size());
    EXPECT_TRUE(std::any_of(w.chunks.begin(), w.chunks.end(), [&](const riff::WalkChunk &c) { return c.offset == named; }));
    ASSERT_GE(w.fmt, 0);
    ASSERT_GE(w.data, 0);
    EXPECT_EQ(w.chunks[w.data].size, 10u);
    EXPECT_EQ(w.dataAfterFmt, w.data);
    EXPECT_EQ(w.chunks.back().id, "tail");  // the last chunk walked is always kept
    EXPECT_TRUE(std::is_sorted(w.chunks.begin(), w.chunks.end(),
                               [](const riff::WalkChunk &a, const riff::WalkChunk &c) { return a.offset < c.offset; }));
    EXPECT_FALSE(w.lost);
}

// A data chunk of size 0 is an empty file when whole chunks follow it to the
// end, and a streaming writer's placeholder when anything else does.
TEST(ChunkWalk, EmptyDataOrPlaceholder) {
    const struct {
        const char *name;
        Bytes bytes;
        bool placeholder;
        size_t chunks;
    } cases[] = {
        {"chunks after it", WavBuilder().riff().fmt({}).data({}).chunk("LIST", Bytes{'I', 'N', 'F', 'O'}).build(), false, 3},
        {"nothing after it", WavBuilder().riff().fmt({}).data({}).build(), false, 2},
        {"audio after it", WavBuilder().riff().fmt({}).data({}).raw(wavtest::audioPattern(300)).build(), true, 2},
        {"size 0xFFFFFFFF", WavBuilder().riff().fmt({}).chunkHeader("data", 0xFFFFFFFF).raw(Bytes(64, 1)).build(), true, 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Memory m(c.bytes);
        const riff::Walk w = riff::walkChunks(m);
        EXPECT_EQ(w.placeholder, c.placeholder);
        EXPECT_EQ(w.chunks.size(), c.chunks);
    }
}

// Where the chunk list stops making sense, and why, in words.
TEST(ChunkWalk, SaysWhereTheListIsLost) {
    const struct {
        const char *name;
        Bytes bytes;
        uint64_t at;
        std::string reason;
    } cases[] = {
        {"no pad byte after an odd chunk",
         WavBuilder().riff().fmt({}).chunkHeader("LIST", 5).text("INFOx").data(Bytes(400, 0)).build(), 49,
         "the \"LIST\" chunk at 36 has the odd size 5 and no pad byte: the next chunk header starts at 49, one byte early"},
        {"a chunk past the end", WavBuilder().riff().fmt({}).chunkHeader("LIST", 1000).text("INFO").build(), 36,
         "the \"LIST\" chunk at 36 claims 1000 bytes, past the end of the file at 48"},
        {"bytes that are no identifier", WavBuilder().riff().fmt({}).raw(Bytes(16, 0)).build(), 36,
         "bytes that are no chunk identifier at offset 36"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Memory m(c.bytes);
        const riff::Walk w = riff::walkChunks(m);
        EXPECT_TRUE(w.lost);
        EXPECT_EQ(w.lostAt, c.at);
        EXPECT_EQ(w.lostReason, c.reason);
    }
}

// The extensible form's sub-format is taken only when its word is a tag (at
// most 0xFFFE); its ADPCM samples per block come from the extension.
TEST(ChunkWalk, ExtensibleSubFormat) {
    wavtest::FmtFields f = wavtest::imaFields();
    f.tag = 0xFFFE;
    for (const uint32_t word : {0x11u, 0xFFFFu, 0xA7FB87AFu}) {
        SCOPED_TRACE(word);
        Memory m(WavBuilder().riff()
                     .chunk("fmt ", WavBuilder::fmtPayload(f) + wavtest::le16(22) + wavtest::le16(1017) +
                                        wavtest::le32(4) + wavtest::le32(word) + Bytes(12, 0))
                     .data(Bytes(512, 0)).build());
        const riff::Walk w = riff::walkChunks(m);
        EXPECT_EQ(w.format.subFormatWord, word);
        EXPECT_EQ(w.format.codingTag(), word <= 0xFFFE ? word : 0xFFFE);
        EXPECT_EQ(w.format.hasSamplesPerBlock, word == 0x11);
        if (word == 0x11) {
            EXPECT_EQ(w.format.samplesPerBlock, 1017);
        }
    }
}

}  // namespace
