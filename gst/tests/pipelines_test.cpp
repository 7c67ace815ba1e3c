// wavpluginparse where GStreamer users put it, beside wavparse: behind
// transforms and queues that pull, in seamless loops, with seeks that land
// on the sample.
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "support.h"

namespace {

using namespace wavgst_test;

const char *const kParsers[] = {"wavparse", "wavpluginparse"};

// Transforms and a queue that pull from filesrc for the parser: the bytes of
// the data chunk, in pull mode, and no critical.
TEST(GstPipelines, BehindATransformOrAQueueThatPulls) {
    const std::string file = writeTemp("indexed.wav", indexedWav(44100, 3 * 44100));
    const std::string audio = slurp(file).substr(44);
    const char *const between[] = {
        "identity",
        "capsfilter caps=audio/x-wav",
        "taginject tags=\"title=Between\"",
        "progressreport update-freq=1 silent=true",
        "queue2 ring-buffer-max-size=4194304",
    };
    for (const char *element : between) {
        for (const char *parser : kParsers) {
            SCOPED_TRACE(std::string(element) + " ! " + parser);
            const bool ours = std::string(parser) == "wavpluginparse";
            LogCount log;
            const std::string description = "filesrc location=\"" + file + "\" ! " + element + " ! " + parser +
                                            (ours ? " name=parse grant=16384" : "") + " ! appsink name=out";
            Outcome r = runPipeline(description);
            // wavparse, the reference, now and then ends before its first
            // byte behind queue2 (which answers a first pull with EOS before
            // its ring holds the bytes): it is given a second run.
            for (int again = 0; !ours && r.bytes.empty() && again < 2; ++again) {
                r = runPipeline(description);
            }
            EXPECT_TRUE(r.eos) << r.errorText;
            EXPECT_TRUE(r.bytes == audio) << r.bytes.size() << " bytes";
            EXPECT_TRUE(log.messages().empty()) << log.messages().front();
            if (ours) {
                EXPECT_GT(r.pulls, 10u) << "not in pull mode";
            }
        }
    }
}

// What a clocked fakesink saw of a loop: the base of every segment, and the
// buffers it rendered and dropped as late.
struct Loop {
    std::mutex mutex;
    std::vector<guint64> bases;
    guint64 rendered = 0, dropped = 0, bytes = 0;
    int segmentsDone = 0;
    std::string error;
};

GstPadProbeReturn noteBase(GstPad *, GstPadProbeInfo *info, gpointer data) {
    GstEvent *e = GST_PAD_PROBE_INFO_EVENT(info);
    if (GST_EVENT_TYPE(e) == GST_EVENT_SEGMENT) {
        const GstSegment *segment = nullptr;
        gst_event_parse_segment(e, &segment);
        auto *loop = static_cast<Loop *>(data);
        std::lock_guard<std::mutex> lock(loop->mutex);
        loop->bases.push_back(segment->base);
    }
    return GST_PAD_PROBE_OK;
}

// A game's loop of [start, stop): a flushing SEGMENT seek, then at each
// segment-done a non-flushing one, `loops` times, into a sink that syncs
// on the clock and drops what comes more than 20 ms late, as audio sinks do.
void playLoop(const std::string &pipeline, GstClockTime start, GstClockTime stop, int loops, Loop &out) {
    GstElement *p = gst_parse_launch(pipeline.c_str(), nullptr);
    ASSERT_NE(p, nullptr);
    GstElement *sink = gst_bin_get_by_name(GST_BIN(p), "out");
    GstPad *pad = gst_element_get_static_pad(sink, "sink");
    gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM, noteBase, &out, nullptr);
    gst_object_unref(pad);
    g_object_set(sink, "signal-handoffs", TRUE, nullptr);
    g_signal_connect(sink, "handoff", G_CALLBACK(+[](GstElement *, GstBuffer *b, GstPad *, gpointer data) {
                         auto *loop = static_cast<Loop *>(data);
                         std::lock_guard<std::mutex> lock(loop->mutex);
                         loop->bytes += gst_buffer_get_size(b);
                     }),
                     &out);
    gst_element_set_state(p, GST_STATE_PAUSED);
    EXPECT_EQ(gst_element_get_state(p, nullptr, nullptr, 10 * GST_SECOND), GST_STATE_CHANGE_SUCCESS);
    const auto seek = [&](GstSeekFlags flags) {
        return gst_element_seek(p, 1.0, GST_FORMAT_TIME,
                                static_cast<GstSeekFlags>(flags | GST_SEEK_FLAG_SEGMENT | GST_SEEK_FLAG_ACCURATE),
                                GST_SEEK_TYPE_SET, static_cast<gint64>(start), GST_SEEK_TYPE_SET,
                                static_cast<gint64>(stop));
    };
    EXPECT_TRUE(seek(GST_SEEK_FLAG_FLUSH));
    gst_element_get_state(p, nullptr, nullptr, 10 * GST_SECOND);
    gst_element_set_state(p, GST_STATE_PLAYING);
    GstBus *bus = gst_element_get_bus(p);
    while (out.segmentsDone <= loops) {
        GstMessage *m = gst_bus_timed_pop_filtered(
            bus, 10 * GST_SECOND,
            static_cast<GstMessageType>(GST_MESSAGE_SEGMENT_DONE | GST_MESSAGE_ERROR | GST_MESSAGE_EOS));
        if (m == nullptr || GST_MESSAGE_TYPE(m) != GST_MESSAGE_SEGMENT_DONE) {
            out.error = m == nullptr ? "no segment-done" : GST_MESSAGE_TYPE_NAME(m);
            if (m != nullptr) {
                gst_message_unref(m);
            }
            break;
        }
        gst_message_unref(m);
        if (++out.segmentsDone <= loops) {
            EXPECT_TRUE(seek(GST_SEEK_FLAG_NONE));
        }
    }
    gst_object_unref(bus);
    GstStructure *stats = nullptr;
    g_object_get(sink, "stats", &stats, nullptr);
    gst_structure_get_uint64(stats, "rendered", &out.rendered);
    gst_structure_get_uint64(stats, "dropped", &out.dropped);
    gst_structure_free(stats);
    gst_element_set_state(p, GST_STATE_NULL);
    gst_object_unref(sink);
    gst_object_unref(p);
}

// Three seamless loops of [1 s, 1.5 s): each segment's base is where the
// one before ended in running time, so the clocked sink renders every buffer.
TEST(GstPipelines, NonFlushingSegmentSeeksLoopSeamlessly) {
    const std::string file = writeTemp("indexed.wav", indexedWav(44100, 3 * 44100));
    for (const char *parser : kParsers) {
        SCOPED_TRACE(parser);
        const bool ours = std::string(parser) == "wavpluginparse";
        Loop loop;
        playLoop("filesrc location=\"" + file + "\" ! " + parser + (ours ? " grant=16384" : "") +
                     " ! fakesink name=out sync=true max-lateness=20000000",
                 GST_SECOND, 1500 * GST_MSECOND, 3, loop);
        EXPECT_EQ(loop.error, "");
        EXPECT_EQ(loop.segmentsDone, 4);
        // The preroll's segment, then the flushing seek's, then one a loop.
        ASSERT_GE(loop.bases.size(), 4u);
        const std::vector<guint64> last(loop.bases.end() - 4, loop.bases.end());
        EXPECT_EQ(last, (std::vector<guint64>{0, 500 * GST_MSECOND, GST_SECOND, 1500 * GST_MSECOND}));
        EXPECT_EQ(loop.dropped, 0u) << loop.rendered << " rendered";
        // The preroll's buffer, rendered before the flush, then four half seconds.
        EXPECT_GE(loop.bytes, 4u * 88200);
        EXPECT_LE(loop.bytes, 4u * 88200 + 65536);
    }
}

}  // namespace
