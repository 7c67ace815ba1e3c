// wavpluginparse's stream: timestamps, upstream pulls, truncated files and
// every error reported on the bus.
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

    // A stream that cannot be pulled from at any offset.
    const Outcome pushed = runPipeline("fdsrc fd=0 ! wavpluginparse ! fakesink");
    EXPECT_NE(pushed.errorText.find("seekable, random-access source"), std::string::npos) << pushed.errorText;
}

// Upstream fails a pull in the middle of the audio: a RESOURCE READ error.
TEST(Gst, ReadErrorMidStream) {
    const Outcome r = runPipeline("failingsrc ! wavpluginparse grant=16384 ! fakesink");
    EXPECT_FALSE(r.eos);
    EXPECT_EQ(r.errorDomain, GST_RESOURCE_ERROR);
    EXPECT_EQ(r.errorCode, GST_RESOURCE_ERROR_READ) << r.errorText;
}

// A file cut inside its data chunk: EOS after the audio that is there.
TEST(Gst, TruncatedFileEndsAfterItsAudio) {
    const std::string file = tempPath("cut.wav");
    std::ofstream(file, std::ios::binary) << slurp(kSample).substr(0, 100 + 50001);
    const Outcome r = runPipeline("filesrc location=\"" + file + "\" ! wavpluginparse ! appsink name=out");
    EXPECT_TRUE(r.eos) << r.errorText;
    EXPECT_EQ(r.errorDomain, 0u);
    EXPECT_TRUE(r.bytes == sampleAudio().substr(0, 50001)) << r.bytes.size();
}

}  // namespace
