// Buffers sized in time as well as bytes: at any rate a non-flushing seek
// takes effect within a part of a second, and a step of one buffer moves a
// quarter of a second at most.
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "support.h"

namespace {

using namespace wavgst_test;

constexpr GstClockTime kPart = 250 * GST_MSECOND;

// 16-bit mono at `rate`, `seconds` long.
std::string monoFile(guint32 rate, guint32 seconds) {
    return writeTemp("mono_" + std::to_string(rate) + ".wav",
                     wavFile(fmtFields(1, 1, rate, rate * 2, 2, 16), std::string(rate * 2 * seconds, '\x11'),
                             rate * 2 * seconds));
}

struct Segments {
    std::mutex mutex;
    std::vector<GstSegment> seen;
};

GstPadProbeReturn noteSegment(GstPad *, GstPadProbeInfo *info, gpointer data) {
    GstEvent *e = GST_PAD_PROBE_INFO_EVENT(info);
    if (GST_EVENT_TYPE(e) == GST_EVENT_SEGMENT) {
        const GstSegment *segment = nullptr;
        gst_event_parse_segment(e, &segment);
        auto *s = static_cast<Segments *>(data);
        std::lock_guard<std::mutex> lock(s->mutex);
        s->seen.push_back(*segment);
    }
    return GST_PAD_PROBE_OK;
}

// Playing in real time at 8 kHz mono (a 64 KiB piece lasts 4 s), a
// non-flushing seek's segment follows what was pushed before it: its base,
// the running time it starts at, lies within two parts of where playing
// had come to when it was sent (8.2 s later with pieces of the grant).
TEST(Players, ANonFlushingSeekTakesEffectWithinTwoParts) {
    const std::string file = monoFile(8000, 30);
    GstElement *pipeline = gst_parse_launch(
        ("filesrc location=\"" + file + "\" ! wavpluginparse ! fakesink name=out sync=true").c_str(), nullptr);
    ASSERT_NE(pipeline, nullptr);
    GstElement *sink = gst_bin_get_by_name(GST_BIN(pipeline), "out");
    GstPad *pad = gst_element_get_static_pad(sink, "sink");
    Segments segments;
    gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM, noteSegment, &segments, nullptr);
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    ASSERT_EQ(gst_element_get_state(pipeline, nullptr, nullptr, 10 * GST_SECOND), GST_STATE_CHANGE_SUCCESS);
    gint64 at = 0;
    const gint64 until = g_get_monotonic_time() + 10 * G_TIME_SPAN_SECOND;
    while ((!gst_element_query_position(pipeline, GST_FORMAT_TIME, &at) || at < 600 * gint64(GST_MSECOND)) &&
           g_get_monotonic_time() < until) {
        g_usleep(10000);
    }
    ASSERT_TRUE(gst_element_query_position(pipeline, GST_FORMAT_TIME, &at));
    ASSERT_TRUE(gst_element_seek(pipeline, 1.0, GST_FORMAT_TIME, GST_SEEK_FLAG_NONE, GST_SEEK_TYPE_SET,
                                 20 * GST_SECOND, GST_SEEK_TYPE_NONE, -1));
    GstSegment next{};
    bool found = false;
    for (const gint64 end = g_get_monotonic_time() + 10 * G_TIME_SPAN_SECOND; !found && g_get_monotonic_time() < end;) {
        g_usleep(10000);
        std::lock_guard<std::mutex> lock(segments.mutex);
        if (segments.seen.size() >= 2) {
            next = segments.seen[1];
            found = true;
        }
    }
    ASSERT_TRUE(found) << "no segment after the seek";
    EXPECT_EQ(next.start, 20 * GST_SECOND);
    EXPECT_GE(next.base, static_cast<guint64>(at));
    // The part the sink waits to play ends within two of the position; a
    // third for the time from the query to the seek on a busy machine.
    EXPECT_LE(next.base, static_cast<guint64>(at) + 3 * kPart) << "played to " << at << " ns when it was sent";
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pad);
    gst_object_unref(sink);
    gst_object_unref(pipeline);
}

// The durations of three steps of one buffer, from the pipeline prerolled.
std::vector<guint64> bufferSteps(const std::string &description) {
    std::vector<guint64> steps;
    GstElement *pipeline = gst_parse_launch(description.c_str(), nullptr);
    if (pipeline == nullptr) {
        ADD_FAILURE() << "cannot build " << description;
        return steps;
    }
    gst_element_set_state(pipeline, GST_STATE_PAUSED);
    EXPECT_EQ(gst_element_get_state(pipeline, nullptr, nullptr, 10 * GST_SECOND), GST_STATE_CHANGE_SUCCESS);
    GstBus *bus = gst_element_get_bus(pipeline);
    for (int i = 0; i < 3; ++i) {
        if (!gst_element_send_event(pipeline, gst_event_new_step(GST_FORMAT_BUFFERS, 1, 1.0, TRUE, FALSE))) {
            ADD_FAILURE() << "step " << i << " refused";
            break;
        }
        GstMessage *m = gst_bus_timed_pop_filtered(bus, 10 * GST_SECOND, GST_MESSAGE_STEP_DONE);
        if (m == nullptr) {
            ADD_FAILURE() << "step " << i << " not done";
            break;
        }
        GstFormat format;
        guint64 amount = 0, duration = 0;
        gdouble rate;
        gboolean flush, intermediate, eos;
        gst_message_parse_step_done(m, &format, &amount, &rate, &flush, &intermediate, &duration, &eos);
        gst_message_unref(m);
        EXPECT_EQ(amount, 1u);
        steps.push_back(duration);
    }
    gst_object_unref(bus);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    return steps;
}

// A step of one buffer, as a player's frame step sends it, moves one part:
// a quarter of a second at most, at 44.1 kHz stereo (where a piece of the
// grant lasts 0.37 s) and at 8 kHz mono (4.1 s), in pull and in push mode,
// as wavparse's steps do.
TEST(Players, ABufferStepMovesOnePart) {
    const struct {
        const char *name;
        std::string file;
    } files[] = {
        {"44.1 kHz stereo", writeTemp("stereo.wav", indexedWav(44100, 44100 * 5))},
        {"8 kHz mono", monoFile(8000, 10)},
    };
    for (const auto &f : files) {
        for (const char *source : {"filesrc", "pushfilesrc"}) {
            for (const char *parser : {"wavparse", "wavpluginparse"}) {
                SCOPED_TRACE(std::string(f.name) + ", " + source + " ! " + parser);
                const std::vector<guint64> steps =
                    bufferSteps(std::string(source) + " location=\"" + f.file + "\" ! " + parser + " ! fakesink");
                // wavparse's buffers at 8 kHz mono last 256 ms.
                const GstClockTime most = std::string(parser) == "wavparse" ? 256 * GST_MSECOND : kPart;
                EXPECT_EQ(steps.size(), 3u);
                for (const guint64 d : steps) {
                    EXPECT_GT(d, 0u);
                    EXPECT_LE(d, most);
                }
            }
        }
    }
}

}  // namespace
