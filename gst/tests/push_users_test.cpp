// wavpluginparse when upstream pushes, as users meet it: a pipe left open
// after a whole file ends at its data chunk, a server that says more than it
// sends ends without an error, an application's EOS in real-time playback
// ends the stream after little more audio, a live producer at the byte rate
// plays as it arrives, and a flushing seek sent before preroll over HTTP is
// applied once the header is read.
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <thread>

#include "push_support.h"

namespace {

using namespace wavgst_test;

// Takes what the sink hands out until none comes within `timeout`; true
// when that is because the stream ended.
bool takeUntilEos(const Running &run, Outcome &r, GstClockTime timeout) {
    while (GstSample *s = run.next(timeout)) {
        keep(r, s);
    }
    return gst_app_sink_is_eos(GST_APP_SINK(run.sink));
}

// How a pipeline's bus says it ended within `timeout`: "EOS", the first
// error's text, or "" for neither.
std::string busEnd(GstElement *pipeline, GstClockTime timeout) {
    GstBus *bus = gst_element_get_bus(pipeline);
    GstMessage *m =
        gst_bus_timed_pop_filtered(bus, timeout, static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    gst_object_unref(bus);
    std::string end;
    if (m != nullptr && GST_MESSAGE_TYPE(m) == GST_MESSAGE_EOS) {
        end = "EOS";
    } else if (m != nullptr) {
        GError *e = nullptr;
        gchar *debug = nullptr;
        gst_message_parse_error(m, &e, &debug);
        end = std::string("error: ") + e->message + " | " + (debug != nullptr ? debug : "");
        g_clear_error(&e);
        g_free(debug);
    }
    if (m != nullptr) {
        gst_message_unref(m);
    }
    return end;
}

// A pipe whose writer may wait for the test to release it before it
// returns and the pipe closes; released when the test ends, however it ends.
class HeldPipe {
public:
    explicit HeldPipe(std::function<void(int, const std::shared_future<void> &)> feed)
        : pipe_([feed = std::move(feed), released = released_](int fd) { feed(fd, released); }) {}
    ~HeldPipe() { release(); }
    HeldPipe(const HeldPipe &) = delete;
    HeldPipe &operator=(const HeldPipe &) = delete;

    void release() {
        if (!done_) {
            done_ = true;
            promise_.set_value();
        }
    }
    std::string source() const { return pipe_.source(); }

private:
    std::promise<void> promise_;
    std::shared_future<void> released_ = promise_.get_future().share();
    bool done_ = false;
    Pipe pipe_;  // last: its writer is released before it is joined
};

// A writer writes a whole file into a pipe and keeps its end open: the data
// chunk's size says where the audio ends, so its last piece and EOS go as
// soon as its last byte has arrived, while the writer still holds the pipe.
TEST(GstPush, APipeLeftOpenEndsOnceTheDataChunkHasArrived) {
    const std::string indexed = indexedWav(8000, 10001);
    const struct {
        const char *name;
        std::string file, audio;
        const char *blocksize, *grant;
    } cases[] = {
        {"the sample", sampleBytes(), sampleAudio(), "4096", "65536"},
        {"a data chunk of no whole number of grants, buffers of 333 bytes", indexed, indexed.substr(44), "333", "16384"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto closed = std::make_shared<std::atomic<bool>>(false);
        HeldPipe pipe([&c, closed](int fd, const std::shared_future<void> &released) {
            writeAll(fd, c.file.data(), c.file.size());
            released.wait_for(std::chrono::seconds(8));
            *closed = true;
        });
        Running run(pipe.source() + " blocksize=" + c.blocksize + " ! wavpluginparse grant=" + c.grant +
                    " ! appsink name=out sync=false");
        Outcome r;
        EXPECT_TRUE(takeUntilEos(run, r, 10 * GST_SECOND));
        EXPECT_FALSE(closed->load()) << "EOS came only once the writer closed the pipe";
        EXPECT_TRUE(r.bytes == c.audio) << r.bytes.size() << " bytes of " << c.audio.size();
    }
}

// The server says 5000 bytes more than the file, sends the file and closes
// the connection; asked for the rest, it answers 416. The data chunk ends
// with the file: the stream ends whole, and souphttpsrc is not asked to go
// on for bytes that are not there. Five times: what souphttpsrc makes of the
// early close depends on when it comes.
TEST(GstPush, AServerSayingMoreThanItSendsEndsWithoutAnError) {
    HttpServer http({"--extra-length", "5000"});
    if (!http.missing().empty()) {
        GTEST_SKIP() << http.missing();
    }
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        Running run("souphttpsrc location=" + http.uri("samples/tone.wav") +
                    " ! wavpluginparse ! appsink name=out sync=false");
        const Bytes bytes = drainSink(run.sink, 10 * GST_SECOND);
        EXPECT_TRUE(gst_app_sink_is_eos(GST_APP_SINK(run.sink)));
        EXPECT_EQ(busEnd(run.pipeline, 10 * GST_SECOND), "EOS");
        EXPECT_TRUE(bytes == sampleAudio()) << bytes.size() << " bytes";
        // An error posted after EOS, before the stop, is on the bus still.
        gst_element_set_state(run.pipeline, GST_STATE_NULL);
        EXPECT_EQ(busEnd(run.pipeline, 0), "");
    }
}

// gst-launch-1.0 -e, or Ctrl-C in a player: EOS sent to the pipeline while
// it plays in real time. It ends the stream once what the element holds is
// played, so that must be little: the piece in hand, the next one and a
// buffer of upstream's, 2 * 65536 + 4096 bytes, and a second buffer of
// upstream's that may be on its way as the EOS is sent. Were it to hold its
// bound (1 MiB), it would play on for some six seconds.
TEST(GstPush, AnApplicationsEOSInRealTimeEndsAfterLittleMoreAudio) {
    const std::string file = writeTemp("30s.wav", indexedWav(44100, 30 * 44100));
    std::atomic<guint64> arrived{0};  // outlives the pipeline, whose probe adds to it
    Running run("pushfilesrc location=\"" + file + "\" ! wavpluginparse ! appsink name=out sync=true");
    GstPad *pad = gst_element_get_static_pad(run.sink, "sink");
    gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER,
                      [](GstPad *, GstPadProbeInfo *info, gpointer data) {
                          *static_cast<std::atomic<guint64> *>(data) +=
                              gst_buffer_get_size(GST_PAD_PROBE_INFO_BUFFER(info));
                          return GST_PAD_PROBE_OK;
                      },
                      &arrived, nullptr);
    gst_object_unref(pad);
    GstSample *first = run.next(10 * GST_SECOND);
    ASSERT_NE(first, nullptr);
    gst_sample_unref(first);
    ASSERT_TRUE(gst_element_send_event(run.pipeline, gst_event_new_eos()));
    const guint64 atEos = arrived.load();
    // The sink posts EOS once what it queued is taken.
    drainSink(run.sink, kStallSeconds * GST_SECOND);
    EXPECT_TRUE(gst_app_sink_is_eos(GST_APP_SINK(run.sink)));
    EXPECT_EQ(busEnd(run.pipeline, 5 * GST_SECOND), "EOS");
    const guint64 after = arrived.load() - atEos;
    printf("  %llu bytes played after the EOS was sent\n", static_cast<unsigned long long>(after));
    EXPECT_LE(after, 2 * 65536u + 2 * 4096u);
}

// At 8 kHz 16-bit mono a piece of the grant lasts 4.1 s, and an
// application's EOS waits for the sink to play what it took. Into a sink
// that syncs to the clock, through whatever passes the stream on to it,
// pieces last a quarter second from the first. Where nothing shows the sink
// plays in real time (identity syncs, the sink does not), a piece of the
// grant goes in parts of a quarter second too, and a push that took as long
// as its part does makes the pieces as short from the next on; a flushing
// seek keeps them short, though the first push after it is quick (the sink
// takes the piece it prerolls on at once). An EOS then ends the stream after little
// more than a piece, and what a queue between holds.
TEST(GstPush, IntoASinkThatPlaysInRealTimePiecesLastAQuarterSecond) {
    const std::string file = writeTemp(
        "8k-mono-30s.wav", wavFile(fmtFields(1, 1, 8000, 16000, 2, 16), std::string(30 * 16000, '\x11'), 30 * 16000));
    struct Case {
        const char *downstream;
        gsize first;     // bytes of the first piece
        gsize afterEos;  // the most that may come after the EOS
    };
    const Case cases[] = {
        {"appsink name=out sync=true", 4000, 3 * 4000 + 4096},
        {"queue ! audioconvert ! appsink name=out sync=true", 4000, 16000 + 3 * 4000 + 4096},
        {"identity sync=true ! appsink name=out sync=false", 4000, 3 * 4000 + 4096},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.downstream);
        Running run("pushfilesrc location=\"" + file + "\" ! wavpluginparse ! " + c.downstream);
        std::vector<gsize> sizes;
        for (int i = 0; i < 4; ++i) {
            GstSample *s = run.next(10 * GST_SECOND);
            ASSERT_NE(s, nullptr);
            sizes.push_back(gst_buffer_get_size(gst_sample_get_buffer(s)));
            gst_sample_unref(s);
        }
        EXPECT_EQ(sizes[0], c.first);
        EXPECT_EQ(sizes[3], 4000u) << "250 ms of 16 000 bytes a second";
        ASSERT_TRUE(gst_element_seek_simple(run.pipeline, GST_FORMAT_TIME, GST_SEEK_FLAG_FLUSH, 20 * GST_SECOND));
        for (int i = 0; i < 4; ++i) {
            GstSample *s = run.next(10 * GST_SECOND);
            ASSERT_NE(s, nullptr);
            GstBuffer *b = gst_sample_get_buffer(s);
            EXPECT_EQ(GST_BUFFER_PTS(b), 20 * GST_SECOND + i * 250 * GST_MSECOND);
            EXPECT_EQ(gst_buffer_get_size(b), 4000u) << "piece " << i << " after the seek";
            gst_sample_unref(s);
        }
        ASSERT_TRUE(gst_element_send_event(run.pipeline, gst_event_new_eos()));
        gsize after = 0;
        while (GstSample *s = run.next(5 * GST_SECOND)) {
            after += gst_buffer_get_size(gst_sample_get_buffer(s));
            gst_sample_unref(s);
        }
        EXPECT_TRUE(gst_app_sink_is_eos(GST_APP_SINK(run.sink)));
        EXPECT_LE(after, c.afterEos);
    }
}

// A recorder writing into a pipe (arecord), 8 kHz unsigned 8-bit mono at the
// byte rate, 800 bytes every 100 ms, its header saying a size it does not
// know yet. The first audio goes out once there is some, long before a whole
// grant (64 KiB, 8.2 s at this rate) has arrived; a read that returns less
// than asked is no end, and the stream goes on, timed without a gap, to
// every byte written.
TEST(GstPush, ALiveProducerAtTheByteRatePlaysAsItArrives) {
    for (const guint32 dataSize : {0xFFFFFFFFu, 3600u * 8000}) {
        SCOPED_TRACE(dataSize);
        const std::string header = "RIFF" + le32(0xFFFFFFFF) + "WAVEfmt " + le32(16) +
                                   fmtFields(1, 1, 8000, 8000, 1, 8) + "data" + le32(dataSize);
        const auto audioByte = [](size_t i) { return static_cast<char>(i * 7 + i / 251); };
        auto written = std::make_shared<std::atomic<size_t>>(0);
        HeldPipe pipe([&header, audioByte, written](int fd, const std::shared_future<void> &released) {
            if (!writeAll(fd, header.data(), header.size())) {
                return;
            }
            do {
                std::string block(800, '\0');
                for (size_t i = 0; i < block.size(); ++i) {
                    block[i] = audioByte(*written + i);
                }
                if (!writeAll(fd, block.data(), block.size())) {
                    return;
                }
                *written += block.size();
            } while (released.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready);
        });
        Running run(pipe.source() + " ! wavpluginparse ! appsink name=out sync=false");
        Outcome r;
        GstSample *first = run.next(15 * GST_SECOND);
        const size_t writtenAtFirst = written->load();
        ASSERT_NE(first, nullptr);
        keep(r, first);
        EXPECT_LE(writtenAtFirst, 12000u) << "the first audio came after " << writtenAtFirst << " bytes were written";
        // Two seconds more, then the recorder stops and closes the pipe.
        const auto until = Clock::now() + std::chrono::seconds(2);
        while (Clock::now() < until) {
            if (GstSample *s = run.next(100 * GST_MSECOND)) {
                keep(r, s);
            }
        }
        pipe.release();
        EXPECT_TRUE(takeUntilEos(run, r, 5 * GST_SECOND));
        std::string audio(written->load(), '\0');
        for (size_t i = 0; i < audio.size(); ++i) {
            audio[i] = audioByte(i);
        }
        EXPECT_TRUE(r.bytes == audio) << r.bytes.size() << " bytes of " << audio.size();
        ASSERT_FALSE(r.pts.empty());
        EXPECT_EQ(r.pts[0], 0u);
        for (size_t i = 0; i + 1 < r.pts.size(); ++i) {
            ASSERT_EQ(r.pts[i] + r.duration[i], r.pts[i + 1]) << "buffer " << i;
        }
        EXPECT_EQ(r.pts.back() + r.duration.back(), gst_util_uint64_scale(audio.size(), GST_SECOND, 8000));
    }
}

// Plays a pipeline the test set going to its end: what its sink "out"
// received, and "EOS" or the error that ended it in `end`.
Outcome playOut(GstElement *pipeline, std::string &end) {
    Outcome r;
    GstElement *sink = gst_bin_get_by_name(GST_BIN(pipeline), "out");
    gint64 lastProgress = g_get_monotonic_time();
    end.clear();
    while (end.empty() && !stalledSince(lastProgress)) {
        if (GstSample *s = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), 50 * GST_MSECOND)) {
            keep(r, s);
            lastProgress = g_get_monotonic_time();
        } else if (gst_app_sink_is_eos(GST_APP_SINK(sink))) {
            end = busEnd(pipeline, 5 * GST_SECOND);
        } else {
            end = busEnd(pipeline, 0);  // an error, with no EOS to come
        }
    }
    gst_object_unref(sink);
    return r;
}

// An application sets the pipeline going and seeks at once, without waiting
// for preroll, before the element has read the header: the seek waits for
// the header, and the stream then plays from its target to the end. Ten
// times from PAUSED and ten from PLAYING, as where the seek meets the
// header's reading is a race.
TEST(GstPush, AFlushingSeekBeforePrerollOverHttpIsAppliedOnceTheHeaderIsRead) {
    HttpServer http;
    if (!http.missing().empty()) {
        GTEST_SKIP() << http.missing();
    }
    // The sample is 16-bit mono at 22050 Hz: 1 s is byte 44100 of its audio.
    const std::string fromTarget = sampleAudio().substr(44100);
    for (const GstState state : {GST_STATE_PAUSED, GST_STATE_PLAYING}) {
        for (int i = 0; i < 10; ++i) {
            SCOPED_TRACE(std::string(gst_element_state_get_name(state)) + ", run " + std::to_string(i));
            const std::string description =
                "souphttpsrc location=" + http.uri("samples/tone.wav") + " ! wavpluginparse ! appsink name=out sync=false";
            GstElement *pipeline = gst_parse_launch(description.c_str(), nullptr);
            ASSERT_NE(pipeline, nullptr);
            gst_element_set_state(pipeline, state);
            EXPECT_TRUE(gst_element_seek_simple(
                pipeline, GST_FORMAT_TIME, static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE),
                GST_SECOND));
            if (state == GST_STATE_PAUSED) {
                gst_element_get_state(pipeline, nullptr, nullptr, 10 * GST_SECOND);
                gst_element_set_state(pipeline, GST_STATE_PLAYING);
            }
            std::string end;
            const Outcome r = playOut(pipeline, end);
            gst_element_set_state(pipeline, GST_STATE_NULL);
            gst_object_unref(pipeline);
            EXPECT_EQ(end, "EOS");
            ASSERT_FALSE(r.pts.empty());
            EXPECT_EQ(r.pts[0], GST_SECOND);
            EXPECT_TRUE(r.bytes == fromTarget) << r.bytes.size() << " bytes";
        }
    }
}

}  // namespace
