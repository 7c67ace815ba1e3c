// wavpluginparse when upstream pushes: pipes, pushfilesrc and HTTP play as
// a file does, seeks over HTTP land where they land in a file, a source
// that cannot seek refuses seeks and plays on, every way a pushed stream
// ends is prompt, and a large stream runs in bounded memory.
#include <signal.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <thread>

#include "support.h"

namespace {

using namespace wavgst_test;
using Clock = std::chrono::steady_clock;

// How soon a pushed stream must end, however it ends.
constexpr auto kPrompt = std::chrono::seconds(1);

bool writeAll(int fd, const char *data, size_t n) {
    while (n > 0) {
        const ssize_t w = write(fd, data, n);
        if (w <= 0) {
            return false;
        }
        data += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

// A pipe fed from a thread, as another process would feed it: `feed` writes
// into the pipe, which is closed when it returns. fdsrc reads the other end.
class Pipe {
public:
    explicit Pipe(std::function<void(int)> feed) {
        signal(SIGPIPE, SIG_IGN);
        EXPECT_EQ(pipe(fds_), 0);
        writer_ = std::thread([this, feed = std::move(feed)] {
            feed(fds_[1]);
            close(fds_[1]);
        });
    }
    explicit Pipe(const std::string &bytes)
        : Pipe([bytes](int fd) { writeAll(fd, bytes.data(), bytes.size()); }) {}
    ~Pipe() {
        close(fds_[0]);  // a writer still writing fails, and returns
        writer_.join();
    }
    Pipe(const Pipe &) = delete;
    Pipe &operator=(const Pipe &) = delete;

    std::string source() const { return "fdsrc fd=" + std::to_string(fds_[0]); }

private:
    int fds_[2] = {-1, -1};
    std::thread writer_;
};

// The range server under gst/tests/ serving the source tree on 127.0.0.1.
class HttpServer {
public:
    explicit HttpServer(std::vector<std::string> options = {}) {
        gchar *python = g_find_program_in_path("python3");
        if (python == nullptr) {
            why_ = "python3 is not installed: no HTTP server to test souphttpsrc against";
            return;
        }
        if (GstElementFactory *f = gst_element_factory_find("souphttpsrc")) {
            gst_object_unref(f);
        } else {
            why_ = "souphttpsrc is not installed (gstreamer1.0-plugins-good)";
            g_free(python);
            return;
        }
        std::vector<std::string> args = {python, kSource + "/gst/tests/range_server.py", kSource};
        g_free(python);
        args.insert(args.end(), options.begin(), options.end());
        std::vector<gchar *> argv;
        for (std::string &a : args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        gint out = -1;
        GError *error = nullptr;
        if (!g_spawn_async_with_pipes(nullptr, argv.data(), nullptr, G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr,
                                      &pid_, nullptr, &out, nullptr, &error)) {
            why_ = std::string("cannot start the HTTP server: ") + error->message;
            g_clear_error(&error);
            return;
        }
        FILE *f = fdopen(out, "r");
        char line[32] = {};
        if (f != nullptr && fgets(line, sizeof line, f) != nullptr) {
            port_ = atoi(line);
        }
        if (f != nullptr) {
            fclose(f);
        }
        if (port_ <= 0) {
            why_ = "the HTTP server printed no port";
        }
    }
    ~HttpServer() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
            g_spawn_close_pid(pid_);
        }
    }
    HttpServer(const HttpServer &) = delete;
    HttpServer &operator=(const HttpServer &) = delete;

    // Why the server cannot run here; empty when it runs.
    const std::string &missing() const { return why_; }
    // The URI of a file of the source tree, by its path from the top.
    std::string uri(const std::string &path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + "/" + path;
    }

private:
    GPid pid_ = 0;
    int port_ = 0;
    std::string why_;
};

std::string pullPipeline(const std::string &file) {
    return "filesrc location=\"" + file + "\" ! wavpluginparse name=parse ! appsink name=out";
}

// The same stream through the element whatever its source, in push mode
// (no range pulled) where the source cannot be pulled from.
void expectSameAsPull(const Outcome &pushed, const Outcome &pulled) {
    EXPECT_EQ(pushed.pulls, 0u) << "the element pulled from a source that pushes";
    EXPECT_EQ(pushed.eos, pulled.eos) << pushed.errorText;
    EXPECT_EQ(pushed.errorCode, pulled.errorCode) << pushed.errorText << " / " << pulled.errorText;
    EXPECT_TRUE(pushed.bytes == pulled.bytes) << pushed.bytes.size() << " bytes pushed, " << pulled.bytes.size()
                                              << " pulled";
    EXPECT_EQ(pushed.pts, pulled.pts);
    EXPECT_EQ(pushed.duration, pulled.duration);
}

TEST(GstPush, PipesPushfilesrcAndHttpPlayTheCorpusAsAFile) {
    HttpServer http;
    if (!http.missing().empty()) {
        printf("  %s: HTTP not compared\n", http.missing().c_str());
    }
    std::vector<std::string> files;
    for (const auto &e : std::filesystem::directory_iterator(kSource + "/tests/corpus/files")) {
        files.push_back(std::filesystem::relative(e.path(), kSource).string());
    }
    std::sort(files.begin(), files.end());
    files.push_back("samples/tone.wav");
    size_t compared = 0;
    for (const std::string &name : files) {
        SCOPED_TRACE(name);
        const std::string file = kSource + "/" + name;
        const Outcome pulled = runPipeline(pullPipeline(file));
        ++compared;
        {
            SCOPED_TRACE("fdsrc from a pipe");
            Pipe pipe(slurp(file));
            expectSameAsPull(runPipeline(pipe.source() + " ! wavpluginparse name=parse ! appsink name=out"), pulled);
        }
        {
            SCOPED_TRACE("pushfilesrc");
            expectSameAsPull(
                runPipeline("pushfilesrc location=\"" + file + "\" ! wavpluginparse name=parse ! appsink name=out"),
                pulled);
        }
        if (http.missing().empty()) {
            SCOPED_TRACE("souphttpsrc");
            expectSameAsPull(runPipeline("souphttpsrc location=" + http.uri(name) +
                                         " ! wavpluginparse name=parse ! appsink name=out"),
                             pulled);
        }
    }
    printf("  %zu files compared\n", compared);
    EXPECT_GT(compared, 50u);
}

TEST(GstPush, PlaybinPlaysOverHttpThroughItWhenItsRankIsRaised) {
    HttpServer http;
    if (!http.missing().empty()) {
        GTEST_SKIP() << http.missing();
    }
    GstPluginFeature *f = GST_PLUGIN_FEATURE(gst_element_factory_find("wavpluginparse"));
    ASSERT_NE(f, nullptr);
    gst_plugin_feature_set_rank(f, GST_RANK_PRIMARY + 1);
    GstElement *playbin = gst_element_factory_make("playbin", nullptr);
    ASSERT_NE(playbin, nullptr);
    GstElement *sink = gst_element_factory_make("appsink", nullptr);
    GstCaps *caps = gst_caps_from_string("audio/x-raw,format=S16LE");
    g_object_set(sink, "caps", caps, "sync", FALSE, nullptr);
    gst_caps_unref(caps);
    g_object_set(playbin, "uri", http.uri("samples/tone.wav").c_str(), "audio-sink", sink, nullptr);
    bool used = false;
    g_signal_connect(playbin, "deep-element-added",
                     G_CALLBACK(+[](GstBin *, GstBin *, GstElement *e, gpointer flag) {
                         GstElementFactory *ef = gst_element_get_factory(e);
                         if (ef != nullptr && strcmp(GST_OBJECT_NAME(ef), "wavpluginparse") == 0) {
                             *static_cast<bool *>(flag) = true;
                         }
                     }),
                     &used);
    gst_element_set_state(playbin, GST_STATE_PLAYING);
    std::string bytes;
    while (GstSample *sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), 10 * GST_SECOND)) {
        GstMapInfo map;
        gst_buffer_map(gst_sample_get_buffer(sample), &map, GST_MAP_READ);
        bytes.append(reinterpret_cast<const char *>(map.data), map.size);
        gst_buffer_unmap(gst_sample_get_buffer(sample), &map);
        gst_sample_unref(sample);
    }
    EXPECT_TRUE(gst_app_sink_is_eos(GST_APP_SINK(sink)));
    gst_element_set_state(playbin, GST_STATE_NULL);
    gst_object_unref(playbin);
    gst_plugin_feature_set_rank(f, GST_RANK_MARGINAL);
    gst_object_unref(f);
    EXPECT_TRUE(used);
    EXPECT_TRUE(bytes == sampleAudio()) << bytes.size() << " bytes";
}

std::string le32(guint32 v) {
    return std::string{static_cast<char>(v & 0xff), static_cast<char>(v >> 8 & 0xff),
                       static_cast<char>(v >> 16 & 0xff), static_cast<char>(v >> 24 & 0xff)};
}

// A header longer than the bound (a 1.5 MiB LIST between fmt and data): the
// bound lets the header go as the scan passes, but the fmt chunk the element
// reads again for its caps is still there.
TEST(GstPush, AHeaderLongerThanTheBoundPlaysFromAPipe) {
    std::string audio;
    for (guint32 i = 0; i < 20000; ++i) {
        audio += le32(i);
    }
    const std::string list = "INFO" + std::string(1536 * 1024, '\0');
    const std::string body = "WAVEfmt " + le32(16) + fmtFields(1, 2, 44100, 176400, 4, 16) + "LIST" +
                             le32(static_cast<guint32>(list.size())) + list + "data" +
                             le32(static_cast<guint32>(audio.size())) + audio;
    const std::string file = writeTemp("long-header.wav", "RIFF" + le32(static_cast<guint32>(body.size())) + body);
    const Outcome pulled = runPipeline(pullPipeline(file));
    ASSERT_TRUE(pulled.bytes == audio) << pulled.errorText;
    Pipe pipe(slurp(file));
    expectSameAsPull(runPipeline(pipe.source() + " ! wavpluginparse name=parse ! appsink name=out"), pulled);
}

// Seeks over HTTP: each a BYTES seek upstream (a range request), landing
// where the same seek lands in the file.
TEST(GstPush, SeeksOverHttpLandAsInAFile) {
    HttpServer http;
    if (!http.missing().empty()) {
        GTEST_SKIP() << http.missing();
    }
    const auto flush = GST_SEEK_FLAG_FLUSH;
    const auto accurate = static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE);
    const auto keyUnit =
        static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_KEY_UNIT | GST_SEEK_FLAG_SNAP_AFTER);
    struct Case {
        const char *file;
        GstSeekFlags flags;
        GstClockTime start, stop;
    };
    const Case cases[] = {
        {"samples/tone.wav", flush, 1500 * GST_MSECOND, GST_CLOCK_TIME_NONE},
        {"samples/tone.wav", accurate, 1500 * GST_MSECOND, 2500 * GST_MSECOND},
        {"samples/tone.wav", keyUnit, 1200 * GST_MSECOND, GST_CLOCK_TIME_NONE},
        {"samples/tone.wav", accurate, 0, 100 * GST_MSECOND},
        {"tests/corpus/files/sox-ms-adpcm-22k-stereo.wav", accurate, 700 * GST_MSECOND, GST_CLOCK_TIME_NONE},
        {"tests/corpus/files/sndfile-pcm16-list-after-data.wav", flush, 250 * GST_MSECOND, GST_CLOCK_TIME_NONE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.file) + " from " + std::to_string(c.start));
        Seek seek;
        seek.flags = c.flags;
        seek.start = c.start;
        seek.stop = c.stop;
        const Outcome pulled = runPipeline(pullPipeline(kSource + "/" + c.file), &seek);
        const Outcome pushed =
            runPipeline("souphttpsrc location=" + http.uri(c.file) + " ! wavpluginparse name=parse ! appsink name=out",
                        &seek);
        ASSERT_TRUE(pulled.seekAccepted);
        EXPECT_TRUE(pushed.seekAccepted);
        expectSameAsPull(pushed, pulled);
        EXPECT_EQ(pushed.segment.start, pulled.segment.start);
    }
}

// A source that cannot seek in bytes: the seeking query says so, a TIME
// seek is refused with a warning, and the stream plays on to its end.
TEST(GstPush, WithoutByteSeeksTimeSeeksAreRefusedAndPlayingGoesOn) {
    HttpServer http({"--no-ranges"});
    Pipe pipe(sampleBytes());
    std::vector<std::string> sources = {pipe.source()};
    if (http.missing().empty()) {
        sources.push_back("souphttpsrc location=" + http.uri("samples/tone.wav"));
    }
    for (const std::string &source : sources) {
        SCOPED_TRACE(source);
        GstElement *pipeline =
            gst_parse_launch((source + " ! wavpluginparse ! appsink name=out sync=false").c_str(), nullptr);
        ASSERT_NE(pipeline, nullptr);
        gst_element_set_state(pipeline, GST_STATE_PAUSED);
        ASSERT_EQ(gst_element_get_state(pipeline, nullptr, nullptr, 10 * GST_SECOND), GST_STATE_CHANGE_SUCCESS);
        GstQuery *q = gst_query_new_seeking(GST_FORMAT_TIME);
        gboolean seekable = TRUE;
        EXPECT_TRUE(gst_element_query(pipeline, q));
        gst_query_parse_seeking(q, nullptr, &seekable, nullptr, nullptr);
        gst_query_unref(q);
        EXPECT_FALSE(seekable);
        EXPECT_FALSE(gst_element_seek_simple(pipeline, GST_FORMAT_TIME, GST_SEEK_FLAG_FLUSH, GST_SECOND));
        GstBus *bus = gst_element_get_bus(pipeline);
        GstMessage *warning = gst_bus_timed_pop_filtered(bus, GST_SECOND, GST_MESSAGE_WARNING);
        ASSERT_NE(warning, nullptr);
        GError *e = nullptr;
        gst_message_parse_warning(warning, &e, nullptr);
        EXPECT_NE(std::string(e->message).find("cannot seek in bytes"), std::string::npos) << e->message;
        g_clear_error(&e);
        gst_message_unref(warning);
        gst_element_set_state(pipeline, GST_STATE_PLAYING);
        GstElement *sink = gst_bin_get_by_name(GST_BIN(pipeline), "out");
        std::string bytes;
        while (GstSample *sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), 10 * GST_SECOND)) {
            GstMapInfo map;
            gst_buffer_map(gst_sample_get_buffer(sample), &map, GST_MAP_READ);
            bytes.append(reinterpret_cast<const char *>(map.data), map.size);
            gst_buffer_unmap(gst_sample_get_buffer(sample), &map);
            gst_sample_unref(sample);
        }
        EXPECT_TRUE(gst_app_sink_is_eos(GST_APP_SINK(sink)));
        EXPECT_TRUE(bytes == sampleAudio()) << bytes.size() << " bytes";
        gst_object_unref(sink);
        gst_object_unref(bus);
        gst_element_set_state(pipeline, GST_STATE_NULL);
        gst_object_unref(pipeline);
    }
}

// A pipeline playing until it has handed out a first buffer, then stopped
// as its case says; each must end within kPrompt of being asked to.
struct Running {
    GstElement *pipeline = nullptr;
    GstElement *sink = nullptr;

    explicit Running(const std::string &description) {
        pipeline = gst_parse_launch(description.c_str(), nullptr);
        EXPECT_NE(pipeline, nullptr);
        if (pipeline == nullptr) {
            return;
        }
        sink = gst_bin_get_by_name(GST_BIN(pipeline), "out");
        gst_element_set_state(pipeline, GST_STATE_PLAYING);
    }
    ~Running() {
        if (pipeline != nullptr) {
            gst_element_set_state(pipeline, GST_STATE_NULL);
            gst_object_unref(sink);
            gst_object_unref(pipeline);
        }
    }
    Running(const Running &) = delete;
    Running &operator=(const Running &) = delete;

    GstSample *next(GstClockTime timeout = 5 * GST_SECOND) const {
        return gst_app_sink_try_pull_sample(GST_APP_SINK(sink), timeout);
    }
    // Stops the pipeline; false when it did not stop within kPrompt.
    bool stopsPromptly() {
        const auto start = Clock::now();
        const bool stopped = gst_element_set_state(pipeline, GST_STATE_NULL) == GST_STATE_CHANGE_SUCCESS;
        return stopped && Clock::now() - start < kPrompt;
    }
};

// The sample cut after `keep` bytes of its 100-byte header and audio.
std::string sampleCut(size_t keep) { return sampleBytes().substr(0, keep); }

TEST(GstPush, EOSInTheMiddleOfAReadEndsTheAudioThere) {
    // 10000 bytes of audio, then the pipe closes in the middle of a piece.
    Pipe pipe(sampleCut(100 + 10000));
    const Outcome r = runPipeline(pipe.source() + " ! wavpluginparse name=parse grant=16384 ! appsink name=out");
    EXPECT_TRUE(r.eos) << r.errorText;
    EXPECT_TRUE(r.bytes == sampleAudio().substr(0, 10000)) << r.bytes.size() << " bytes";
}

TEST(GstPush, StoppingWhileTheTaskWaitsForBytesIsPrompt) {
    // The first 20000 bytes, then a source that sends nothing more.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    Pipe pipe([released](int fd) {
        const std::string head = sampleCut(20000);
        writeAll(fd, head.data(), head.size());
        released.wait();
    });
    struct Release {
        std::promise<void> &p;
        ~Release() { p.set_value(); }
    } releaseAtTheEnd{release};
    Running run(pipe.source() + " ! wavpluginparse grant=16384 ! appsink name=out sync=false");
    GstSample *first = run.next();
    ASSERT_NE(first, nullptr);
    gst_sample_unref(first);
    EXPECT_TRUE(run.stopsPromptly());
}

TEST(GstPush, StoppingWhileUpstreamWaitsForRoomIsPrompt) {
    // Downstream takes nothing: the task blocks in its push, the chain at
    // the bound, upstream in the chain.
    const std::string big = indexedWav(44100, 4 * 1024 * 1024);
    Pipe pipe(big);
    Running run(pipe.source() + " ! wavpluginparse ! appsink name=out sync=false max-buffers=1");
    GstSample *first = run.next();
    ASSERT_NE(first, nullptr);
    gst_sample_unref(first);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // upstream reaches the bound
    EXPECT_TRUE(run.stopsPromptly());
}

TEST(GstPush, AFlushingSeekWhileTheTaskWaitsForBytesIsPrompt) {
    // Every answer of the server stalls after 60000 bytes, the connection open.
    HttpServer http({"--stall-after", "60000"});
    if (!http.missing().empty()) {
        GTEST_SKIP() << http.missing();
    }
    Running run("souphttpsrc location=" + http.uri("samples/tone.wav") +
                " ! wavpluginparse grant=16384 ! appsink name=out sync=false");
    GstSample *first = run.next();
    ASSERT_NE(first, nullptr);
    gst_sample_unref(first);
    while (GstSample *s = run.next(200 * GST_MSECOND)) {  // until the task waits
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

// At the end the chain function answers EOS and souphttpsrc stops; a seek
// then asks it for a range again, and the stream plays from there.
TEST(GstPush, ASeekAfterTheEndOverHttpPlaysAgain) {
    HttpServer http;
    if (!http.missing().empty()) {
        GTEST_SKIP() << http.missing();
    }
    Running run("souphttpsrc location=" + http.uri("samples/tone.wav") +
                " ! wavpluginparse ! appsink name=out sync=false");
    std::string first;
    while (GstSample *s = run.next()) {
        GstMapInfo map;
        gst_buffer_map(gst_sample_get_buffer(s), &map, GST_MAP_READ);
        first.append(reinterpret_cast<const char *>(map.data), map.size);
        gst_buffer_unmap(gst_sample_get_buffer(s), &map);
        gst_sample_unref(s);
    }
    ASSERT_TRUE(gst_app_sink_is_eos(GST_APP_SINK(run.sink)));
    EXPECT_TRUE(first == sampleAudio()) << first.size() << " bytes";
    ASSERT_TRUE(gst_element_seek_simple(run.pipeline, GST_FORMAT_TIME,
                                        static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE),
                                        2 * GST_SECOND));
    std::string again;
    GstClockTime pts = GST_CLOCK_TIME_NONE;
    while (GstSample *s = run.next()) {
        if (!GST_CLOCK_TIME_IS_VALID(pts)) {
            pts = GST_BUFFER_PTS(gst_sample_get_buffer(s));
        }
        GstMapInfo map;
        gst_buffer_map(gst_sample_get_buffer(s), &map, GST_MAP_READ);
        again.append(reinterpret_cast<const char *>(map.data), map.size);
        gst_buffer_unmap(gst_sample_get_buffer(s), &map);
        gst_sample_unref(s);
    }
    EXPECT_EQ(pts, 2 * GST_SECOND);
    EXPECT_TRUE(again == sampleAudio().substr(2 * 44100)) << again.size() << " bytes";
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

// A stream of 1 GiB of audio through a pipe, faster than downstream takes
// it: the element holds its bound, so the process's peak memory grows by
// far less than the stream.
TEST(GstPush, AGibibyteThroughAPipeRunsInBoundedMemory) {
    constexpr guint32 kAudio = 1u << 30;
    Pipe pipe([](int fd) {
        std::string head = wavFile(fmtFields(1, 2, 48000, 192000, 4, 16), "", kAudio);
        if (!writeAll(fd, head.data(), head.size())) {
            return;
        }
        std::string block(1 << 20, '\0');
        for (size_t i = 0; i < block.size(); ++i) {
            block[i] = static_cast<char>(i * 7);
        }
        for (guint32 done = 0; done < kAudio; done += static_cast<guint32>(block.size())) {
            if (!writeAll(fd, block.data(), block.size())) {
                return;
            }
        }
    });
    // The peak from here on: Linux resets it on a write of 5 to clear_refs.
    std::ofstream("/proc/self/clear_refs") << "5";
    const guint64 before = peakRssKiB();
    GstElement *pipeline =
        gst_parse_launch((pipe.source() + " blocksize=65536 ! wavpluginparse ! identity sleep-time=50 name=slow ! "
                                          "fakesink name=out sync=false")
                             .c_str(),
                         nullptr);
    ASSERT_NE(pipeline, nullptr);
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
    GstBus *bus = gst_element_get_bus(pipeline);
    GstMessage *m = gst_bus_timed_pop_filtered(bus, 300 * GST_SECOND,
                                               static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(GST_MESSAGE_TYPE(m), GST_MESSAGE_EOS);
    gst_message_unref(m);
    gst_object_unref(bus);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    EXPECT_EQ(bytes.load(), guint64(kAudio));
    const guint64 grew = peakRssKiB() - before;
    printf("  peak memory grew by %llu KiB for %u MiB of audio\n", static_cast<unsigned long long>(grew),
           kAudio >> 20);
    // The bound (1 MiB), a few pieces and upstream's buffers in flight, and
    // the pipeline's own start; a queue without bound would hold hundreds
    // of MiB here.
    EXPECT_LT(grew, 48u * 1024);
}

}  // namespace
