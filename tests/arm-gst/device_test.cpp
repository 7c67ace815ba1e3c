// The GStreamer element on the target, driven from outside through public
// GStreamer API only: the corpus through it and through wavparse, pulled
// and pushed, its timestamps, duration and seeks, and a refused file's error
// on the bus.
// Run under qemu-arm with the target's GStreamer; the pipelines are run by
// the element's own test support, cross-built with this program.
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support.h"

namespace {

using namespace wavgst_test;

std::string rawThrough(const std::string &parser, const std::string &file) {
    return "filesrc location=\"" + file + "\" ! " + parser + " ! appsink name=out";
}

// Every file the plug-in accepts comes out as exactly its data chunk; where
// wavparse hands out the same bytes, the decoded audio of both is the same.
// Files the plug-in refuses end in an error on the bus where the element
// hands it the stream as it is (device-reading); shown the file's chunks,
// it plays the RF64 ones.
TEST(Device, CorpusThroughTheElementAndWavparse) {
    size_t exact = 0, decoded = 0, refused = 0;
    std::vector<std::string> notes;
    const auto expected = nlohmann::json::parse(slurp(kSource + "/tests/corpus/expected.json"));
    for (const auto &e : expected["files"]) {
        const std::string name = e["file"];
        SCOPED_TRACE(name);
        const std::string file = kSource + "/tests/corpus/files/" + name;
        if (e["result"] != 0) {
            const Outcome device = runPipeline(rawThrough("wavpluginparse device-reading=true", file));
            EXPECT_FALSE(device.eos);
            EXPECT_EQ(device.errorDomain, GST_STREAM_ERROR) << device.errorText;
            if (name.find("rf64") != std::string::npos) {
                const Outcome shown = runPipeline(rawThrough("wavpluginparse", file));
                EXPECT_TRUE(shown.eos) << shown.errorText;
                EXPECT_GT(shown.bytes.size(), 0u);
            }
            ++refused;
            continue;
        }
        const Outcome raw = runPipeline(rawThrough("wavpluginparse", file));
        if (e.contains("scan_differs")) {
            notes.push_back(name + ": the plug-in's reading differs from the chunk walk: not compared");
            continue;
        }
        ASSERT_TRUE(raw.eos) << raw.errorText;
        const std::string chunk = slurp(file).substr(e["data_offset"], e["data_size"]);
        EXPECT_TRUE(raw.bytes == chunk) << raw.bytes.size() << " bytes, the data chunk " << chunk.size();
        ++exact;
        const Outcome rawTheirs = runPipeline(rawThrough("wavparse", file));
        if (rawTheirs.bytes != chunk) {
            notes.push_back(name + ": wavparse hands out " + std::to_string(rawTheirs.bytes.size()) +
                            " bytes, not the data chunk's " + std::to_string(chunk.size()));
            continue;
        }
        const Outcome ours = runPipeline(decodeWith("wavpluginparse", file));
        const Outcome theirs = runPipeline(decodeWith("wavparse", file));
        if (ours.missingPlugin || theirs.missingPlugin) {
            notes.push_back(name + ": no decoder installed for " + e["coding"].get<std::string>());
            continue;
        }
        ASSERT_TRUE(ours.eos) << ours.errorText;
        ASSERT_TRUE(theirs.eos) << theirs.errorText;
        EXPECT_TRUE(ours.bytes == theirs.bytes) << "decoded " << ours.bytes.size() << " bytes, wavparse "
                                                << theirs.bytes.size();
        ++decoded;
    }
    for (const std::string &n : notes) {
        printf("  recorded: %s\n", n.c_str());
    }
    printf("  %zu files handed out exactly, %zu decoded as by wavparse, %zu refused with an error\n", exact, decoded,
           refused);
    EXPECT_GT(exact, 0u);
    EXPECT_GT(decoded, 0u);
}

// Pushed from upstream (a queue after filesrc, as a pipe or a network
// source would push), the header read on the element's small stack of its
// own: every file the element plays comes out as in pull mode, whatever the
// size of upstream's buffers.
TEST(Device, PushedStreamsPlayAsPulled) {
    const auto expected = nlohmann::json::parse(slurp(kSource + "/tests/corpus/expected.json"));
    size_t compared = 0;
    for (const auto &e : expected["files"]) {
        if (e["result"] != 0 || e.contains("scan_differs")) {
            continue;
        }
        const std::string file = kSource + "/tests/corpus/files/" + e["file"].get<std::string>();
        SCOPED_TRACE(file);
        const Outcome pulled = runPipeline(rawThrough("wavpluginparse", file));
        const Outcome pushed = runPipeline("filesrc location=\"" + file +
                                           "\" ! queue ! wavpluginparse name=parse ! appsink name=out");
        ASSERT_TRUE(pushed.eos) << pushed.errorText;
        EXPECT_EQ(pushed.pulls, 0u);
        EXPECT_TRUE(pushed.bytes == pulled.bytes) << pushed.bytes.size() << " bytes, pulled " << pulled.bytes.size();
        EXPECT_EQ(pushed.pts, pulled.pts);
        ++compared;
    }
    EXPECT_GT(compared, 0u);
    const Outcome pulled = runPipeline(rawThrough("wavpluginparse", kSample));
    for (const int blocksize : {1, 100, 65536}) {
        SCOPED_TRACE(blocksize);
        const Outcome pushed = runPipeline("filesrc location=\"" + kSample + "\" blocksize=" +
                                           std::to_string(blocksize) + " ! queue ! wavpluginparse ! appsink name=out");
        ASSERT_TRUE(pushed.eos) << pushed.errorText;
        EXPECT_TRUE(pushed.bytes == pulled.bytes) << pushed.bytes.size() << " bytes";
        EXPECT_EQ(pushed.pts, pulled.pts);
    }
}

// 16-bit mono at 22050 Hz: 44100 bytes a second, 3 s.
TEST(Device, TimestampsAndDuration) {
    const Outcome r = runPipeline(rawThrough("wavpluginparse", kSample));
    ASSERT_TRUE(r.eos) << r.errorText;
    EXPECT_TRUE(r.bytes == slurp(kSample).substr(100, 132300));
    ASSERT_GT(r.pts.size(), 1u);
    EXPECT_EQ(r.pts[0], 0u);
    for (size_t i = 1; i < r.pts.size(); ++i) {
        EXPECT_EQ(r.pts[i], r.pts[i - 1] + r.duration[i - 1]) << "buffer " << i;
    }
    EXPECT_EQ(r.pts.back() + r.duration.back(), 3 * GST_SECOND);
    EXPECT_EQ(r.durationQuery, gint64(3 * GST_SECOND));
}

TEST(Device, SeeksAccuratelyAndByKeyUnit) {
    const std::string audio = slurp(kSample).substr(100, 132300);
    const struct {
        const char *name;
        GstSeekFlags flags;
        GstClockTime to;
        size_t fromByte;
    } cases[] = {
        {"accurate", GST_SEEK_FLAG_ACCURATE, 1500 * GST_MSECOND, 66150},
        {"key unit", GST_SEEK_FLAG_KEY_UNIT, 2 * GST_SECOND, 88200},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome r = runPipeline(rawThrough("wavpluginparse", kSample),
                                      static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | c.flags), c.to);
        ASSERT_TRUE(r.eos) << r.errorText;
        ASSERT_FALSE(r.pts.empty());
        EXPECT_EQ(r.pts[0], c.to);
        EXPECT_TRUE(r.bytes == audio.substr(c.fromByte)) << r.bytes.size() << " bytes";
    }
}

TEST(Device, ARefusedFileIsAnErrorOnTheBus) {
    const std::string text = std::string(g_get_tmp_dir()) + "/wav-device-not-a-wav.txt";
    std::ofstream(text) << "just some text, no RIFF here\n";
    const Outcome r = runPipeline(rawThrough("wavpluginparse", text));
    std::remove(text.c_str());
    EXPECT_FALSE(r.eos);
    EXPECT_TRUE(r.bytes.empty());
    EXPECT_EQ(r.errorDomain, GST_STREAM_ERROR) << r.errorText;
    EXPECT_EQ(r.errorCode, GST_STREAM_ERROR_WRONG_TYPE) << r.errorText;
}

}  // namespace
