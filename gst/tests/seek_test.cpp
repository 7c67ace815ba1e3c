// wavpluginparse's seeks.
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support.h"

namespace {

using namespace wavgst_test;

// An indexed file of `seconds` at `rate`, written once per test.
std::string indexedFile(guint32 rate, guint32 seconds, guint32 tail = 0) {
    return writeTemp("indexed_" + std::to_string(rate) + ".wav", indexedWav(rate, rate * seconds, tail));
}

std::string indexedPipeline(const std::string &file, guint grant = 65536) {
    return "filesrc location=\"" + file + "\" ! wavpluginparse name=parse grant=" + std::to_string(grant) +
           " ! appsink name=out";
}

// Checks what an indexed file played as: no empty buffer, every buffer's
// first frame at its PTS × rate exactly, contiguous frames, times that never
// go back, DISCONT on the first. Returns the first frame and the one past
// the last.
std::pair<guint32, guint32> checkFrames(const Outcome &r, guint32 rate) {
    if (r.sizes.empty()) {
        ADD_FAILURE() << "no audio";
        return {0, 0};
    }
    EXPECT_TRUE(r.discont[0]) << "the first buffer is not DISCONT";
    size_t byte = 0;
    const guint32 first = frameIndexAt(r.bytes, 0);
    for (size_t i = 0; i < r.sizes.size(); ++i) {
        SCOPED_TRACE("buffer " + std::to_string(i));
        EXPECT_GT(r.sizes[i], 0u) << "an empty buffer";
        EXPECT_EQ(r.sizes[i] % 4, 0u) << "not whole frames";
        if (r.sizes[i] == 0) {
            continue;
        }
        const guint32 index = frameIndexAt(r.bytes, byte);
        EXPECT_EQ(index, first + byte / 4) << "frames are missing or repeated";
        EXPECT_EQ(r.pts[i], gst_util_uint64_scale(index, GST_SECOND, rate)) << "frame " << index;
        EXPECT_EQ(r.offset[i], index) << "BUFFER_OFFSET is not the frame";
        EXPECT_EQ(r.offsetEnd[i], index + r.sizes[i] / 4);
        if (i + 1 < r.sizes.size()) {
            EXPECT_EQ(r.pts[i] + r.duration[i], r.pts[i + 1]) << "times are not contiguous";
            EXPECT_FALSE(r.discont[i + 1]);
        }
        byte += r.sizes[i];
    }
    return {first, first + static_cast<guint32>(r.bytes.size() / 4)};
}

// Accurate seeks at byte rates whose pieces last under a second: the first
// buffer starts on the frame at or after the time asked, and every buffer
// after it is timed to the frame.
TEST(Gst, AccurateSeeksLandOnTheFrameAsked) {
    const struct {
        guint32 rate;
        guint grant;
        std::vector<GstClockTime> targets;
    } cases[] = {
        {44100, 65536, {0, 500 * GST_MSECOND, 1500 * GST_MSECOND, 2 * GST_SECOND, GST_SECOND + 1, 2999 * GST_MSECOND}},
        {96000, 65536, {250 * GST_MSECOND, 1700 * GST_MSECOND, 2 * GST_SECOND - 1}},
        {96000, 16384, {333333333, 2500 * GST_MSECOND}},
        {22050, 1048576, {1234567890}},
    };
    GRand *random = g_rand_new_with_seed(19);
    for (const auto &c : cases) {
        const std::string file = indexedFile(c.rate, 3);
        std::vector<GstClockTime> targets = c.targets;
        for (int i = 0; i < 100; ++i) {
            targets.push_back(static_cast<GstClockTime>(g_rand_double_range(random, 0, 3.0) * GST_SECOND));
        }
        for (const GstClockTime target : targets) {
            SCOPED_TRACE(std::to_string(c.rate) + " Hz, grant " + std::to_string(c.grant) + ", to " +
                         std::to_string(target) + " ns");
            Seek seek;
            seek.flags = static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE);
            seek.start = target;
            const Outcome r = runPipeline(indexedPipeline(file, c.grant), &seek);
            ASSERT_TRUE(r.eos) << r.errorText;
            EXPECT_EQ(r.segment.start, target);
            const auto frames = checkFrames(r, c.rate);
            EXPECT_EQ(frames.first, gst_util_uint64_scale_ceil(target, c.rate, GST_SECOND));
            EXPECT_EQ(frames.second, c.rate * 3) << "the audio does not run to the end";
        }
    }
    g_rand_free(random);
}

// Without a seek too, every buffer is timed to its frame: no drift from
// pieces timed in whole microseconds.
TEST(Gst, TimestampsDoNotDrift) {
    const Outcome r = runPipeline(indexedPipeline(indexedFile(44100, 3), 16384));
    ASSERT_TRUE(r.eos) << r.errorText;
    const auto frames = checkFrames(r, 44100);
    EXPECT_EQ(frames.first, 0u);
    EXPECT_EQ(frames.second, 3u * 44100);
    EXPECT_EQ(r.pts.back() + r.duration.back(), 3 * GST_SECOND);
}

// A seek to the duration or past it, or a data chunk with no audio: no
// buffer, but a segment before EOS.
TEST(Gst, NoAudioStillSendsASegmentBeforeEos) {
    const std::string file = indexedFile(44100, 3);
    const std::string empty = writeTemp("empty.wav", indexedWav(44100, 0));
    const struct {
        const char *name;
        std::string file;
        GstSeekFlags flags;
        GstClockTime to, end;
    } cases[] = {
        {"accurate, to the duration", file, GST_SEEK_FLAG_ACCURATE, 3 * GST_SECOND, 3 * GST_SECOND},
        {"accurate, past the end", file, GST_SEEK_FLAG_ACCURATE, 10 * GST_SECOND, 3 * GST_SECOND},
        {"key unit, past the end", file, GST_SEEK_FLAG_KEY_UNIT, 10 * GST_SECOND, 3 * GST_SECOND},
        {"empty data, no seek", empty, GST_SEEK_FLAG_NONE, GST_CLOCK_TIME_NONE, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Seek seek;
        seek.flags = static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | c.flags);
        seek.start = c.to;
        const Outcome r = runPipeline(indexedPipeline(c.file), GST_CLOCK_TIME_IS_VALID(c.to) ? &seek : nullptr);
        EXPECT_TRUE(r.eos) << r.errorText;
        EXPECT_TRUE(r.bytes.empty()) << r.bytes.size() << " bytes after the end";
        const auto segment = std::find(r.events.rbegin(), r.events.rend(), GST_EVENT_SEGMENT);
        const auto eos = std::find(r.events.rbegin(), r.events.rend(), GST_EVENT_EOS);
        ASSERT_NE(eos, r.events.rend());
        EXPECT_TRUE(segment != r.events.rend() && segment > eos) << "no segment before EOS";
        EXPECT_EQ(r.positionQuery, gint64(c.end));
    }
}

// Stop positions: the last buffer is clipped to the frame at the stop, then
// EOS, or segment-done after a segment seek. A stop before the start, and a
// reverse rate, are refused.
TEST(Gst, SegmentSeeksAndStopsAreHonoured) {
    const guint32 rate = 44100;
    const std::string file = indexedFile(rate, 3);
    const struct {
        const char *name;
        GstSeekFlags flags;
        GstClockTime start, stop;
        bool segmentDone;
    } cases[] = {
        {"stop", GST_SEEK_FLAG_ACCURATE, GST_SECOND, 2 * GST_SECOND, false},
        {"segment", static_cast<GstSeekFlags>(GST_SEEK_FLAG_ACCURATE | GST_SEEK_FLAG_SEGMENT), GST_SECOND,
         2 * GST_SECOND, true},
        {"segment, a stop inside a frame", static_cast<GstSeekFlags>(GST_SEEK_FLAG_ACCURATE | GST_SEEK_FLAG_SEGMENT),
         250 * GST_MSECOND, 1700 * GST_MSECOND + 1, true},
        {"segment to the end", GST_SEEK_FLAG_SEGMENT, 2 * GST_SECOND, GST_CLOCK_TIME_NONE, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Seek seek;
        seek.flags = static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | c.flags);
        seek.start = c.start;
        seek.stop = c.stop;
        const Outcome r = runPipeline(indexedPipeline(file), &seek);
        ASSERT_TRUE(r.seekAccepted);
        EXPECT_EQ(r.segmentDone, c.segmentDone);
        EXPECT_EQ(r.eos, !c.segmentDone) << r.errorText;
        const auto frames = checkFrames(r, rate);
        EXPECT_EQ(frames.first, gst_util_uint64_scale_ceil(c.start, rate, GST_SECOND));
        const GstClockTime stop = GST_CLOCK_TIME_IS_VALID(c.stop) ? c.stop : 3 * GST_SECOND;
        EXPECT_EQ(frames.second, gst_util_uint64_scale_ceil(stop, rate, GST_SECOND));
    }
    // A key unit that snaps after, with a stop: every frame is a key unit,
    // so it lands on the frame asked, and the stop clips as before.
    Seek snap;
    snap.flags = static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_KEY_UNIT | GST_SEEK_FLAG_SNAP_AFTER);
    snap.start = 1200 * GST_MSECOND;
    snap.stop = 1500 * GST_MSECOND;
    const Outcome snapped = runPipeline(indexedPipeline(file), &snap);
    ASSERT_TRUE(snapped.eos) << snapped.errorText;
    EXPECT_EQ(checkFrames(snapped, rate), std::make_pair(rate * 6 / 5, rate * 3 / 2));

    Seek backwards;
    backwards.start = 2 * GST_SECOND;
    backwards.stop = GST_SECOND;
    EXPECT_FALSE(runPipeline(indexedPipeline(file), &backwards).seekAccepted) << "a stop before the start";
    Seek reverse;
    reverse.rate = -1.0;
    EXPECT_FALSE(runPipeline(indexedPipeline(file), &reverse).seekAccepted) << "a reverse rate";
}

// A positive rate is set on the segment, as wavparse does; the audio is the
// same.
TEST(Gst, APositiveRateIsSetOnTheSegment) {
    const std::string file = indexedFile(44100, 3);
    for (const gdouble rate : {0.5, 2.0}) {
        SCOPED_TRACE(rate);
        Seek seek;
        seek.flags = static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE);
        seek.start = GST_SECOND;
        seek.rate = rate;
        const Outcome r = runPipeline(indexedPipeline(file), &seek);
        ASSERT_TRUE(r.seekAccepted);
        ASSERT_TRUE(r.eos) << r.errorText;
        EXPECT_EQ(r.segment.rate, rate);
        EXPECT_EQ(checkFrames(r, 44100).first, 44100u);
    }
}

// Key-unit seeks land on the frame asked, whatever the snap flags (every
// frame is a key unit; key_unit_test.cpp sets them beside wavparse's); a
// seek sent in READY is applied when the stream starts; seeks
// in samples and bytes are converted.
TEST(Gst, KeyUnitStoredAndConvertedSeeks) {
    const guint32 rate = 44100;
    const std::string file = indexedFile(rate, 3);
    const auto flags = [](int f) { return static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | f); };
    const struct {
        const char *name;
        GstSeekFlags flags;
        GstFormat format;
        guint64 start;
        bool beforeStart;
        guint32 firstFrame;
        GstClockTime segmentStart;
    } cases[] = {
        {"key unit", flags(GST_SEEK_FLAG_KEY_UNIT), GST_FORMAT_TIME, 1200 * GST_MSECOND, false, rate * 6 / 5,
         1200 * GST_MSECOND},
        {"key unit, snap before", flags(GST_SEEK_FLAG_KEY_UNIT | GST_SEEK_FLAG_SNAP_BEFORE), GST_FORMAT_TIME,
         1700 * GST_MSECOND, false, rate * 17 / 10, 1700 * GST_MSECOND},
        {"key unit, snap after", flags(GST_SEEK_FLAG_KEY_UNIT | GST_SEEK_FLAG_SNAP_AFTER), GST_FORMAT_TIME,
         1200 * GST_MSECOND, false, rate * 6 / 5, 1200 * GST_MSECOND},
        {"accurate, in READY", flags(GST_SEEK_FLAG_ACCURATE), GST_FORMAT_TIME, 1500 * GST_MSECOND, true,
         rate * 3 / 2, 1500 * GST_MSECOND},
        {"accurate, in samples", flags(GST_SEEK_FLAG_ACCURATE), GST_FORMAT_DEFAULT, 54321, false, 54321,
         gst_util_uint64_scale(54321, GST_SECOND, rate)},
        {"accurate, in bytes", flags(GST_SEEK_FLAG_ACCURATE), GST_FORMAT_BYTES, 4 * 54321, false, 54321,
         gst_util_uint64_scale(54321, GST_SECOND, rate)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Seek seek;
        seek.flags = c.flags;
        seek.format = c.format;
        seek.start = c.start;
        seek.beforeStart = c.beforeStart;
        const Outcome r = runPipeline(indexedPipeline(file), &seek);
        EXPECT_TRUE(r.seekAccepted);
        ASSERT_TRUE(r.eos) << r.errorText;
        EXPECT_EQ(checkFrames(r, rate).first, c.firstFrame);
        EXPECT_EQ(r.segment.start, c.segmentStart);
    }
}

// A flushing seek without KEY_UNIT lands on the sample, beside wavparse:
// every frame of raw audio is a key unit. In half-second steps and to
// arbitrary samples, the first frame is the one at or after the time asked.
TEST(Gst, AFlushingSeekWithoutKeyUnitLandsOnTheSample) {
    const guint32 rate = 44100;
    const std::string file = indexedFile(rate, 3);
    std::vector<GstClockTime> targets;
    for (GstClockTime t = 500 * GST_MSECOND; t < 3 * GST_SECOND; t += 500 * GST_MSECOND) {
        targets.push_back(t);
    }
    for (const guint64 sample : {1u, 12345u, 44099u, 44101u, 100000u, 131999u}) {
        targets.push_back(gst_util_uint64_scale(sample, GST_SECOND, rate));
    }
    for (const char *parser : {"wavparse", "wavpluginparse"}) {
        for (const GstClockTime target : targets) {
            SCOPED_TRACE(std::string(parser) + ", to " + std::to_string(target) + " ns");
            Seek seek;
            seek.start = target;  // GST_SEEK_FLAG_FLUSH alone
            const Outcome r =
                runPipeline("filesrc location=\"" + file + "\" ! " + parser + " ! appsink name=out", &seek);
            ASSERT_TRUE(r.eos) << r.errorText;
            ASSERT_FALSE(r.bytes.empty());
            EXPECT_EQ(frameIndexAt(r.bytes, 0), gst_util_uint64_scale_ceil(target, rate, GST_SECOND));
            EXPECT_EQ(r.segment.start, target);
        }
    }
}

// Played to the end, then sought back: the audio comes again.
TEST(Gst, ASeekAfterTheEndPlaysAgain) {
    GstElement *pipeline = gst_parse_launch(
        ("filesrc location=\"" + kSample + "\" ! wavpluginparse ! appsink name=out sync=false").c_str(), nullptr);
    ASSERT_NE(pipeline, nullptr);
    GstElement *sink = gst_bin_get_by_name(GST_BIN(pipeline), "out");
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    EXPECT_EQ(drainSink(sink, 5 * GST_SECOND).size(), 132300u);
    EXPECT_TRUE(gst_app_sink_is_eos(GST_APP_SINK(sink)));
    ASSERT_TRUE(gst_element_seek_simple(pipeline, GST_FORMAT_TIME, GST_SEEK_FLAG_FLUSH, 0));
    EXPECT_EQ(drainSink(sink, 5 * GST_SECOND).size(), 132300u);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(sink);
    gst_object_unref(pipeline);
}

// 1.5 s accurately: the segment and the first buffer start at 1.5 s, clipped
// from the whole second the plug-in lands on. 2 s by key unit: at 2 s.
TEST(Gst, SeeksAccuratelyAndByKeyUnit) {
    const std::string audio = sampleAudio();  // 16-bit mono at 22050 Hz: 44100 bytes a second
    const std::string pipe = "filesrc location=\"" + kSample + "\" ! wavpluginparse ! appsink name=out";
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
        const Outcome r = runPipeline(pipe, static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | c.flags), c.to);
        ASSERT_TRUE(r.eos) << r.errorText;
        ASSERT_FALSE(r.pts.empty());
        EXPECT_EQ(r.pts[0], c.to);
        EXPECT_TRUE(r.bytes == audio.substr(c.fromByte)) << r.bytes.size();
    }
}

}  // namespace
