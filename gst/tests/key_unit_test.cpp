// Seeks as players make them: KEY_UNIT, as a scrub or a step sends it,
// lands on the frame (the ADPCM block) that holds the time asked, where
// wavparse lands, whatever the snap flags.
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support.h"

namespace {

using namespace wavgst_test;

// Bytes no run of which repeats, so that where a played tail starts in
// them is plain.
std::string noise(size_t n, guint32 seed) {
    GRand *random = g_rand_new_with_seed(seed);
    std::string s(n, '\0');
    for (char &c : s) {
        c = static_cast<char>(g_rand_int(random));
    }
    g_rand_free(random);
    return s;
}

// Where the audio a parser played starts, in bytes of the data; -1 when it
// is not the data's end from some byte on.
gint64 startIn(const std::string &audio, const Outcome &r) {
    if (r.bytes.empty() || r.bytes.size() > audio.size() ||
        audio.compare(audio.size() - r.bytes.size(), r.bytes.size(), r.bytes) != 0) {
        return -1;
    }
    return static_cast<gint64>(audio.size() - r.bytes.size());
}

struct KeyUnitSeek {
    const char *name;
    GstFormat format;
    GstSeekFlags snap;
    gint64 start;  // in `format`
};

const KeyUnitSeek kSeeks[] = {
    {"1.5 s", GST_FORMAT_TIME, GST_SEEK_FLAG_NONE, 1500 * GST_MSECOND},
    {"1.5 s, snap before", GST_FORMAT_TIME, GST_SEEK_FLAG_SNAP_BEFORE, 1500 * GST_MSECOND},
    {"1.2 s, snap after", GST_FORMAT_TIME, GST_SEEK_FLAG_SNAP_AFTER, 1200 * GST_MSECOND},
    {"inside a frame", GST_FORMAT_TIME, GST_SEEK_FLAG_NONE, 1234567890},
    {"inside a frame, snap after", GST_FORMAT_TIME, GST_SEEK_FLAG_SNAP_AFTER, 1234567890},
    {"inside a frame, nearest", GST_FORMAT_TIME, GST_SEEK_FLAG_SNAP_NEAREST, 2345678901},
    {"sample 30001", GST_FORMAT_DEFAULT, GST_SEEK_FLAG_NONE, 30001},
    {"sample 30001, snap before", GST_FORMAT_DEFAULT, GST_SEEK_FLAG_SNAP_BEFORE, 30001},
};

Outcome keyUnitSeek(const std::string &parser, const std::string &file, const KeyUnitSeek &k) {
    Seek seek;
    seek.flags = static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_KEY_UNIT | k.snap);
    seek.format = k.format;
    seek.start = static_cast<GstClockTime>(k.start);
    return runPipeline("filesrc location=\"" + file + "\" ! " + parser + " ! appsink name=out", &seek);
}

// PCM and µ-law: every frame is a key unit. The audio starts on the frame
// wavparse starts on, at its time, in the segment wavparse sends.
TEST(Players, KeyUnitSeeksLandOnWavparsesFrame) {
    const guint32 rate = 44100;
    const std::string pcm = indexedWav(rate, rate * 3);
    const std::string mulaw = noise(8000 * 5, 4);
    const struct {
        const char *name;
        std::string file, audio;
        guint32 rate, frameBytes;
    } files[] = {
        {"PCM 16-bit stereo", writeTemp("pcm.wav", pcm), pcm.substr(44), rate, 4},
        {"mu-law mono", writeTemp("mulaw.wav", wavFile(fmtFields(7, 1, 8000, 8000, 1, 8), mulaw, mulaw.size())),
         mulaw, 8000, 1},
    };
    for (const auto &f : files) {
        for (const KeyUnitSeek &k : kSeeks) {
            SCOPED_TRACE(std::string(f.name) + ", " + k.name);
            const Outcome theirs = keyUnitSeek("wavparse", f.file, k);
            const Outcome ours = keyUnitSeek("wavpluginparse", f.file, k);
            ASSERT_TRUE(theirs.eos && ours.eos) << ours.errorText;
            const gint64 at = startIn(f.audio, theirs);
            ASSERT_GT(at, 0) << "wavparse did not play the data's end";
            EXPECT_EQ(startIn(f.audio, ours), at);
            EXPECT_EQ(ours.segment.start, theirs.segment.start);
            ASSERT_FALSE(ours.pts.empty());
            EXPECT_EQ(ours.pts[0], gst_util_uint64_scale(static_cast<guint64>(at) / f.frameBytes, GST_SECOND, f.rate));
            EXPECT_EQ(ours.offset[0], static_cast<guint64>(at) / f.frameBytes);
        }
    }
}

// IMA ADPCM: every block is a key unit; the audio starts on the block that
// holds the time asked, timed by its samples. (wavparse times ADPCM by the
// header's byte rate, here about half the blocks' own, so its block is not
// the one to compare with.)
TEST(Players, KeyUnitSeeksLandOnTheAdpcmBlock) {
    const guint32 rate = 22050, samplesPerBlock = 1017, blockBytes = 512;
    const std::string fmt = fmtFields(17, 1, rate, 11100, blockBytes, 4) + std::string("\x02\x00\xf9\x03", 4);
    const std::string audio = noise(130 * blockBytes, 3);  // 6 s
    const std::string file = writeTemp("ima.wav", wavFile(fmt, audio, static_cast<guint32>(audio.size())));
    for (const KeyUnitSeek &k : kSeeks) {
        SCOPED_TRACE(k.name);
        const GstClockTime target = k.format == GST_FORMAT_TIME
                                        ? static_cast<GstClockTime>(k.start)
                                        : gst_util_uint64_scale(static_cast<guint64>(k.start), GST_SECOND, rate);
        const guint64 block = gst_util_uint64_scale(target, rate, GST_SECOND * samplesPerBlock);
        const Outcome r = keyUnitSeek("wavpluginparse", file, k);
        ASSERT_TRUE(r.eos) << r.errorText;
        EXPECT_EQ(startIn(audio, r), gint64(block * blockBytes));
        ASSERT_FALSE(r.pts.empty());
        EXPECT_EQ(r.pts[0], gst_util_uint64_scale(block * samplesPerBlock, GST_SECOND, rate));
        EXPECT_LE(r.pts[0], target);
        EXPECT_EQ(r.segment.start, target);
    }
}

// A player's step: position + 0.5 s, FLUSH | KEY_UNIT, in PAUSED. Each step
// moves on by half a second, with wavparse and with the element.
TEST(Players, HalfSecondKeyUnitStepsMoveOn) {
    const std::string file = writeTemp("steps.wav", indexedWav(44100, 44100 * 4));
    for (const char *parser : {"wavparse", "wavpluginparse"}) {
        SCOPED_TRACE(parser);
        GstElement *pipeline = gst_parse_launch(
            ("filesrc location=\"" + file + "\" ! " + parser + " ! fakesink name=out").c_str(), nullptr);
        ASSERT_NE(pipeline, nullptr);
        gst_element_set_state(pipeline, GST_STATE_PAUSED);
        ASSERT_EQ(gst_element_get_state(pipeline, nullptr, nullptr, 10 * GST_SECOND), GST_STATE_CHANGE_SUCCESS);
        std::vector<gint64> positions;
        for (int i = 0; i < 6; ++i) {
            gint64 at = -1;
            ASSERT_TRUE(gst_element_query_position(pipeline, GST_FORMAT_TIME, &at));
            ASSERT_TRUE(gst_element_seek_simple(pipeline, GST_FORMAT_TIME,
                                                static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_KEY_UNIT),
                                                at + 500 * GST_MSECOND));
            ASSERT_EQ(gst_element_get_state(pipeline, nullptr, nullptr, 10 * GST_SECOND), GST_STATE_CHANGE_SUCCESS);
            ASSERT_TRUE(gst_element_query_position(pipeline, GST_FORMAT_TIME, &at));
            positions.push_back(at);
        }
        const std::vector<gint64> steps = {500 * GST_MSECOND,  1000 * GST_MSECOND, 1500 * GST_MSECOND,
                                           2000 * GST_MSECOND, 2500 * GST_MSECOND, 3000 * GST_MSECOND};
        EXPECT_EQ(positions, steps);
        gst_element_set_state(pipeline, GST_STATE_NULL);
        gst_object_unref(pipeline);
    }
}

}  // namespace
