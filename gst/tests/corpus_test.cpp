// wavpluginparse inside GStreamer: registered, the corpus decoded through it
// and through GStreamer's own wavparse, and playbin playing through it.
#include <nlohmann/json.hpp>
#include <stdlib.h>
#include <string.h>

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gtest/gtest.h>

#include "support.h"

namespace {

using namespace wavgst_test;

// The factory found here is a reference this test owns, and the element made from it is another,
// so both are unreffed at the end. MARGINAL lies below PRIMARY, so autoplugging prefers a PRIMARY
// parser that takes the same caps.
TEST(Gst, TheElementIsRegisteredLow) {
    GstElementFactory *f = gst_element_factory_find("wavpluginparse");
    ASSERT_NE(f, nullptr);
    EXPECT_STREQ(gst_element_factory_get_metadata(f, GST_ELEMENT_METADATA_KLASS), "Codec/Demuxer/Audio");
    EXPECT_EQ(gst_plugin_feature_get_rank(GST_PLUGIN_FEATURE(f)), guint(GST_RANK_MARGINAL));
    GstElement *e = gst_element_factory_create(f, nullptr);
    guint grant = 0;
    gchar *path = nullptr;
    g_object_get(e, "grant", &grant, "plugin-path", &path, nullptr);
    EXPECT_EQ(grant, 65536u);
    EXPECT_NE(std::string(path).find("lib_wav_parser_arm11_elinux.3.0.so.3.1"), std::string::npos);
    g_free(path);
    // The value is not clamped up to the minimum either: the read-back must still give the 65536
    // from before.
    g_object_set(e, "grant", 1000u, nullptr);  // below the minimum: refused with a warning
    g_object_get(e, "grant", &grant, nullptr);
    EXPECT_EQ(grant, 65536u);
    gst_object_unref(e);
    gst_object_unref(f);
}

// From the build tree the element loads the build's own plug-in, one level
// up; WAV_PARSER_PLUGIN names another for the elements made while it is set.
TEST(Gst, ThePluginIsTheBuildsOwnUnlessTheEnvironmentNamesAnother) {
    // Makes a new element on each call, since the variable changes between calls. A null path
    // becomes an empty string, because a std::string cannot be built from null.
    auto pluginPathOfNewElement = [] {
        GstElement *e = gst_element_factory_make("wavpluginparse", nullptr);
        gchar *path = nullptr;
        g_object_get(e, "plugin-path", &path, nullptr);
        std::string s = path != nullptr ? path : "";
        g_free(path);
        gst_object_unref(e);
        return s;
    };
    // realpath resolves the ".." and any symlinks, so the element must report the same canonical
    // path to match. It returns null when the file does not exist, and its buffer comes from
    // malloc, hence free rather than g_free below.
    char *own = realpath(WAV_GST_PLUGIN_DIR "/../lib_wav_parser_arm11_elinux.3.0.so.3.1", nullptr);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(pluginPathOfNewElement(), own);
    g_setenv("WAV_PARSER_PLUGIN", "/opt/parsers/another.so", TRUE);
    EXPECT_EQ(pluginPathOfNewElement(), "/opt/parsers/another.so");
    g_setenv("WAV_PARSER_PLUGIN", "", TRUE);  // empty: as if unset
    EXPECT_EQ(pluginPathOfNewElement(), own);
    g_unsetenv("WAV_PARSER_PLUGIN");
    free(own);
}

// Every corpus file the plug-in accepts and reads like a chunk walk,
// decoded through both parsers; PCM also against its data chunk.
TEST(Gst, CorpusDecodesAsWithWavparse) {
    const auto expected = nlohmann::json::parse(slurp(kSource + "/tests/corpus/expected.json"));
    size_t compared = 0;
    std::vector<std::string> notes;
    for (const auto &e : expected["files"]) {
        const std::string name = e["file"];
        if (e["result"] != 0 || e.contains("scan_differs")) {
            continue;
        }
        SCOPED_TRACE(name);
        const std::string file = kSource + "/tests/corpus/files/" + name;
        // substr shortens a data_size that runs past the end of the file to the bytes really
        // there, but throws on an offset beyond the end.
        const std::string chunk = slurp(file).substr(e["data_offset"], e["data_size"]);
        const Outcome ours = runPipeline(decodeWith("wavpluginparse", file));
        const Outcome theirs = runPipeline(decodeWith("wavparse", file));
        // Tested before the EOS checks, where a missing decoder would otherwise count as a failure
        // of the parser.
        if (ours.missingPlugin || theirs.missingPlugin) {
            // decodebin had no decoder that takes the caps among the tests'
            // plug-ins (WAV_GST_TEST_PLUGINS): one may be installed but not
            // linked, or refuse them.
            notes.push_back(name + ": no decoder among the tests' plug-ins takes " + e["coding"].get<std::string>());
            continue;
        }
        // PCM is also read straight from the parser, with no decodebin between. The element's
        // bytes are checked first, so a file left out because wavparse's bytes differ has still
        // been tested against its data chunk.
        if (e["decoder_type"] == 1) {
            const Outcome raw = runPipeline("filesrc location=\"" + file + "\" ! wavpluginparse ! appsink name=out");
            EXPECT_TRUE(raw.bytes == chunk) << "the element hands out other bytes than the data chunk";
            const Outcome rawTheirs = runPipeline("filesrc location=\"" + file + "\" ! wavparse ! appsink name=out");
            if (rawTheirs.bytes != chunk) {
                notes.push_back(name + ": wavparse hands out " + std::to_string(rawTheirs.bytes.size()) +
                                " bytes, not the data chunk's " + std::to_string(chunk.size()) +
                                ": not compared");
                continue;
            }
        }
        EXPECT_TRUE(ours.eos) << ours.errorText;
        if (!ours.eos) {
            continue;
        }
        if (!theirs.eos) {
            notes.push_back(name + ": wavparse fails: " + theirs.errorText);
            continue;
        }
        // When both decode nothing, the file goes on to the comparison and counts as equal.
        if (theirs.bytes.empty() && !ours.bytes.empty()) {
            // wavparse 1.22 gives up on a header pull at the end of these small files.
            notes.push_back(name + ": wavparse decodes nothing, the element " + std::to_string(ours.bytes.size()) +
                            " bytes");
            continue;
        }
        // Compared inside EXPECT_TRUE so that a mismatch prints the two sizes, not the whole
        // decoded audio.
        EXPECT_TRUE(ours.bytes == theirs.bytes)
            << "decoded " << ours.bytes.size() << " bytes, wavparse " << theirs.bytes.size();
        ++compared;
    }
    for (const std::string &n : notes) {
        printf("  recorded: %s\n", n.c_str());
    }
    printf("  %zu corpus files decoded identically through both parsers\n", compared);
    // Skipped files only leave notes, so this floor keeps the test from passing when nearly all
    // were skipped.
    EXPECT_GE(compared, 30u);
}

TEST(Gst, PlaybinPlaysThroughItWhenItsRankIsRaised) {
    GstPluginFeature *f = GST_PLUGIN_FEATURE(gst_element_factory_find("wavpluginparse"));
    ASSERT_NE(f, nullptr);
    // One above PRIMARY puts the element ahead of wavparse when playbin picks a parser.
    gst_plugin_feature_set_rank(f, GST_RANK_PRIMARY + 1);
    GstElement *playbin = gst_element_factory_make("playbin", nullptr);
    ASSERT_NE(playbin, nullptr);
    gchar *uri = gst_filename_to_uri(kSample.c_str(), nullptr);
    g_object_set(playbin, "uri", uri, "audio-sink", gst_element_factory_make("fakesink", nullptr), nullptr);
    g_free(uri);
    bool used = false;
    // The parser is created inside playbin's nested bins, which the deep signal reports and plain
    // element-added would not. It is connected before PLAYING so that no element is missed.
    g_signal_connect(playbin, "deep-element-added",
                     G_CALLBACK(+[](GstBin *, GstBin *, GstElement *e, gpointer flag) {
                         GstElementFactory *ef = gst_element_get_factory(e);
                         // Compares the factory's name, because an element's own name usually
                         // carries a number.
                         if (ef != nullptr && strcmp(GST_OBJECT_NAME(ef), "wavpluginparse") == 0) {
                             *static_cast<bool *>(flag) = true;
                         }
                     }),
                     &used);
    gst_element_set_state(playbin, GST_STATE_PLAYING);
    EXPECT_EQ(endOf(playbin, 30 * GST_SECOND), GST_MESSAGE_EOS);
    // An element must be in NULL before its last unref. This also stops the streaming threads, so
    // nothing sets the flag after it goes out of scope.
    gst_element_set_state(playbin, GST_STATE_NULL);
    gst_object_unref(playbin);
    // The rank belongs to the whole process, so it is put back for tests that run later, such as
    // the one that expects MARGINAL.
    gst_plugin_feature_set_rank(f, GST_RANK_MARGINAL);
    gst_object_unref(f);
    EXPECT_TRUE(used);
}

}  // namespace
