// wavpluginparse when upstream pushes: every way a pushed stream ends (EOS
// in the middle of a read, a stop while the element waits for bytes or
// downstream holds upstream back, a flushing seek while waiting, an upstream error, a
// server closing mid-stream) is prompt, and a large stream runs in bounded
// memory.
#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

#include "push_support.h"

namespace {

using namespace wavgst_test;

// The sample cut after `keep` bytes of its 100-byte header and audio.
std::string sampleCut(size_t keep) { return sampleBytes().substr(0, keep); }

TEST(GstPush, EOSInTheMiddleOfAReadEndsTheAudioThere) {
    // 10000 bytes of audio, then the pipe closes in the middle of a piece.
    Pipe pipe(sampleCut(100 + 10000));
    const Outcome r = runPipeline(pipe.source() + " ! wavpluginparse name=parse grant=16384 ! appsink name=out");
    EXPECT_TRUE(r.eos) << r.errorText;
    EXPECT_TRUE(r.bytes == sampleAudio().substr(0, 10000)) << r.bytes.size() << " bytes";
}

TEST(GstPush, StoppingWhileTheElementWaitsForBytesIsPrompt) {
    // The first bytes, then a source that sends nothing more, upstream's
    // thread waiting in its own read. The element waits in the header (in
    // the fmt chunk, in the data chunk's size): stopping fails every read
    // from then on, and the plug-in's creation, which reads on past a field
    // read that fails, runs to its end on its own stack and frees what it
    // holds. Or it holds part of a piece, within the stream's first 64 KiB
    // or past it.
    for (const size_t cut : {30, 98, 20000, 100000}) {
        SCOPED_TRACE(cut);
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        Pipe pipe([released, cut](int fd) {
            const std::string head = sampleCut(cut);
            writeAll(fd, head.data(), head.size());
            released.wait();
        });
        struct Release {
            std::promise<void> &p;
            ~Release() { p.set_value(); }
        } releaseAtTheEnd{release};
        Running run(pipe.source() + " ! wavpluginparse grant=16384 ! appsink name=out sync=false");
        if (cut < 100) {
            EXPECT_EQ(run.next(300 * GST_MSECOND), nullptr);
        } else {
            GstSample *first = run.next();
            ASSERT_NE(first, nullptr);
            gst_sample_unref(first);
            while (GstSample *s = run.next(200 * GST_MSECOND)) {  // until the element waits
                gst_sample_unref(s);
            }
        }
        EXPECT_TRUE(run.stopsPromptly());
    }
}

TEST(GstPush, StoppingWhileDownstreamHoldsUpstreamBackIsPrompt) {
    // Downstream takes nothing: the chain function blocks in its push of a
    // piece, upstream's thread with it.
    const std::string big = indexedWav(44100, 4 * 1024 * 1024);
    Pipe pipe(big);
    Running run(pipe.source() + " ! wavpluginparse ! appsink name=out sync=false max-buffers=1");
    GstSample *first = run.next();
    ASSERT_NE(first, nullptr);
    gst_sample_unref(first);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // upstream's thread blocks downstream
    EXPECT_TRUE(run.stopsPromptly());
}

TEST(GstPush, AFlushingSeekWhileTheElementWaitsForBytesIsPrompt) {
    for (const char *stall : {"60000", "100000"}) {
        SCOPED_TRACE(stall);
        // Every answer of the server stalls after so many bytes, the connection
        // open: the element holds part of a piece, within the stream's first
        // 64 KiB or past it, and souphttpsrc waits for more.
        HttpServer http({"--stall-after", stall});
        if (!http.missing().empty()) {
            GTEST_SKIP() << http.missing();
        }
        Running run("souphttpsrc location=" + http.uri("samples/tone.wav") +
                    " ! wavpluginparse grant=16384 ! appsink name=out sync=false");
        GstSample *first = run.next();
        ASSERT_NE(first, nullptr);
        gst_sample_unref(first);
        while (GstSample *s = run.next(200 * GST_MSECOND)) {  // until the element waits
            gst_sample_unref(s);
        }
        const auto start = Clock::now();
        ASSERT_TRUE(gst_element_seek_simple(run.pipeline, GST_FORMAT_TIME,
                                            static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE),
                                            GST_SECOND));
        EXPECT_LT(Clock::now() - start, kPrompt);
        // The range asked from the second on arrives, up to the stall.
        GstSample *after = run.next();
        ASSERT_NE(after, nullptr);
        EXPECT_EQ(GST_BUFFER_PTS(gst_sample_get_buffer(after)), GST_SECOND);
        GstMapInfo map;
        gst_buffer_map(gst_sample_get_buffer(after), &map, GST_MAP_READ);
        EXPECT_TRUE(std::string(reinterpret_cast<const char *>(map.data), map.size) ==
                    sampleAudio().substr(44100, map.size));
        gst_buffer_unmap(gst_sample_get_buffer(after), &map);
        gst_sample_unref(after);
        EXPECT_TRUE(run.stopsPromptly());
    }
}

// appsrc hands its whole stream at once, its EOS queued right behind: a
// flushing seek once the pipeline plays meets upstream's EOS of the old place
// on its way, and the sink prerolling again, holding up whatever reaches it.
// That EOS must not be played while upstream is asked to seek, nor the
// element wait for its lock while the new stream prerolls: either leaves
// the seek waiting for ever.
struct WholeStream {
    std::string bytes;
    size_t offset = 0;
    std::mutex lock;
};

void pushTheRest(GstAppSrc *src, guint, gpointer data) {
    WholeStream &w = *static_cast<WholeStream *>(data);
    std::lock_guard<std::mutex> hold(w.lock);
    if (w.offset < w.bytes.size()) {
        gst_app_src_push_buffer(src, gst_buffer_new_memdup(w.bytes.data() + w.offset, w.bytes.size() - w.offset));
        w.offset = w.bytes.size();
    }
    gst_app_src_end_of_stream(src);
}

gboolean seekTheStream(GstAppSrc *, guint64 offset, gpointer data) {
    WholeStream &w = *static_cast<WholeStream *>(data);
    std::lock_guard<std::mutex> hold(w.lock);
    w.offset = static_cast<size_t>(offset);
    return TRUE;
}

TEST(GstPush, FlushingSeeksAsUpstreamEndsArePrompt) {
    for (const guint32 frames : {0u, 800u}) {
        SCOPED_TRACE(frames);
        for (int i = 0; i < 60; ++i) {
            WholeStream w;
            w.bytes = indexedWav(8000, frames);
            GstElement *pipeline = gst_parse_launch(
                "appsrc name=src stream-type=seekable format=bytes caps=audio/x-wav ! wavpluginparse ! fakesink",
                nullptr);
            ASSERT_NE(pipeline, nullptr);
            GstElement *src = gst_bin_get_by_name(GST_BIN(pipeline), "src");
            gst_app_src_set_size(GST_APP_SRC(src), static_cast<gint64>(w.bytes.size()));
            GstAppSrcCallbacks callbacks = {};
            callbacks.need_data = pushTheRest;
            callbacks.seek_data = seekTheStream;
            gst_app_src_set_callbacks(GST_APP_SRC(src), &callbacks, &w, nullptr);
            gst_object_unref(src);
            gst_element_set_state(pipeline, GST_STATE_PLAYING);
            gst_element_get_state(pipeline, nullptr, nullptr, 10 * GST_SECOND);
            std::promise<void> sought;
            std::future<void> done = sought.get_future();
            std::thread([pipeline, &sought] {
                gst_element_seek(pipeline, 2.0, GST_FORMAT_BYTES,
                                 static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_KEY_UNIT), GST_SEEK_TYPE_SET,
                                 0, GST_SEEK_TYPE_SET, 1);
                sought.set_value();
            }).detach();
            if (done.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
                ADD_FAILURE() << "the seek waits for ever";
                abort();  // its thread holds the pipeline: nothing can be torn down
            }
            gst_element_set_state(pipeline, GST_STATE_NULL);
            gst_object_unref(pipeline);
        }
    }
}

// Upstream fails mid-stream: its error reaches the bus, what arrived before
// it is played, and nothing waits on.
TEST(GstPush, AnUpstreamErrorMidStreamEndsIt) {
    const auto start = Clock::now();
    const Outcome r = runPipeline("pushfilesrc location=\"" + kSample + "\" ! identity error-after=8 ! "
                                  "wavpluginparse name=parse grant=16384 ! appsink name=out");
    EXPECT_LT(Clock::now() - start, kPrompt);
    EXPECT_EQ(r.errorDomain, GST_CORE_ERROR) << r.errorText;
    EXPECT_NE(r.errorText.find("identity"), std::string::npos) << r.errorText;
    EXPECT_TRUE(sampleAudio().compare(0, r.bytes.size(), r.bytes) == 0) << "not what the file holds";
}

TEST(GstPush, AServerThatClosesMidStreamEndsTheStreamCleanly) {
    HttpServer http({"--close-after", "50000"});
    if (!http.missing().empty()) {
        GTEST_SKIP() << http.missing();
    }
    for (const char *retries : {"0", "3"}) {
        SCOPED_TRACE(std::string("retries=") + retries);
        const auto start = Clock::now();
        const Outcome r = runPipeline("souphttpsrc retries=" + std::string(retries) + " location=" +
                                      http.uri("samples/tone.wav") + " ! wavpluginparse name=parse ! appsink name=out");
        EXPECT_LT(Clock::now() - start, 10 * kPrompt);
        // Either souphttpsrc resumed with a range request and the stream is
        // whole, or the stream ends with what arrived, and an error from
        // upstream where upstream reports one.
        EXPECT_TRUE(r.eos || r.errorDomain != 0);
        EXPECT_TRUE(sampleAudio().compare(0, r.bytes.size(), r.bytes) == 0) << "not what the file holds";
        if (r.eos && r.errorDomain == 0) {
            EXPECT_GE(r.bytes.size(), 50000u - 100);
        }
    }
}

guint64 peakRssKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) {
            return std::stoull(line.substr(6));
        }
    }
    return 0;
}

// Plays `description` to EOS; the bytes its sink "out" received and how far
// the process's peak memory grew meanwhile.
struct Played {
    guint64 bytes = 0;
    guint64 grewKiB = 0;
};

Played playMeasured(const std::string &description) {
    // The peak from here on: Linux resets it on a write of 5 to clear_refs.
    std::ofstream("/proc/self/clear_refs") << "5";
    const guint64 before = peakRssKiB();
    GstElement *pipeline = gst_parse_launch(description.c_str(), nullptr);
    EXPECT_NE(pipeline, nullptr);
    if (pipeline == nullptr) {
        return {};
    }
    std::atomic<guint64> bytes{0};
    GstElement *sink = gst_bin_get_by_name(GST_BIN(pipeline), "out");
    GstPad *pad = gst_element_get_static_pad(sink, "sink");
    gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER,
                      [](GstPad *, GstPadProbeInfo *info, gpointer data) {
                          *static_cast<std::atomic<guint64> *>(data) += gst_buffer_get_size(GST_PAD_PROBE_INFO_BUFFER(info));
                          return GST_PAD_PROBE_OK;
                      },
                      &bytes, nullptr);
    gst_object_unref(pad);
    gst_object_unref(sink);
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    EXPECT_EQ(endOfUnlessStalled(pipeline, [&bytes] { return bytes.load(); }), GST_MESSAGE_EOS);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    return Played{bytes.load(), peakRssKiB() - before};
}

// A WAV stream of `audio` bytes written into a pipe in 1 MiB blocks.
std::unique_ptr<Pipe> wavIntoPipe(guint32 audio) {
    return std::make_unique<Pipe>([audio](int fd) {
        std::string head = wavFile(fmtFields(1, 2, 48000, 192000, 4, 16), "", audio);
        if (!writeAll(fd, head.data(), head.size())) {
            return;
        }
        std::string block(1 << 20, '\0');
        for (size_t i = 0; i < block.size(); ++i) {
            block[i] = static_cast<char>(i * 7);
        }
        for (guint32 done = 0; done < audio; done += static_cast<guint32>(block.size())) {
            if (!writeAll(fd, block.data(), std::min<size_t>(block.size(), audio - done))) {
                return;
            }
        }
    });
}

// Streams through a pipe faster than downstream takes them: the element
// holds its bound, so the process's peak memory grows by far less than the
// stream. 1 GiB in 64 KiB buffers: the bound (1 MiB), a few pieces and
// upstream's buffers in flight, and the pipeline's own start, where a queue
// without bound would hold hundreds of MiB. 4 MiB in buffers of 16 bytes:
// the bound held in a few large buffers, not in a GstBuffer for every 16
// bytes (65 536 of them for 1 MiB, some 20 MiB of bookkeeping).
TEST(GstPush, AStreamThroughAPipeRunsInBoundedMemory) {
    const struct {
        guint32 audio;
        const char *blocksize;
        const char *sleepUs;  // downstream's, per buffer
        guint64 boundKiB;
    } cases[] = {{1u << 30, "65536", "50", 48 * 1024}, {4u << 20, "16", "20000", 16 * 1024}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string("buffers of ") + c.blocksize);
        const std::unique_ptr<Pipe> pipe = wavIntoPipe(c.audio);
        const Played played = playMeasured(pipe->source() + " blocksize=" + c.blocksize +
                                           " ! wavpluginparse ! identity sleep-time=" + c.sleepUs +
                                           " ! fakesink name=out sync=false");
        EXPECT_EQ(played.bytes, guint64(c.audio));
        printf("  buffers of %s bytes: peak memory grew by %llu KiB for %u KiB of audio\n", c.blocksize,
               static_cast<unsigned long long>(played.grewKiB), c.audio >> 10);
        EXPECT_LT(played.grewKiB, c.boundKiB);
    }
}

}  // namespace
