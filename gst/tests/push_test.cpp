// wavpluginparse when upstream pushes: pipes, pushfilesrc and HTTP play as
// a file does, playbin over HTTP, a header longer than the bound, seeks over
// HTTP land where they land in a file, and a source that cannot seek refuses
// seeks and plays on.
#include <string.h>

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "push_support.h"

namespace {

using namespace wavgst_test;

// The file played in pull mode is the reference, and the same bytes then come through a pipe,
// through pushfilesrc and, where the server runs, over HTTP. expectSameAsPull also checks that the
// pushed runs pulled no range, so a source that quietly fell back to pull mode fails.
TEST(GstPush, PipesPushfilesrcAndHttpPlayTheCorpusAsAFile) {
    HttpServer http;
    // No skip here, unlike the tests that need HTTP alone: the pipe and pushfilesrc comparisons
    // still run without a server.
    if (!http.missing().empty()) {
        printf("  %s: HTTP not compared\n", http.missing().c_str());
    }
    std::vector<std::string> files;
    for (const auto &e : std::filesystem::directory_iterator(kSource + "/tests/corpus/files")) {
        // Names are kept relative to the top of the source tree because each serves twice: behind
        // kSource as a local path, and in http.uri() as the path asked of the server.
        files.push_back(std::filesystem::relative(e.path(), kSource).string());
    }
    // directory_iterator gives entries in no set order; sorting makes runs go through the files
    // alike.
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
            // The block ends the Pipe's life before the next source starts: its destructor closes
            // the read end and joins the writer. The Pipe must outlive runPipeline, since fdsrc
            // only borrows the descriptor.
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
    // An empty corpus folder would leave one file and pass the loop, so this asks for at least 51
    // files, tone.wav among them. Files are counted, not sources, so the count is the same without
    // HTTP.
    EXPECT_GT(compared, 50u);
}

// A piece gathers many of upstream's buffers, or a part of one: each size
// of upstream buffer, at each grant, gives what the file gives.
TEST(GstPush, UpstreamBuffersOfAnySizeMakeTheSamePieces) {
    const std::string file = kSource + "/samples/tone.wav";
    for (const char *grant : {"16384", "65536"}) {
        // The reference is pulled anew at each grant, since the comparison covers timestamps and
        // durations as well as bytes.
        const Outcome pulled = runPipeline("filesrc location=\"" + file + "\" ! wavpluginparse name=parse grant=" +
                                           grant + " ! appsink name=out");
        // Two empty outcomes would compare equal. The size also makes the stream longer than the
        // larger grant and the largest blocksize below.
        ASSERT_GT(pulled.bytes.size(), 100000u);
        // None of these sizes divides either grant, so buffer ends and grant multiples drift
        // apart: 16384 is 2340 buffers of 7 bytes and 4 bytes over. 100000 exceeds both grants,
        // though blocksize is only an upper limit, and a read from a pipe may return less.
        for (const char *blocksize : {"7", "333", "4103", "100000"}) {
            SCOPED_TRACE(std::string("grant ") + grant + ", buffers of " + blocksize + " bytes");
            // A pipe can be read once, so each blocksize gets a fresh one.
            Pipe pipe(slurp(file));
            expectSameAsPull(runPipeline(pipe.source() + " blocksize=" + blocksize +
                                         " ! wavpluginparse name=parse grant=" + grant + " ! appsink name=out"),
                             pulled);
        }
    }
}

TEST(GstPush, PlaybinPlaysOverHttpThroughItWhenItsRankIsRaised) {
    HttpServer http;
    if (!http.missing().empty()) {
        GTEST_SKIP() << http.missing();
    }
    GstPluginFeature *f = GST_PLUGIN_FEATURE(gst_element_factory_find("wavpluginparse"));
    ASSERT_NE(f, nullptr);
    // playbin picks among elements that accept the same caps by rank, and wavparse has
    // GST_RANK_PRIMARY: one more puts this element first. The rank belongs to the registry of the
    // whole process, so it is lowered again below for the tests that follow.
    gst_plugin_feature_set_rank(f, GST_RANK_PRIMARY + 1);
    GstElement *playbin = gst_element_factory_make("playbin", nullptr);
    ASSERT_NE(playbin, nullptr);
    GstElement *sink = gst_element_factory_make("appsink", nullptr);
    // Fixing the sample format lets the output be compared byte for byte with the file's audio;
    // rate and channels are left open.
    GstCaps *caps = gst_caps_from_string("audio/x-raw,format=S16LE");
    g_object_set(sink, "caps", caps, "sync", FALSE, nullptr);
    gst_caps_unref(caps);
    // playbin takes over the sink, which is why it is not unreffed here and must not be used once
    // playbin is released.
    g_object_set(playbin, "uri", http.uri("samples/tone.wav").c_str(), "audio-sink", sink, nullptr);
    // The right bytes would not show which parser made them, as wavparse could give the same; this
    // flag does. It is set while the pipeline runs and read after the change to NULL.
    bool used = false;
    g_signal_connect(playbin, "deep-element-added",
                     G_CALLBACK(+[](GstBin *, GstBin *, GstElement *e, gpointer flag) {
                         GstElementFactory *ef = gst_element_get_factory(e);
                         // The factory's name is compared because an element's own name usually
                         // carries a number.
                         if (ef != nullptr && strcmp(GST_OBJECT_NAME(ef), "wavpluginparse") == 0) {
                             *static_cast<bool *>(flag) = true;
                         }
                     }),
                     &used);
    gst_element_set_state(playbin, GST_STATE_PLAYING);
    const std::string bytes = drainSink(sink, 10 * GST_SECOND);
    // Tells a stream that ended from one that merely stopped coming before the timeout.
    EXPECT_TRUE(gst_app_sink_is_eos(GST_APP_SINK(sink)));
    gst_element_set_state(playbin, GST_STATE_NULL);
    gst_object_unref(playbin);
    gst_plugin_feature_set_rank(f, GST_RANK_MARGINAL);
    gst_object_unref(f);
    EXPECT_TRUE(used);
    EXPECT_TRUE(bytes == sampleAudio()) << bytes.size() << " bytes";
}

// A header longer than the bound (a 1.5 MiB LIST between fmt and data): the
// bound lets the header go as the scan passes, but the fmt chunk the element
// reads again for its caps is still there.
TEST(GstPush, AHeaderLongerThanTheBoundPlaysFromAPipe) {
    std::string audio;
    // Each four-byte frame holds its own index, so a lost, repeated or shifted piece changes the
    // comparison. The audio is 80000 bytes.
    for (guint32 i = 0; i < 20000; ++i) {
        audio += le32(i);
    }
    // 4 + 1572864 bytes is an even size, so the chunk needs no pad byte before data.
    const std::string list = "INFO" + std::string(1536 * 1024, '\0');
    const std::string body = "WAVEfmt " + le32(16) + fmtFields(1, 2, 44100, 176400, 4, 16) + "LIST" +
                             le32(static_cast<guint32>(list.size())) + list + "data" +
                             le32(static_cast<guint32>(audio.size())) + audio;
    // The RIFF size counts from WAVE on, which body already includes: 44 + 1572868 + 80000 =
    // 1652912.
    const std::string file = writeTemp("long-header.wav", "RIFF" + le32(static_cast<guint32>(body.size())) + body);
    const Outcome pulled = runPipeline(pullPipeline(file));
    // Checked against the audio itself, or a header that fails in both modes would pass as equal.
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
    // A stop of GST_CLOCK_TIME_NONE plays to the end. At the sample's 44100 bytes a second, the
    // range from 1.5 s to 2.5 s covers bytes 66150 to 110250 of its audio.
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
        // Were the seek refused in both modes, both would play from the start and compare equal.
        ASSERT_TRUE(pulled.seekAccepted);
        EXPECT_TRUE(pushed.seekAccepted);
        expectSameAsPull(pushed, pulled);
        // expectSameAsPull does not look at the segment. The start is compared with pull mode's,
        // not with the time asked for, because a key-unit seek may move it.
        EXPECT_EQ(pushed.segment.start, pulled.segment.start);
    }
}

// A source that cannot seek in bytes: the seeking query says so, a TIME
// seek is refused with a warning, and the stream plays on to its end.
TEST(GstPush, WithoutByteSeeksTimeSeeksAreRefusedAndPlayingGoesOn) {
    HttpServer http({"--no-ranges"});
    // Declared outside the loop because its descriptor is named in sources and must stay open
    // until that pipeline has run.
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
        // Prerolling holds the stream at its first buffer, so the header has been read and the end
        // not yet played when the query and the seek arrive.
        gst_element_set_state(pipeline, GST_STATE_PAUSED);
        ASSERT_EQ(gst_element_get_state(pipeline, nullptr, nullptr, 10 * GST_SECOND), GST_STATE_CHANGE_SUCCESS);
        GstQuery *q = gst_query_new_seeking(GST_FORMAT_TIME);
        // Starts as TRUE so that an answer left unfilled fails the check.
        gboolean seekable = TRUE;
        EXPECT_TRUE(gst_element_query(pipeline, q));
        gst_query_parse_seeking(q, nullptr, &seekable, nullptr, nullptr);
        gst_query_unref(q);
        EXPECT_FALSE(seekable);
        // The refused seek carries FLUSH: had it flushed anything before being refused, bytes
        // would be gone from the whole-stream comparison below.
        EXPECT_FALSE(gst_element_seek_simple(pipeline, GST_FORMAT_TIME, GST_SEEK_FLAG_FLUSH, GST_SECOND));
        GstBus *bus = gst_element_get_bus(pipeline);
        // This pop discards the other messages it meets, which does no harm here: the end of the
        // stream is read from the sink, not from the bus.
        GstMessage *warning = gst_bus_timed_pop_filtered(bus, GST_SECOND, GST_MESSAGE_WARNING);
        ASSERT_NE(warning, nullptr);
        GError *e = nullptr;
        gst_message_parse_warning(warning, &e, nullptr);
        EXPECT_NE(std::string(e->message).find("cannot seek in bytes"), std::string::npos) << e->message;
        g_clear_error(&e);
        gst_message_unref(warning);
        gst_element_set_state(pipeline, GST_STATE_PLAYING);
        GstElement *sink = gst_bin_get_by_name(GST_BIN(pipeline), "out");
        const std::string bytes = drainSink(sink, 10 * GST_SECOND);
        EXPECT_TRUE(gst_app_sink_is_eos(GST_APP_SINK(sink)));
        EXPECT_TRUE(bytes == sampleAudio()) << bytes.size() << " bytes";
        gst_object_unref(sink);
        gst_object_unref(bus);
        gst_element_set_state(pipeline, GST_STATE_NULL);
        gst_object_unref(pipeline);
    }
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
    // next() returns null at the end of the stream but also after five seconds without a sample,
    // hence the check for EOS after the loop.
    while (GstSample *s = run.next()) {
        GstMapInfo map;
        gst_buffer_map(gst_sample_get_buffer(s), &map, GST_MAP_READ);
        first.append(reinterpret_cast<const char *>(map.data), map.size);
        gst_buffer_unmap(gst_sample_get_buffer(s), &map);
        gst_sample_unref(s);
    }
    ASSERT_TRUE(gst_app_sink_is_eos(GST_APP_SINK(run.sink)));
    EXPECT_TRUE(first == sampleAudio()) << first.size() << " bytes";
    // The flush also clears the sink's EOS, so next() can hand out samples again.
    ASSERT_TRUE(gst_element_seek_simple(run.pipeline, GST_FORMAT_TIME,
                                        static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE),
                                        2 * GST_SECOND));
    std::string again;
    GstClockTime pts = GST_CLOCK_TIME_NONE;
    while (GstSample *s = run.next()) {
        // Only the first buffer's time is kept. If no sample arrives, pts stays invalid and the
        // comparison with 2 s fails.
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
    // 44100 is the sample's bytes per second, so two seconds in is byte 88200 of the audio.
    EXPECT_TRUE(again == sampleAudio().substr(2 * 44100)) << again.size() << " bytes";
}

}  // namespace
