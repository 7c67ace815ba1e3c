// The GStreamer element on the target, driven from outside through public
// GStreamer API only: the corpus through it and through wavparse, its
// timestamps, duration and seeks, and a refused file's error on the bus.
// Run under qemu-arm with the target's GStreamer; the element is found
// through GST_PLUGIN_PATH.
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

namespace {

const std::string kSource = WAV_SOURCE_DIR;
const std::string kSample = kSource + "/samples/tone.wav";

std::string slurp(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

struct Outcome {
    bool eos = false;
    bool missingPlugin = false;
    GQuark errorDomain = 0;
    int errorCode = 0;
    std::string errorText;
    std::string bytes;
    std::vector<GstClockTime> pts;
    std::vector<GstClockTime> duration;
    gint64 durationQuery = -1;
};

// Plays DESCRIPTION (an appsink named "out" collects what reaches it), after a
// flushing seek to SEEK_TO with FLAGS when one is given.
Outcome play(const std::string &description, GstSeekFlags flags = GST_SEEK_FLAG_NONE,
             GstClockTime seekTo = GST_CLOCK_TIME_NONE) {
    Outcome r;
    GstElement *pipeline = gst_parse_launch(description.c_str(), nullptr);
    if (pipeline == nullptr) {
        r.errorText = "cannot build " + description;
        return r;
    }
    GstElement *sink = gst_bin_get_by_name(GST_BIN(pipeline), "out");
    g_object_set(sink, "sync", FALSE, nullptr);
    GstBus *bus = gst_element_get_bus(pipeline);
    gst_element_set_state(pipeline, GST_STATE_PAUSED);
    if (gst_element_get_state(pipeline, nullptr, nullptr, 60 * GST_SECOND) == GST_STATE_CHANGE_SUCCESS) {
        gst_element_query_duration(pipeline, GST_FORMAT_TIME, &r.durationQuery);
        if (GST_CLOCK_TIME_IS_VALID(seekTo)) {
            gst_element_seek_simple(pipeline, GST_FORMAT_TIME, static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | flags),
                                    static_cast<gint64>(seekTo));
            gst_element_get_state(pipeline, nullptr, nullptr, 60 * GST_SECOND);
        }
    }
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    for (;;) {
        if (GstSample *sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), 20 * GST_MSECOND)) {
            GstBuffer *b = gst_sample_get_buffer(sample);
            GstMapInfo map;
            gst_buffer_map(b, &map, GST_MAP_READ);
            r.bytes.append(reinterpret_cast<const char *>(map.data), map.size);
            gst_buffer_unmap(b, &map);
            r.pts.push_back(GST_BUFFER_PTS(b));
            r.duration.push_back(GST_BUFFER_DURATION(b));
            gst_sample_unref(sample);
            continue;
        }
        // An element that fails sends EOS after its error: the bus is read
        // to its end before an EOS counts.
        const bool sinkEos = gst_app_sink_is_eos(GST_APP_SINK(sink));
        GstMessage *m = gst_bus_pop_filtered(bus, static_cast<GstMessageType>(GST_MESSAGE_ERROR | GST_MESSAGE_ELEMENT));
        if (m == nullptr) {
            if (sinkEos) {
                r.eos = true;
                break;
            }
            continue;
        }
        const bool error = GST_MESSAGE_TYPE(m) == GST_MESSAGE_ERROR;
        if (error) {
            GError *e = nullptr;
            gchar *debug = nullptr;
            gst_message_parse_error(m, &e, &debug);
            r.errorDomain = e->domain;
            r.errorCode = e->code;
            r.errorText = std::string(e->message) + " | " + (debug != nullptr ? debug : "");
            g_clear_error(&e);
            g_free(debug);
        } else if (gst_structure_has_name(gst_message_get_structure(m), "missing-plugin")) {
            r.missingPlugin = true;
        }
        gst_message_unref(m);
        if (error) {
            break;
        }
    }
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(sink);
    gst_object_unref(bus);
    gst_object_unref(pipeline);
    return r;
}

std::string rawThrough(const std::string &parser, const std::string &file) {
    return "filesrc location=\"" + file + "\" ! " + parser + " ! appsink name=out";
}

std::string decodedThrough(const std::string &parser, const std::string &file) {
    return "filesrc location=\"" + file + "\" ! " + parser +
           " ! decodebin ! audioconvert ! audio/x-raw,format=S16LE ! appsink name=out";
}

// Every file the plug-in accepts comes out as exactly its data chunk; where
// wavparse hands out the same bytes, the decoded audio of both is the same.
// Files the plug-in refuses end in an error on the bus.
TEST(Device, CorpusThroughTheElementAndWavparse) {
    size_t exact = 0, decoded = 0, refused = 0;
    std::vector<std::string> notes;
    const auto expected = nlohmann::json::parse(slurp(kSource + "/tests/corpus/expected.json"));
    for (const auto &e : expected["files"]) {
        const std::string name = e["file"];
        SCOPED_TRACE(name);
        const std::string file = kSource + "/tests/corpus/files/" + name;
        const Outcome raw = play(rawThrough("wavpluginparse", file));
        if (e["result"] != 0) {
            EXPECT_FALSE(raw.eos);
            EXPECT_EQ(raw.errorDomain, GST_STREAM_ERROR) << raw.errorText;
            ++refused;
            continue;
        }
        if (e.contains("scan_differs")) {
            notes.push_back(name + ": the plug-in's reading differs from the chunk walk: not compared");
            continue;
        }
        ASSERT_TRUE(raw.eos) << raw.errorText;
        const std::string chunk = slurp(file).substr(e["data_offset"], e["data_size"]);
        EXPECT_TRUE(raw.bytes == chunk) << raw.bytes.size() << " bytes, the data chunk " << chunk.size();
        ++exact;
        const Outcome rawTheirs = play(rawThrough("wavparse", file));
        if (rawTheirs.bytes != chunk) {
            notes.push_back(name + ": wavparse hands out " + std::to_string(rawTheirs.bytes.size()) +
                            " bytes, not the data chunk's " + std::to_string(chunk.size()));
            continue;
        }
        const Outcome ours = play(decodedThrough("wavpluginparse", file));
        const Outcome theirs = play(decodedThrough("wavparse", file));
        if (ours.missingPlugin || theirs.missingPlugin) {
            notes.push_back(name + ": no decoder installed for " + e["coding"].get<std::string>());
            continue;
        }
        ASSERT_TRUE(ours.eos) << ours.errorText;
        ASSERT_TRUE(theirs.eos) << theirs.errorText;
        EXPECT_TRUE(ours.bytes == theirs.bytes) << "decoded " << ours.bytes.size() << " bytes, wavparse "
                                                << theirs.bytes.size();
        ++decoded;
    }
    for (const std::string &n : notes) {
        printf("  recorded: %s\n", n.c_str());
    }
    printf("  %zu files handed out exactly, %zu decoded as by wavparse, %zu refused with an error\n", exact, decoded,
           refused);
    EXPECT_GT(exact, 0u);
    EXPECT_GT(decoded, 0u);
}

// 16-bit mono at 22050 Hz: 44100 bytes a second, 3 s.
TEST(Device, TimestampsAndDuration) {
    const Outcome r = play(rawThrough("wavpluginparse", kSample));
    ASSERT_TRUE(r.eos) << r.errorText;
    EXPECT_TRUE(r.bytes == slurp(kSample).substr(100, 132300));
    ASSERT_GT(r.pts.size(), 1u);
    EXPECT_EQ(r.pts[0], 0u);
    for (size_t i = 1; i < r.pts.size(); ++i) {
        EXPECT_EQ(r.pts[i], r.pts[i - 1] + r.duration[i - 1]) << "buffer " << i;
    }
    EXPECT_EQ(r.pts.back() + r.duration.back(), 3 * GST_SECOND);
    EXPECT_EQ(r.durationQuery, gint64(3 * GST_SECOND));
}

TEST(Device, SeeksAccuratelyAndByKeyUnit) {
    const std::string audio = slurp(kSample).substr(100, 132300);
    const struct {
        const char *name;
        GstSeekFlags flags;
        GstClockTime to;
        size_t fromByte;
    } cases[] = {
        {"accurate", GST_SEEK_FLAG_ACCURATE, 1500 * GST_MSECOND, 66150},
        {"key unit", GST_SEEK_FLAG_KEY_UNIT, 2 * GST_SECOND, 88200},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome r = play(rawThrough("wavpluginparse", kSample), c.flags, c.to);
        ASSERT_TRUE(r.eos) << r.errorText;
        ASSERT_FALSE(r.pts.empty());
        EXPECT_EQ(r.pts[0], c.to);
        EXPECT_TRUE(r.bytes == audio.substr(c.fromByte)) << r.bytes.size() << " bytes";
    }
}

TEST(Device, ARefusedFileIsAnErrorOnTheBus) {
    const std::string text = std::string(g_get_tmp_dir()) + "/wav-device-not-a-wav.txt";
    std::ofstream(text) << "just some text, no RIFF here\n";
    const Outcome r = play(rawThrough("wavpluginparse", text));
    std::remove(text.c_str());
    EXPECT_FALSE(r.eos);
    EXPECT_TRUE(r.bytes.empty());
    EXPECT_EQ(r.errorDomain, GST_STREAM_ERROR) << r.errorText;
    EXPECT_EQ(r.errorCode, GST_STREAM_ERROR_WRONG_TYPE) << r.errorText;
}

}  // namespace

int main(int argc, char **argv) {
    testing::InitGoogleTest(&argc, argv);
    gst_init(&argc, &argv);
    for (const char *name : {"wavpluginparse", "wavparse"}) {
        GstElementFactory *f = gst_element_factory_find(name);
        if (f == nullptr) {
            fprintf(stderr, "%s is not registered (GST_PLUGIN_PATH, GST_PLUGIN_SYSTEM_PATH)\n", name);
            return 1;
        }
        gst_object_unref(f);
    }
    return RUN_ALL_TESTS();
}
