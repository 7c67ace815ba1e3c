// What the element answers and refuses once prerolled: conversions exact to
// the nanosecond beside wavparse's, and the seeks it does not make.
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "support.h"

namespace {

using namespace wavgst_test;

// A pipeline prerolled through `parser` on `file`, and its parser's source pad.
class Prerolled {
public:
    Prerolled(const std::string &parser, const std::string &file) {
        pipeline_ = gst_parse_launch(("filesrc location=\"" + file + "\" ! " + parser + " name=parse ! fakesink").c_str(),
                                     nullptr);
        if (pipeline_ == nullptr) {
            return;
        }
        gst_element_set_state(pipeline_, GST_STATE_PAUSED);
        if (gst_element_get_state(pipeline_, nullptr, nullptr, 10 * GST_SECOND) != GST_STATE_CHANGE_SUCCESS) {
            return;
        }
        GstElement *parse = gst_bin_get_by_name(GST_BIN(pipeline_), "parse");
        src_ = gst_element_get_static_pad(parse, "src");
        gst_object_unref(parse);
    }
    ~Prerolled() {
        if (src_ != nullptr) {
            gst_object_unref(src_);
        }
        if (pipeline_ != nullptr) {
            gst_element_set_state(pipeline_, GST_STATE_NULL);
            gst_object_unref(pipeline_);
        }
    }
    Prerolled(const Prerolled &) = delete;
    Prerolled &operator=(const Prerolled &) = delete;
    GstPad *src() const { return src_; }
    GstElement *pipeline() const { return pipeline_; }

private:
    GstElement *pipeline_ = nullptr;
    GstPad *src_ = nullptr;
};

gint64 converted(GstPad *pad, GstFormat from, gint64 value, GstFormat to) {
    gint64 out = -1;
    EXPECT_TRUE(gst_pad_query_convert(pad, from, value, to, &out));
    return out;
}

// Bytes to time for any count, inside a frame too (3 bytes of 16-bit
// stereo at 44.1 kHz last 17 007 ns), as wavparse converts them; whole
// frames as the buffers are timed.
TEST(Players, BytesConvertToTimeExactly) {
    const std::string file = writeTemp("pcm.wav", indexedWav(44100, 44100));
    Prerolled ours("wavpluginparse", file), theirs("wavparse", file);
    ASSERT_NE(ours.src(), nullptr);
    ASSERT_NE(theirs.src(), nullptr);
    for (const gint64 bytes : {1, 3, 5, 7, 4097, 176401, 176403}) {
        SCOPED_TRACE(std::to_string(bytes) + " bytes");
        const gint64 time = converted(ours.src(), GST_FORMAT_BYTES, bytes, GST_FORMAT_TIME);
        EXPECT_EQ(time, converted(theirs.src(), GST_FORMAT_BYTES, bytes, GST_FORMAT_TIME));
        EXPECT_EQ(time, gint64(gst_util_uint64_scale_round(static_cast<guint64>(bytes), GST_SECOND, 176400)));
    }
    EXPECT_EQ(converted(ours.src(), GST_FORMAT_BYTES, 3, GST_FORMAT_TIME), 17007);
    // A whole frame lasts what its buffer does.
    EXPECT_EQ(converted(ours.src(), GST_FORMAT_BYTES, 4, GST_FORMAT_TIME),
              converted(ours.src(), GST_FORMAT_DEFAULT, 1, GST_FORMAT_TIME));

    // IMA ADPCM, 1017 samples in 512 bytes at 22050 Hz: inside a block by
    // the blocks' own byte rate.
    const std::string fmt = fmtFields(17, 1, 22050, 11100, 512, 4) + std::string("\x02\x00\xf9\x03", 4);
    const std::string ima = writeTemp("ima.wav", wavFile(fmt, std::string(10 * 512, '\x11'), 10 * 512));
    Prerolled adpcm("wavpluginparse", ima);
    ASSERT_NE(adpcm.src(), nullptr);
    EXPECT_EQ(converted(adpcm.src(), GST_FORMAT_BYTES, 3, GST_FORMAT_TIME),
              gint64(gst_util_uint64_scale_round(3 * 1017, GST_SECOND, 512 * 22050)));
}

// An instant rate change is refused (a rate comes with a seek's new
// segment), and the stream plays on.
TEST(Players, InstantRateChangeIsRefused) {
    const std::string file = writeTemp("pcm.wav", indexedWav(44100, 44100));
    Prerolled p("wavpluginparse", file);
    ASSERT_NE(p.src(), nullptr);
    // Made on a thread of its own: a seek that waits for ever fails here.
    std::promise<bool> sought;
    std::future<bool> done = sought.get_future();
    std::thread([&p, &sought] {
        sought.set_value(gst_element_seek(p.pipeline(), 2.0, GST_FORMAT_TIME, GST_SEEK_FLAG_INSTANT_RATE_CHANGE,
                                          GST_SEEK_TYPE_NONE, -1, GST_SEEK_TYPE_NONE, -1));
    }).detach();
    if (done.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        ADD_FAILURE() << "the instant rate change waits for ever";
        abort();  // its thread holds the pipeline: nothing can be torn down
    }
    EXPECT_FALSE(done.get());
    gst_element_set_state(p.pipeline(), GST_STATE_PLAYING);
    EXPECT_EQ(endOf(p.pipeline(), 10 * GST_SECOND), GST_MESSAGE_EOS);
}

}  // namespace
