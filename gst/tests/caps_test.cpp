// The caps the element gives every coding, as wavparse gives them, and the
// error for a coding GStreamer cannot name.
#include <gst/audio/audio.h>
#include <gst/gst.h>
#include <gtest/gtest.h>
#include <stdio.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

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

// A DTS core frame as an encoder writes it (16-bit big-endian words): 512
// samples of 48 kHz stereo in 1 884 bytes, its audio silent; with `lfe`,
// its LFF field says a low-frequency channel too.
std::string dtsFrame(bool lfe = false) {
    std::string f("\x7f\xfe\x80\x01\xfc\x3c\x75\xb0\xb6\xc0\x01\x38", 12);
    if (lfe) {
        f[10] |= 0x02;  // LFF, 85 bits into the frame
    }
    f.resize(1884, '\0');
    return f;
}

std::string swapWords(const std::string &be) {
    std::string le = be;
    for (size_t i = 0; i + 1 < le.size(); i += 2) {
        std::swap(le[i], le[i + 1]);
    }
    return le;
}

// The bitstream in 14-bit words, each sign-extended into 16 bits, as a
// DTS CD carries it.
std::string fourteenBitWords(const std::string &be, bool bigEndian) {
    std::string out;
    guint64 acc = 0;
    int bits = 0;
    for (const char c : be) {
        acc = acc << 8 | static_cast<guint8>(c);
        bits += 8;
        while (bits >= 14) {
            guint16 w = static_cast<guint16>(acc >> (bits - 14) & 0x3FFF);
            bits -= 14;
            if (w & 0x2000) {
                w |= 0xC000;
            }
            out += bigEndian ? std::string{static_cast<char>(w >> 8), static_cast<char>(w & 0xff)} : le16(w);
        }
    }
    return out;
}

// IEC 61937 bursts of DTS type I (data type 11, 512 frames of 4 bytes):
// the preamble Pa Pb Pc Pd, the frame in 16-bit little-endian words, then
// zeros to the burst's end.
std::string dtsBursts(int bursts, bool lfe = false) {
    std::string a;
    for (int i = 0; i < bursts; ++i) {
        std::string b = le16(0xF872) + le16(0x4E1F) + le16(11) + le16(1884 * 8) + swapWords(dtsFrame(lfe));
        b.resize(2048, '\0');
        a += b;
    }
    return a;
}

// DTS in a file marked 16-bit stereo PCM: a DTS CD's 14- and 16-bit words
// in either byte order get the caps wavparse gives them; DTS in IEC 61937
// bursts (which wavparse hands out as PCM) gets DTS caps of 16-bit
// little-endian words. PCM that holds a burst's sync words once, and
// silence, stay PCM. Each case is compared with wavparse in a process of
// its own (ctest runs it so): GStreamer 1.22.0's typefind helper, which
// wavparse sniffs with, finds nothing after its first call in a process
// (the element calls the DTS typefinder itself).
struct DtsCase {
    const char *name;
    std::string audio;
    gint depth, endianness;  // 0: raw audio
    bool asWavparse;
    gint channels = 2;
};

void PrintTo(const DtsCase &c, std::ostream *os) { *os << c.name; }

class DtsInAFileMarkedPcm : public testing::TestWithParam<DtsCase> {};

TEST_P(DtsInAFileMarkedPcm, IsSniffed) {
    const DtsCase &c = GetParam();
    const std::string file =
        writeTemp("dts.wav", wavFile(fmtFields(1, 2, 48000, 192000, 4, 16), c.audio, static_cast<guint32>(c.audio.size())));
    Announced ours, theirs;
    announced("wavparse", file, theirs);
    announced("wavpluginparse", file, ours);
    ASSERT_NE(ours.caps, nullptr);
    ASSERT_NE(theirs.caps, nullptr);
    const GstStructure *st = gst_caps_get_structure(ours.caps, 0);
    if (c.depth == 0) {
        EXPECT_TRUE(gst_structure_has_name(st, "audio/x-raw")) << str(ours.caps);
    } else {
        EXPECT_TRUE(gst_structure_has_name(st, "audio/x-dts")) << str(ours.caps);
        gint depth = 0, endianness = 0, rate = 0, channels = 0;
        gboolean framed = TRUE;
        EXPECT_TRUE(gst_structure_get(st, "depth", G_TYPE_INT, &depth, "endianness", G_TYPE_INT, &endianness, "rate",
                                      G_TYPE_INT, &rate, "channels", G_TYPE_INT, &channels, "framed", G_TYPE_BOOLEAN,
                                      &framed, nullptr))
            << str(ours.caps);
        EXPECT_EQ(depth, c.depth);
        EXPECT_EQ(endianness, c.endianness);
        EXPECT_EQ(rate, 48000);
        EXPECT_EQ(channels, c.channels);
        EXPECT_FALSE(framed);
        EXPECT_EQ(tagString(ours.tags, GST_TAG_AUDIO_CODEC), "DTS");
    }
    if (!c.asWavparse) {
        EXPECT_TRUE(gst_structure_has_name(gst_caps_get_structure(theirs.caps, 0), "audio/x-raw"))
            << "wavparse sniffs it now: " << str(theirs.caps);
    } else if (c.depth == 0 || gst_structure_has_name(gst_caps_get_structure(theirs.caps, 0), "audio/x-dts")) {
        EXPECT_TRUE(gst_caps_is_equal(ours.caps, theirs.caps)) << str(ours.caps) << "\n" << str(theirs.caps);
    } else {
        printf("  not compared with wavparse: its typefinding has run in this process before\n");
    }
}

std::vector<DtsCase> dtsCases() {
    std::string frames;
    for (int i = 0; i < 8; ++i) {
        frames += dtsFrame();
    }
    std::string once = le16(0xF872) + le16(0x4E1F) + le16(11) + le16(1884 * 8) + swapWords(dtsFrame());
    once.resize(16384, '\x05');
    return {
        {"Words16LittleEndian", swapWords(frames), 16, G_LITTLE_ENDIAN, true},
        {"Words16BigEndian", frames, 16, G_BIG_ENDIAN, true},
        {"Words14LittleEndian", fourteenBitWords(frames, false), 14, G_LITTLE_ENDIAN, true},
        {"Words14BigEndian", fourteenBitWords(frames, true), 14, G_BIG_ENDIAN, true},
        {"Iec61937Bursts", dtsBursts(8), 16, G_LITTLE_ENDIAN, false},
        {"Iec61937BurstsWithLfe", dtsBursts(8, true), 16, G_LITTLE_ENDIAN, false, 3},
        {"OneBurstsSyncWords", once, 0, 0, true},
        {"Silence", std::string(16384, '\0'), 0, 0, true},
    };
}

INSTANTIATE_TEST_SUITE_P(Media, DtsInAFileMarkedPcm, testing::ValuesIn(dtsCases()),
                         [](const testing::TestParamInfo<DtsCase> &i) { return std::string(i.param.name); });

// dcaparse finds the frames in IEC 61937 bursts the element hands out as DTS.
TEST(Media, DcaparseFramesDtsBursts) {
    const std::string bursts = dtsBursts(8);
    const std::string file =
        writeTemp("bursts.wav", wavFile(fmtFields(1, 2, 48000, 192000, 4, 16), bursts, static_cast<guint32>(bursts.size())));
    const Outcome r = runPipeline("filesrc location=\"" + file + "\" ! wavpluginparse ! dcaparse ! appsink name=out");
    EXPECT_TRUE(r.eos) << r.errorText;
    EXPECT_GE(r.sizes.size(), 7u);
    for (const gsize size : r.sizes) {
        EXPECT_EQ(size, 1884u);
    }
}

// An AC-3 frame as an encoder writes it: 1 536 samples of 48 kHz stereo at
// 192 kbit/s in 768 bytes, its audio silent; `index` in its last bytes.
std::string ac3Frame(guint16 index) {
    std::string f("\x0b\x77\x4b\xee\x14\x40\x43\xe1\x06\xf4", 10);
    f.resize(766, '\0');
    return f + le16(index);
}

// IEC 61937 bursts of AC-3 (data type 1, 1 536 frames of 4 bytes): the
// preamble Pa Pb Pc Pd (Pd the frame's length in bits), the frame in 16-bit
// little-endian words, then zeros to the burst's end. A pause burst (data
// type 3) stands where `pause` says.
std::string ac3Bursts(int bursts, int pause = -1) {
    std::string a;
    for (int i = 0; i < bursts; ++i) {
        std::string b = i == pause ? le16(0xF872) + le16(0x4E1F) + le16(3) + le16(32)
                                   : le16(0xF872) + le16(0x4E1F) + le16(1) + le16(768 * 8) +
                                         swapWords(ac3Frame(static_cast<guint16>(i)));
        b.resize(6144, '\0');
        a += b;
    }
    return a;
}

// AC-3 in IEC 61937 bursts in a file marked 16-bit stereo PCM (which
// wavparse hands out as PCM): the bursts' frames, in AC-3's byte order,
// each timed by its burst, whatever the grant cuts them in; a pause
// burst's time passes with no frame; an accurate seek starts at the first
// burst at or after the time asked; ac3parse takes the frames.
TEST(Media, Ac3InIec61937BurstsIsHandedOutAsItsFrames) {
    const std::string bursts = ac3Bursts(12, 5);
    const std::string file =
        writeTemp("ac3.wav", wavFile(fmtFields(1, 2, 48000, 192000, 4, 16), bursts, static_cast<guint32>(bursts.size())));
    std::string frames;
    for (guint16 i = 0; i < 12; ++i) {
        frames += i == 5 ? "" : ac3Frame(i);
    }
    Announced ours, theirs;
    announced("wavparse", file, theirs);
    announced("wavpluginparse", file, ours);
    ASSERT_NE(theirs.caps, nullptr);
    EXPECT_TRUE(gst_structure_has_name(gst_caps_get_structure(theirs.caps, 0), "audio/x-raw")) << str(theirs.caps);
    ASSERT_NE(ours.caps, nullptr);
    EXPECT_TRUE(gst_structure_has_name(gst_caps_get_structure(ours.caps, 0), "audio/x-ac3")) << str(ours.caps);
    EXPECT_EQ(tagString(ours.tags, GST_TAG_AUDIO_CODEC), "AC-3 (ATSC A/52)");
    const GstClockTime burst = 32 * GST_MSECOND;
    for (const guint grant : {65536u, 16384u, 20000u}) {
        SCOPED_TRACE("grant " + std::to_string(grant));
        const Outcome r = runPipeline("filesrc location=\"" + file + "\" ! wavpluginparse grant=" +
                                      std::to_string(grant) + " ! appsink name=out");
        EXPECT_TRUE(r.eos) << r.errorText;
        EXPECT_TRUE(r.bytes == frames) << r.bytes.size() << " bytes";
        ASSERT_FALSE(r.pts.empty());
        EXPECT_EQ(r.pts[0], 0u);
        GstClockTime at = 0;
        size_t byte = 0;
        for (size_t i = 0; i < r.pts.size(); ++i) {
            // Each buffer starts on a frame, at its burst's time.
            const guint16 index = static_cast<guint16>(static_cast<guint8>(r.bytes[byte + 766]) |
                                                       static_cast<guint8>(r.bytes[byte + 767]) << 8);
            EXPECT_EQ(r.pts[i], index * burst) << "buffer " << i;
            EXPECT_GE(r.pts[i], at);
            at = r.pts[i] + r.duration[i];
            byte += r.sizes[i];
        }
        EXPECT_EQ(at, 12 * burst);
        EXPECT_EQ(r.durationQuery, gint64(12 * burst));
    }
    Seek seek;
    seek.flags = static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE);
    seek.start = 100 * GST_MSECOND;
    const Outcome sought = runPipeline("filesrc location=\"" + file + "\" ! wavpluginparse ! appsink name=out", &seek);
    EXPECT_TRUE(sought.eos) << sought.errorText;
    ASSERT_FALSE(sought.pts.empty());
    EXPECT_EQ(sought.pts[0], 4 * burst);
    EXPECT_TRUE(sought.bytes == frames.substr(4 * 768)) << sought.bytes.size() << " bytes";
    const Outcome parsed = runPipeline("filesrc location=\"" + file + "\" ! wavpluginparse ! ac3parse ! appsink name=out");
    EXPECT_TRUE(parsed.eos) << parsed.errorText;
    EXPECT_EQ(parsed.sizes, std::vector<gsize>(11, 768));
}

}  // namespace
