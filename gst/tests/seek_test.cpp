// wavpluginparse's seeks.
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gtest/gtest.h>

#include "support.h"

namespace {

using namespace wavgst_test;

// Played to the end, then sought back: the audio comes again.
TEST(Gst, ASeekAfterTheEndPlaysAgain) {
    GstElement *pipeline = gst_parse_launch(
        ("filesrc location=\"" + kSample + "\" ! wavpluginparse ! appsink name=out sync=false").c_str(), nullptr);
    ASSERT_NE(pipeline, nullptr);
    GstElement *sink = gst_bin_get_by_name(GST_BIN(pipeline), "out");
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    const auto drain = [sink] {
        size_t bytes = 0;
        while (GstSample *sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), 5 * GST_SECOND)) {
            bytes += gst_buffer_get_size(gst_sample_get_buffer(sample));
            gst_sample_unref(sample);
        }
        return bytes;
    };
    EXPECT_EQ(drain(), 132300u);
    EXPECT_TRUE(gst_app_sink_is_eos(GST_APP_SINK(sink)));
    ASSERT_TRUE(gst_element_seek_simple(pipeline, GST_FORMAT_TIME, GST_SEEK_FLAG_FLUSH, 0));
    EXPECT_EQ(drain(), 132300u);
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
