// wavpluginparse's stream: timestamps, upstream pulls, truncated files and
// every error reported on the bus.
#include <algorithm>
#include <fstream>

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gtest/gtest.h>

#include "support.h"

namespace {

using namespace wavgst_test;

TEST(Gst, TimestampsAreContiguousAndEndAtTheDuration) {
    const Outcome r = runPipeline("filesrc location=\"" + kSample + "\" ! wavpluginparse grant=16384 ! appsink name=out");
    ASSERT_TRUE(r.eos) << r.errorText;
    EXPECT_TRUE(r.bytes == sampleAudio());
    ASSERT_FALSE(r.pts.empty());
    EXPECT_EQ(r.pts[0], 0u);
    for (size_t i = 1; i < r.pts.size(); ++i) {
        EXPECT_EQ(r.pts[i], r.pts[i - 1] + r.duration[i - 1]) << "buffer " << i;
    }
    EXPECT_EQ(r.pts.back() + r.duration.back(), 3 * GST_SECOND);
    EXPECT_EQ(r.durationQuery, gint64(3 * GST_SECOND));
    EXPECT_TRUE(r.discont[0]);
    EXPECT_EQ(std::count(r.discont.begin(), r.discont.end(), true), 1) << "DISCONT after the first buffer";
    EXPECT_EQ(r.offset.back(), 66150 - r.sizes.back() / 2) << "BUFFER_OFFSET is not the sample";
    EXPECT_EQ(r.codec, "Uncompressed 16-bit PCM audio");  // GStreamer's name, as wavparse gives it
    EXPECT_EQ(r.container, "WAV");
    EXPECT_EQ(r.bitrate, 352800u);
}

// A header behind a 1 MiB LIST chunk costs a handful of upstream pulls: the
// scan's windows come from the read-ahead block.
TEST(Gst, AHeaderCostsAFewPulls) {
    std::string wav = slurp(kSample);
    const uint32_t list = 1 << 20;
    std::string chunk = "LIST" + std::string(reinterpret_cast<const char *>(&list), 4) + "INFO";
    for (uint32_t i = 0; i < list - 4; ++i) {
        chunk += static_cast<char>('a' + i % 26);
    }
    wav.insert(36, chunk);
    const uint32_t riff = static_cast<uint32_t>(wav.size() - 8);
    wav.replace(4, 4, reinterpret_cast<const char *>(&riff), 4);
    const std::string file = tempPath("list.wav");
    std::ofstream(file, std::ios::binary) << wav;
    const Outcome r = runPipeline("filesrc location=\"" + file + "\" ! wavpluginparse name=parse grant=1048576 ! "
                              "appsink name=out");
    ASSERT_TRUE(r.eos) << r.errorText;
    EXPECT_TRUE(r.bytes == sampleAudio());
    // The header, then one pull per piece (the audio is one piece) and one at the end.
    EXPECT_LE(r.pulls, 20u + 2u) << r.pulls;
    printf("  %llu upstream pulls for a header behind 1 MiB of LIST and one piece\n",
           static_cast<unsigned long long>(r.pulls));
}

TEST(Gst, ErrorsReachTheBus) {
    const std::string text = tempPath("notes.txt");
    std::ofstream(text) << "just some text, no RIFF here\n";
    const Outcome refused = runPipeline("filesrc location=\"" + text + "\" ! wavpluginparse ! fakesink");
    EXPECT_EQ(refused.errorDomain, GST_STREAM_ERROR);
    EXPECT_EQ(refused.errorCode, GST_STREAM_ERROR_WRONG_TYPE);
    EXPECT_NE(refused.errorText.find("WAV_END_OF_TRACK"), std::string::npos) << refused.errorText;

    const Outcome unloadable =
        runPipeline("filesrc location=\"" + kSample + "\" ! wavpluginparse plugin-path=/nonexistent/p.so ! fakesink");
    EXPECT_EQ(unloadable.errorDomain, GST_RESOURCE_ERROR);
    EXPECT_NE(unloadable.errorText.find("/nonexistent/p.so"), std::string::npos) << unloadable.errorText;
    EXPECT_NE(unloadable.errorText.find("No such file"), std::string::npos) << unloadable.errorText;
}

// Upstream fails a pull in the middle of the audio: a RESOURCE READ error.
TEST(Gst, ReadErrorMidStream) {
    const Outcome r = runPipeline("failingsrc ! wavpluginparse grant=16384 ! fakesink");
    EXPECT_FALSE(r.eos);
    EXPECT_EQ(r.errorDomain, GST_RESOURCE_ERROR);
    EXPECT_EQ(r.errorCode, GST_RESOURCE_ERROR_READ) << r.errorText;
}

// A stream that ends inside its data chunk, cut on disk or ending early
// upstream while its size says more: EOS after the whole frames there are,
// the last buffer lasting what it holds, never to the nominal end.
TEST(Gst, ACutStreamEndsWithItsAudio) {
    const std::string cut = writeTemp("cut.wav", slurp(kSample).substr(0, 100 + 50001));
    const struct {
        const char *name;
        std::string pipeline;
        size_t bytes;
    } cases[] = {
        {"cut on disk", "filesrc location=\"" + cut + "\" ! wavpluginparse", 50000},
        {"ending early upstream", "failingsrc ends=true ! wavpluginparse grant=16384", 49900},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome r = runPipeline(c.pipeline + " ! appsink name=out");
        EXPECT_TRUE(r.eos) << r.errorText;
        EXPECT_EQ(r.errorDomain, 0u);
        EXPECT_TRUE(r.bytes == sampleAudio().substr(0, c.bytes)) << r.bytes.size();
        ASSERT_FALSE(r.pts.empty());
        EXPECT_EQ(r.pts.back() + r.duration.back(), gst_util_uint64_scale(c.bytes / 2, GST_SECOND, 22050));
    }
}

// A data chunk whose size says 1 000 bytes, followed by 256 000: with
// ignore-length the audio runs to the end of the stream, pulled or pushed,
// as wavparse's does (wavparse 1.22 hands out 255 960 bytes from the size
// field on, 4 bytes early and so off by a part of a frame; the element
// gives the data exactly); without it, the 1 000 bytes.
TEST(Gst, IgnoreLengthTakesTheAudioToTheEndOfTheStream) {
    const std::string whole = indexedWav(44100, 64000);
    const std::string audio = whole.substr(44);
    const std::string file = writeTemp("short-size.wav", whole.substr(0, 40) + le32(1000) + audio);
    const struct {
        const char *source, *parser;
        bool ignore;
        size_t bytes;
    } cases[] = {
        {"filesrc", "wavparse", true, audio.size()},
        {"filesrc", "wavpluginparse", true, audio.size()},
        {"pushfilesrc", "wavpluginparse", true, audio.size()},
        {"filesrc", "wavparse", false, 1000},
        {"filesrc", "wavpluginparse", false, 1000},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.source) + " ! " + c.parser + (c.ignore ? " ignore-length" : ""));
        const Outcome r = runPipeline(std::string(c.source) + " location=\"" + file + "\" ! " + c.parser +
                                      (c.ignore ? " ignore-length=true" : "") + " ! appsink name=out");
        EXPECT_TRUE(r.eos) << r.errorText;
        const bool ours = std::string(c.parser) == "wavpluginparse";
        if (ours || !c.ignore) {
            EXPECT_TRUE(r.bytes == audio.substr(0, c.bytes)) << r.bytes.size() << " bytes";
        } else {
            EXPECT_GE(r.bytes.size() + 40, c.bytes) << "wavparse stops before the end";
        }
        if (ours) {
            EXPECT_EQ(r.durationQuery, gint64(gst_util_uint64_scale(c.bytes / 4, GST_SECOND, 44100)));
        }
    }
}

// Data that ends inside a frame: whole frames only, so audioconvert takes
// every buffer, and EOS. ADPCM likewise in whole blocks, timed by its
// samples per block.
TEST(Gst, APartialFrameAtTheEndIsDropped) {
    for (const guint32 tail : {1u, 2u, 3u}) {
        SCOPED_TRACE(tail);
        const std::string file = writeTemp("partial.wav", indexedWav(44100, 7500, tail));
        const Outcome r = runPipeline("filesrc location=\"" + file +
                                      "\" ! wavpluginparse ! audioconvert ! audio/x-raw,format=S32LE ! "
                                      "appsink name=out");
        EXPECT_TRUE(r.eos) << r.errorText;
        EXPECT_EQ(r.errorDomain, 0u) << r.errorText;
        EXPECT_EQ(r.bytes.size(), 7500u * 8);
    }
    // IMA ADPCM, mono at 22050 Hz: blocks of 512 bytes, 1017 samples each;
    // 40 blocks and 100 bytes of one more.
    std::string fmt = fmtFields(17, 1, 22050, 11100, 512, 4);
    fmt += std::string("\x02\x00\xf9\x03", 4);
    const std::string audio(40 * 512 + 100, '\x11');
    const std::string file = writeTemp("ima.wav", wavFile(fmt, audio, static_cast<guint32>(audio.size())));
    const Outcome r =
        runPipeline("filesrc location=\"" + file + "\" ! wavpluginparse grant=16384 ! appsink name=out");
    EXPECT_TRUE(r.eos) << r.errorText;
    EXPECT_EQ(r.bytes.size(), 40u * 512);
    // Buffers of 5 blocks at most (230 ms: no more than 250 ms).
    ASSERT_GE(r.sizes.size(), 8u);
    for (const gsize size : r.sizes) {
        EXPECT_EQ(size % 512, 0u);
        EXPECT_LE(size, 5u * 512);
    }
    EXPECT_EQ(r.sizes[0], 5u * 512);
    EXPECT_EQ(r.pts[1], gst_util_uint64_scale(5 * 1017, GST_SECOND, 22050));
    EXPECT_EQ(r.pts.back() + r.duration.back(), gst_util_uint64_scale(40 * 1017, GST_SECOND, 22050));
    EXPECT_EQ(r.offset[1], 5u * 1017) << "ADPCM offsets count samples";
    EXPECT_EQ(r.durationQuery, gint64(gst_util_uint64_scale(40 * 1017, GST_SECOND, 22050)));
}

// Duration in bytes and the conversions between time, bytes and samples,
// asked of the element once it has prerolled; and the pieces of a huge
// grant sized to the audio there is.
TEST(Gst, QueriesConvertTimeBytesAndSamples) {
    GstElement *pipeline = gst_parse_launch(("filesrc location=\"" + kSample +
                                             "\" ! wavpluginparse name=parse grant=1073741824 ! fakesink")
                                                .c_str(),
                                            nullptr);
    ASSERT_NE(pipeline, nullptr);
    gst_element_set_state(pipeline, GST_STATE_PAUSED);
    ASSERT_EQ(gst_element_get_state(pipeline, nullptr, nullptr, 10 * GST_SECOND), GST_STATE_CHANGE_SUCCESS);
    GstElement *parse = gst_bin_get_by_name(GST_BIN(pipeline), "parse");
    GstPad *src = gst_element_get_static_pad(parse, "src");
    gint64 bytes = -1, samples = -1;
    EXPECT_TRUE(gst_pad_query_duration(src, GST_FORMAT_BYTES, &bytes));
    EXPECT_EQ(bytes, 132300);
    EXPECT_TRUE(gst_pad_query_duration(src, GST_FORMAT_DEFAULT, &samples));
    EXPECT_EQ(samples, 66150);
    const struct {
        GstFormat from;
        gint64 value;
        GstFormat to;
        gint64 expected;
    } cases[] = {
        {GST_FORMAT_TIME, GST_SECOND, GST_FORMAT_BYTES, 44100},
        {GST_FORMAT_TIME, GST_SECOND, GST_FORMAT_DEFAULT, 22050},
        {GST_FORMAT_TIME, 1500 * GST_MSECOND + 1, GST_FORMAT_BYTES, 66150},
        {GST_FORMAT_BYTES, 44100, GST_FORMAT_TIME, GST_SECOND},
        {GST_FORMAT_BYTES, 44101, GST_FORMAT_DEFAULT, 22050},
        {GST_FORMAT_DEFAULT, 33075, GST_FORMAT_TIME, 1500 * GST_MSECOND},
        {GST_FORMAT_DEFAULT, 22050, GST_FORMAT_BYTES, 44100},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(gst_format_get_name(c.from)) + " to " + gst_format_get_name(c.to));
        gint64 out = -1;
        EXPECT_TRUE(gst_pad_query_convert(src, c.from, c.value, c.to, &out));
        EXPECT_EQ(out, c.expected);
    }
    gst_object_unref(src);
    gst_object_unref(parse);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);

    const Outcome r = runPipeline("filesrc location=\"" + kSample +
                                  "\" ! wavpluginparse grant=1073741824 ! appsink name=out");
    ASSERT_TRUE(r.eos) << r.errorText;
    ASSERT_FALSE(r.maxSizes.empty());
    for (const gsize size : r.maxSizes) {
        EXPECT_LT(size, 1u << 20) << "a piece of the whole grant for 132300 bytes of audio";
    }
}

// plugin-path and grant are read at every READY to PAUSED: refused while
// PAUSED, used after a return to READY; an empty path says so.
TEST(Gst, PropertiesTakeEffectOnTheNextStream) {
    GstElement *pipeline = gst_parse_launch(
        ("filesrc location=\"" + kSample + "\" ! wavpluginparse name=parse ! fakesink").c_str(), nullptr);
    ASSERT_NE(pipeline, nullptr);
    GstElement *parse = gst_bin_get_by_name(GST_BIN(pipeline), "parse");
    gchar *path = nullptr;
    g_object_get(parse, "plugin-path", &path, nullptr);
    const std::string loaded = path;
    g_free(path);
    gst_element_set_state(pipeline, GST_STATE_PAUSED);
    ASSERT_EQ(gst_element_get_state(pipeline, nullptr, nullptr, 10 * GST_SECOND), GST_STATE_CHANGE_SUCCESS);
    g_object_set(parse, "grant", 32768u, "plugin-path", "/nonexistent/p.so", nullptr);  // refused, with warnings
    guint grant = 0;
    g_object_get(parse, "grant", &grant, "plugin-path", &path, nullptr);
    EXPECT_EQ(grant, 65536u);
    EXPECT_EQ(std::string(path), loaded);
    g_free(path);

    gst_element_set_state(pipeline, GST_STATE_READY);
    g_object_set(parse, "plugin-path", "/nonexistent/p.so", nullptr);
    EXPECT_EQ(gst_element_set_state(pipeline, GST_STATE_PAUSED), GST_STATE_CHANGE_FAILURE)
        << "the new path is not used";
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(parse);
    gst_object_unref(pipeline);

    const Outcome empty = runPipeline("filesrc location=\"" + kSample + "\" ! wavpluginparse plugin-path=\"\" ! fakesink");
    EXPECT_EQ(empty.errorDomain, GST_RESOURCE_ERROR);
    EXPECT_NE(empty.errorText.find("plugin-path is empty"), std::string::npos) << empty.errorText;
}

}  // namespace
