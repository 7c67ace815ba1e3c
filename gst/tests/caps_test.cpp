// The caps the element gives every coding, as wavparse gives them, and the
// error for a coding GStreamer cannot name.
#include <gst/audio/audio.h>
#include <gst/gst.h>
#include <gtest/gtest.h>
#include <stdio.h>

#include <nlohmann/json.hpp>
#include <string>

#include "announced.h"
#include "support.h"

namespace {

using namespace wavgst_test;

const std::string kCorpus = kSource + "/tests/corpus/files/";

// Every corpus file both parsers accept: the same caps, codec data and all
// (ADPCM's is the fmt extension), the same channel layout, the same codec
// name. Only raw audio of 3 or more channels without a mask may differ,
// where the element gives WAVE's order (checked below).
TEST(Media, CapsAreWavparses) {
    const auto expected = nlohmann::json::parse(slurp(kSource + "/tests/corpus/expected.json"));
    size_t compared = 0;
    for (const auto &e : expected["files"]) {
        if (e["result"] != 0 || e.contains("scan_differs")) {
            continue;
        }
        const std::string file = kCorpus + e["file"].get<std::string>();
        SCOPED_TRACE(file);
        Announced ours, theirs;
        announced("wavpluginparse", file, ours);
        announced("wavparse", file, theirs);
        if (theirs.caps == nullptr) {
            continue;  // wavparse refuses it (an empty data chunk)
        }
        ASSERT_NE(ours.caps, nullptr);
        EXPECT_TRUE(gst_caps_is_equal(ours.caps, theirs.caps)) << str(ours.caps) << "\n" << str(theirs.caps);
        EXPECT_EQ(tagString(ours.tags, GST_TAG_AUDIO_CODEC), tagString(theirs.tags, GST_TAG_AUDIO_CODEC));
        ++compared;
    }
    printf("  %zu corpus files with wavparse's caps\n", compared);
    EXPECT_GE(compared, 40u);
}

// A plain header of 3 to 8 channels names no speakers: WAVE's order, the
// mask's bits from the lowest, not GStreamer's fallback (4 channels: quad).
TEST(Media, ChannelsWithoutAMaskAreInWavesOrder) {
    const struct {
        unsigned channels;
        guint64 mask;  // FL FR FC LFE RL RR FLoC FRoC are GStreamer's bits 0 to 7
    } cases[] = {{3, 0x7}, {4, 0xF}, {5, 0x1F}, {6, 0x3F}, {7, 0x7F}, {8, 0xFF}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.channels);
        const std::string file =
            writeTemp(std::to_string(c.channels) + "ch.wav", pcmFile(c.channels, 8000, 800));
        Announced a;
        announced("wavpluginparse", file, a);
        ASSERT_NE(a.caps, nullptr);
        guint64 mask = 0;
        ASSERT_TRUE(gst_structure_get(gst_caps_get_structure(a.caps, 0), "channel-mask", GST_TYPE_BITMASK, &mask,
                                      nullptr))
            << str(a.caps);
        EXPECT_EQ(mask, c.mask);
        // And downstream takes the layout.
        const Outcome r = runPipeline("filesrc location=\"" + file +
                                      "\" ! wavpluginparse ! audioconvert ! audio/x-raw,format=F32LE ! appsink name=out");
        EXPECT_TRUE(r.eos) << r.errorText;
        EXPECT_EQ(r.bytes.size(), 800u * 4 * c.channels);
    }
}

// A coding GStreamer has no caps for: STREAM CODEC_NOT_FOUND naming the
// tag, straight, through decodebin and through playbin (whose uridecodebin
// folds it into its missing-plugin error, keeping the text).
TEST(Media, ACodingWithoutCapsIsCodecNotFoundOnTheBus) {
    const std::string fmt = le16(0x1234) + le16(1) + le32(8000) + le32(8000) + le16(1) + le16(8);
    const std::string file = writeTemp("tag.wav", riff(chunk("fmt ", fmt) + chunk("data", std::string(8000, 'x'))));
    const std::string ext = le16(0xFFFE) + le16(1) + le32(8000) + le32(8000) + le16(1) + le16(8) + le16(22) +
                            le16(8) + le32(0) + le32(0x1234) + le32(0x00100000) + le32(0xaa000080) +
                            le32(0x719b3800);
    const std::string extensible =
        writeTemp("ext.wav", riff(chunk("fmt ", ext) + chunk("data", std::string(8000, 'x'))));

    const Outcome straight = runPipeline("filesrc location=\"" + file + "\" ! wavpluginparse ! fakesink");
    EXPECT_EQ(straight.errorDomain, GST_STREAM_ERROR);
    EXPECT_EQ(straight.errorCode, GST_STREAM_ERROR_CODEC_NOT_FOUND);
    EXPECT_NE(straight.errorText.find("format tag 0x1234"), std::string::npos) << straight.errorText;

    const Outcome sub = runPipeline("filesrc location=\"" + extensible + "\" ! wavpluginparse ! fakesink");
    EXPECT_EQ(sub.errorCode, GST_STREAM_ERROR_CODEC_NOT_FOUND);
    EXPECT_NE(sub.errorText.find("format tag 0xfffe, sub-format 0x1234"), std::string::npos) << sub.errorText;

    GstPluginFeature *f = GST_PLUGIN_FEATURE(gst_element_factory_find("wavpluginparse"));
    ASSERT_NE(f, nullptr);
    gst_plugin_feature_set_rank(f, GST_RANK_PRIMARY + 1);
    const Outcome decodebin = runPipeline("filesrc location=\"" + file + "\" ! decodebin ! fakesink");
    gchar *uri = gst_filename_to_uri(file.c_str(), nullptr);
    const Outcome playbin = runPipeline(std::string("playbin uri=") + uri + " audio-sink=fakesink");
    g_free(uri);
    gst_plugin_feature_set_rank(f, GST_RANK_MARGINAL);
    gst_object_unref(f);

    // decodebin drops the errors a child posts while it brings that child to
    // PAUSED: when the element's task is quicker than that, what reaches the
    // bus is decodebin's own missing decoder for the caps that name the tag.
    if (decodebin.errorDomain == GST_STREAM_ERROR) {
        EXPECT_EQ(decodebin.errorCode, GST_STREAM_ERROR_CODEC_NOT_FOUND);
        EXPECT_NE(decodebin.errorText.find("format tag 0x1234"), std::string::npos) << decodebin.errorText;
    } else {
        EXPECT_EQ(decodebin.errorDomain, GST_CORE_ERROR);
        EXPECT_EQ(decodebin.errorCode, GST_CORE_ERROR_MISSING_PLUGIN);
        EXPECT_NE(decodebin.errorText.find("audio/x-wav-unknown, codec_id=(int)4660"), std::string::npos)
            << decodebin.errorText;
    }
    EXPECT_EQ(playbin.errorDomain, GST_CORE_ERROR);
    EXPECT_EQ(playbin.errorCode, GST_CORE_ERROR_MISSING_PLUGIN);
    // Its text holds the element's error, or (when that reached uridecodebin
    // after it had concluded) the caps that name the tag.
    EXPECT_TRUE(playbin.errorText.find("format tag 0x1234") != std::string::npos ||
                playbin.errorText.find("audio/x-wav-unknown, codec_id=(int)4660") != std::string::npos)
        << playbin.errorText;
    EXPECT_TRUE(playbin.missingPlugin);
}

// PCM whose fields make no raw caps (a rate of 0, no channels, a block
// align of 0, 255 channels): a STREAM FORMAT error that names the field,
// straight and through playbin, not a missing decoder that sends a codec
// installer looking for one. wavparse's error is in the same domain (255
// channels it ends with EOS and no caps).
TEST(Media, PcmFieldsThatMakeNoCapsAreAFormatError) {
    const struct {
        const char *name;
        std::string fmt;
        const char *field;
        bool wavparseErrs;
    } cases[] = {
        {"rate 0", fmtFields(1, 1, 0, 0, 2, 16), "rate 0", true},
        {"0 channels", fmtFields(1, 0, 8000, 16000, 2, 16), "0 channels", true},
        {"block align 0", fmtFields(1, 1, 8000, 16000, 0, 16), "block align 0", true},
        {"255 channels", fmtFields(1, 255, 8000, 8000 * 510, 510, 16), "255 channels", false},
    };
    GstPluginFeature *f = GST_PLUGIN_FEATURE(gst_element_factory_find("wavpluginparse"));
    ASSERT_NE(f, nullptr);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = writeTemp("fields.wav", wavFile(c.fmt, std::string(8000, '\x11'), 8000));
        gchar *uri = gst_filename_to_uri(file.c_str(), nullptr);
        const std::string playbin = std::string("playbin uri=") + uri + " audio-sink=fakesink";
        g_free(uri);
        const Outcome theirs = runPipeline("filesrc location=\"" + file + "\" ! wavparse ! fakesink");
        if (c.wavparseErrs) {
            EXPECT_EQ(theirs.errorDomain, GST_STREAM_ERROR) << theirs.errorText;
        } else {
            EXPECT_TRUE(theirs.eos && theirs.errorDomain == 0) << theirs.errorText;
        }
        const Outcome straight = runPipeline("filesrc location=\"" + file + "\" ! wavpluginparse ! fakesink");
        gst_plugin_feature_set_rank(f, GST_RANK_PRIMARY + 1);
        const Outcome played = runPipeline(playbin);
        gst_plugin_feature_set_rank(f, GST_RANK_MARGINAL);
        EXPECT_EQ(straight.errorDomain, GST_STREAM_ERROR) << straight.errorText;
        EXPECT_EQ(straight.errorCode, GST_STREAM_ERROR_FORMAT) << straight.errorText;
        EXPECT_NE(straight.errorText.find(c.field), std::string::npos) << straight.errorText;
        // decodebin drops the errors a child posts before it stops filtering
        // them, just after the child reached PAUSED: then what reaches the
        // bus is its own, for a stream that ended with no caps.
        EXPECT_EQ(played.errorDomain, GST_STREAM_ERROR) << played.errorText;
        if (played.errorCode != GST_STREAM_ERROR_FAILED) {
            EXPECT_EQ(played.errorCode, GST_STREAM_ERROR_FORMAT) << played.errorText;
            EXPECT_NE(played.errorText.find(c.field), std::string::npos) << played.errorText;
        } else {
            EXPECT_NE(played.errorText.find("all streams without buffers"), std::string::npos) << played.errorText;
        }
        EXPECT_FALSE(played.missingPlugin) << "a codec installer would look for a decoder";
    }
    gst_object_unref(f);
}

// Ambisonic B-format (.amb): WAVE_FORMAT_EXTENSIBLE with the Ambisonic PCM
// sub-format, which the plug-in reads as PCM and GStreamer's RIFF library
// cannot describe (wavparse refuses it): raw audio whose channels have no
// speaker positions, the bytes of the data chunk, and audioconvert takes it.
TEST(Media, AmbisonicBFormatPlaysAsUnpositionedRawAudio) {
    const std::string ambisonicPcm("\x01\x00\x00\x00\x21\x07\xd3\x11\x86\x44\xc8\xc1\xca\x00\x00\x00", 16);
    std::string audio;
    for (guint32 i = 0; i < 4410 * 4; ++i) {
        audio += le16(i & 0xffff);
    }
    const std::string file = writeTemp(
        "bformat.amb", riff(chunk("fmt ", fmtFields(0xFFFE, 4, 44100, 44100 * 8, 8, 16) + le16(22) + le16(16) + le32(0) +
                                              ambisonicPcm) +
                            chunk("data", audio)));
    const Outcome theirs = runPipeline("filesrc location=\"" + file + "\" ! wavparse ! appsink name=out");
    EXPECT_TRUE(theirs.bytes.empty()) << "wavparse plays it now";
    Announced a;
    announced("wavpluginparse", file, a);
    ASSERT_NE(a.caps, nullptr);
    GstAudioInfo info;
    ASSERT_TRUE(gst_audio_info_from_caps(&info, a.caps)) << str(a.caps);
    EXPECT_EQ(GST_AUDIO_INFO_FORMAT(&info), GST_AUDIO_FORMAT_S16LE);
    EXPECT_EQ(GST_AUDIO_INFO_CHANNELS(&info), 4);
    EXPECT_EQ(GST_AUDIO_INFO_RATE(&info), 44100);
    EXPECT_TRUE(GST_AUDIO_INFO_IS_UNPOSITIONED(&info)) << str(a.caps);
    const Outcome raw = runPipeline("filesrc location=\"" + file + "\" ! wavpluginparse ! appsink name=out");
    EXPECT_TRUE(raw.eos) << raw.errorText;
    EXPECT_TRUE(raw.bytes == audio) << raw.bytes.size();
    const Outcome converted = runPipeline("filesrc location=\"" + file +
                                          "\" ! wavpluginparse ! audioconvert ! audio/x-raw,format=F32LE ! appsink name=out");
    EXPECT_TRUE(converted.eos) << converted.errorText;
    EXPECT_EQ(converted.bytes.size(), audio.size() * 2);
}

}  // namespace
