// Files from real writers: every property, the payload and the timestamps
// against the expected values a chunk walk worked out for each file.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>

#include "test_host.h"
#include "track_props.h"
#include "wav_builder.h"

namespace wavtest {
namespace {

const std::string kCorpus = WAV_SOURCE_DIR "/tests/corpus/";

// A missing file gives an empty result and no error here, which is why the caller asserts that the
// bytes are not empty.
Bytes readFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Two lowercase digits per byte, high half first and no separator, to match the text in
// expected.json: 0x1F gives "1f", and no bytes give "".
std::string hex(const Bytes &b) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (uint8_t v : b) {
        out += digits[v >> 4];
        out += digits[v & 15];
    }
    return out;
}

TEST(Corpus, EveryFileAsTheChunkWalkExpects) {
    std::ifstream in(kCorpus + "expected.json");
    ASSERT_TRUE(in) << "no expected.json";
    const nlohmann::json files = nlohmann::json::parse(in)["files"];
    // With an empty list the loop would check nothing and the test would still pass.
    ASSERT_FALSE(files.empty());
    for (const auto &e : files) {
        const std::string name = e["file"];
        SCOPED_TRACE(name);
        const Bytes bytes = readFile(kCorpus + "files/" + name);
        ASSERT_FALSE(bytes.empty());
        TestHost host(bytes);
        WavParserHandle h = nullptr;
        const WavResult r = host.create(&h);
        ASSERT_EQ(r, e["result"].get<int>());
        if (r != WAV_OK) {
            // A refused file has no handle to delete, so creation itself must already have given
            // everything back.
            EXPECT_EQ(host.ledger(), "");
            continue;
        }
        const TrackProps p = queryProps(h);
        EXPECT_EQ(p.channels, e["channels"]);
        EXPECT_EQ(p.sampleRate, e["sample_rate"]);
        EXPECT_EQ(p.bitsPerSample, e["bits_per_sample"]);
        EXPECT_EQ(p.blockAlign, e["block_align"]);
        EXPECT_EQ(p.bitRate, e["bit_rate"]);
        EXPECT_EQ(p.decoderType, e["decoder_type"]);
        EXPECT_EQ(p.decoderSubtype, e["decoder_subtype"]);
        EXPECT_EQ(p.duration, e["duration_us"]);
        EXPECT_EQ(hex(p.codecData), e["codec_data"]);

        ASSERT_EQ(WAVEnableTrack(h, 0, 1), WAV_OK);
        WavResult last = WAV_OK;
        const auto pieces = host.readAll(h, &last);
        EXPECT_EQ(last, WAV_END_OF_TRACK);
        Bytes payload;
        uint64_t next = 0;
        for (const auto &piece : pieces) {
            // Pieces must join without gap or overlap: the first starts at 0 and each later one
            // where its predecessor ended.
            EXPECT_EQ(piece.timestamp, next);
            next = piece.timestamp + piece.duration;
            payload.insert(payload.end(), piece.bytes.begin(), piece.bytes.end());
        }
        const size_t offset = e["data_offset"], size = e["data_size"];
        // Checked first, because the iterators below would run past the buffer if the expected
        // range did not fit the file.
        ASSERT_LE(offset + size, bytes.size());
        EXPECT_TRUE(payload == Bytes(bytes.begin() + offset, bytes.begin() + offset + size))
            << "the pieces are not the data chunk";
        // At 1411200 bits a second a 16384-byte piece lasts 92879 us after truncation. Two of them
        // add up to 185758, while 32768 bytes taken at once give 185759, so the sum may fall short
        // but not exceed.
        EXPECT_LE(next, p.duration);  // each piece truncates on its own
        EXPECT_EQ(WAVDeleteParser(h), WAV_OK);
        EXPECT_EQ(host.ledger(), "");
    }
}

}  // namespace
}  // namespace wavtest
