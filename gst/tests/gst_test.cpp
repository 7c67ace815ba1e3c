// wavpluginparse inside GStreamer: the corpus decoded through it and through
// GStreamer's own wavparse, timestamps, seeking, playbin, and every error
// reported on the bus.
#include <gst/app/gstappsink.h>
#include <gst/base/gstbasesrc.h>
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Bytes = std::string;

// A file that cannot be opened gives an empty string and no error, so a missing sample shows up
// later, for instance as the std::out_of_range that substr(100, ...) throws on an empty string.
std::string slurp(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The running test's name goes into the path, so two tests can use the same file name without
// overwriting each other. Call it from inside a test body: elsewhere current_test_info() is null.
std::string tempPath(const std::string &name) {
    return testing::TempDir() + "gst_" + testing::UnitTest::GetInstance()->current_test_info()->name() + "_" + name;
}

// A random-access source of the sample whose reads fail from byte 50000 on.
struct FailingSrc {
    // GObject casts between an instance and its parent by address, so the parent has to stay the
    // first member; the same holds for the class struct.
    GstBaseSrc parent;
};
struct FailingSrcClass {
    GstBaseSrcClass parent;
};
GType failing_src_get_type();
G_DEFINE_TYPE(FailingSrc, failing_src, GST_TYPE_BASE_SRC)

const std::string &sampleBytes();

// Turns the base source into one that can be pulled from at any offset. The base class does the
// scheduling and calls the hooks set here, which all take their data from sampleBytes().
void failing_src_class_init(FailingSrcClass *klass) {
    GstBaseSrcClass *base = GST_BASE_SRC_CLASS(klass);
    // GstBaseSrc builds its pad from the class's template named "src", so the template must be
    // added here, before an instance exists. The lambda gives the macro's initializer a variable
    // with static storage, whose address stays valid after the call.
    gst_element_class_add_static_pad_template(
        GST_ELEMENT_CLASS(klass), [] {
            static GstStaticPadTemplate t = GST_STATIC_PAD_TEMPLATE("src", GST_PAD_SRC, GST_PAD_ALWAYS, GST_STATIC_CAPS_ANY);
            return &t;
        }());
    gst_element_class_set_static_metadata(GST_ELEMENT_CLASS(klass), "failing source", "Source", "fails", "tests");
    // Pull mode needs a seekable source. The size reported is the sample's full length, so
    // downstream meets a failing read at byte 50000 and not an early end of file.
    base->is_seekable = [](GstBaseSrc *) -> gboolean { return TRUE; };
    base->get_size = [](GstBaseSrc *, guint64 *size) -> gboolean {
        *size = sampleBytes().size();
        return TRUE;
    };
    // The test is on where a read starts, not on where it ends: 16384 bytes from offset 49999 are
    // delivered whole, while a read from 50000 fails. No message is posted here, just the flow
    // return.
    base->fill = [](GstBaseSrc *, guint64 offset, guint length, GstBuffer *buf) -> GstFlowReturn {
        const std::string &bytes = sampleBytes();
        if (offset >= 50000) {
            return GST_FLOW_ERROR;
        }
        // The subtraction cannot wrap: offset is below 50000 here, and the sample holds at least
        // 132400 bytes (132300 of audio from offset 100).
        const gsize n = std::min<gsize>(length, bytes.size() - offset);
        gst_buffer_fill(buf, 0, bytes.data() + offset, n);
        // The buffer was allocated for the requested length; after a short read it is cut to what
        // was copied, so no unwritten tail is passed on.
        gst_buffer_set_size(buf, static_cast<gssize>(n));
        return GST_FLOW_OK;
    };
}

void failing_src_init(FailingSrc *self) { gst_base_src_set_format(GST_BASE_SRC(self), GST_FORMAT_BYTES); }

// What one run left behind. pts and duration have one entry per buffer, in step with each other,
// while bytes is all buffers joined. An errorDomain of 0 means no error message came, and a
// durationQuery of -1 that the query was not answered. If the description cannot be parsed,
// errorText alone is set.
struct Outcome {
    Bytes bytes;
    std::vector<GstClockTime> pts, duration;
    bool eos = false;
    GQuark errorDomain = 0;
    int errorCode = 0;
    std::string errorText;  // message and debug text
    bool missingPlugin = false;
    gint64 durationQuery = -1;
    guint64 pulls = 0;
    std::string codec, container;
    guint bitrate = 0;
};

// Runs a pipeline whose last element is an appsink named "out" to EOS or
// an error, with an optional seek once it has prerolled.
Outcome runPipeline(const std::string &description, GstSeekFlags seekFlags = GST_SEEK_FLAG_NONE,
                GstClockTime seekTo = GST_CLOCK_TIME_NONE) {
    Outcome r;
    GError *error = nullptr;
    GstElement *pipeline = gst_parse_launch(description.c_str(), &error);
    if (pipeline == nullptr) {
        r.errorText = error != nullptr ? error->message : "cannot build the pipeline";
        g_clear_error(&error);
        return r;
    }
    // gst_parse_launch can return a pipeline together with a recoverable error; that error is
    // dropped and the run goes on.
    g_clear_error(&error);
    // Null for a description that ends in an unnamed fakesink. The loop below then relies on the
    // bus alone, and bytes, pts and duration stay empty.
    GstElement *sink = gst_bin_get_by_name(GST_BIN(pipeline), "out");
    if (sink != nullptr) {
        // Without clock synchronisation the samples arrive as fast as they are decoded, so three
        // seconds of audio do not take three seconds to test.
        g_object_set(sink, "sync", FALSE, nullptr);
    }
    GstBus *bus = gst_element_get_bus(pipeline);
    const bool seek = GST_CLOCK_TIME_IS_VALID(seekTo);
    // A seek needs a prerolled pipeline, so that run stops in PAUSED first; a run without a seek
    // goes straight to PLAYING.
    gst_element_set_state(pipeline, seek ? GST_STATE_PAUSED : GST_STATE_PLAYING);
    if (seek) {
        gst_element_get_state(pipeline, nullptr, nullptr, 10 * GST_SECOND);
        gst_element_seek_simple(pipeline, GST_FORMAT_TIME, seekFlags, static_cast<gint64>(seekTo));
        // A flushing seek throws the preroll away. Waiting for the new one before PLAYING means
        // the first sample pulled below belongs to the sought segment.
        gst_element_get_state(pipeline, nullptr, nullptr, 10 * GST_SECOND);
        gst_element_set_state(pipeline, GST_STATE_PLAYING);
    }
    // Samples come first: the bus is looked at when no sample has arrived for 10 ms. Audio that is
    // already queued is therefore collected before an end or an error is acted on.
    for (;;) {
        if (sink != nullptr) {
            GstSample *sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), 10 * GST_MSECOND);
            if (sample != nullptr) {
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
        }
        // With a sink the pull above has already waited, so the bus is polled with no timeout;
        // without one the 100 ms wait keeps the loop from spinning. Messages outside the filter
        // are discarded by the pop.
        GstMessage *m = gst_bus_timed_pop_filtered(
            bus, sink != nullptr ? 0 : 100 * GST_MSECOND,
            static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR | GST_MESSAGE_ELEMENT |
                                        GST_MESSAGE_TAG));
        if (m == nullptr) {
            // With an appsink this is the way out at the end of the stream: it is true once EOS
            // has arrived and no sample is left to pull.
            if (sink != nullptr && gst_app_sink_is_eos(GST_APP_SINK(sink))) {
                r.eos = true;
                break;
            }
            continue;
        }
        // Several tag messages may come, each with some of the tags. A getter that finds nothing
        // leaves its field alone, so values add up over the messages and a later one replaces an
        // earlier.
        if (GST_MESSAGE_TYPE(m) == GST_MESSAGE_TAG) {
            GstTagList *tags = nullptr;
            gst_message_parse_tag(m, &tags);
            gchar *value = nullptr;
            if (gst_tag_list_get_string(tags, GST_TAG_AUDIO_CODEC, &value)) {
                r.codec = value;
                g_free(value);
            }
            if (gst_tag_list_get_string(tags, GST_TAG_CONTAINER_FORMAT, &value)) {
                r.container = value;
                g_free(value);
            }
            gst_tag_list_get_uint(tags, GST_TAG_BITRATE, &r.bitrate);
            gst_tag_list_unref(tags);
            gst_message_unref(m);
            continue;
        }
        if (GST_MESSAGE_TYPE(m) == GST_MESSAGE_ELEMENT) {
            // Posted by decodebin when no decoder is installed for the caps. It is just noted
            // here; the loop goes on to the EOS or error that ends the run.
            if (gst_structure_has_name(gst_message_get_structure(m), "missing-plugin")) {
                r.missingPlugin = true;
            }
            gst_message_unref(m);
            continue;
        }
        if (GST_MESSAGE_TYPE(m) == GST_MESSAGE_ERROR) {
            GError *e = nullptr;
            gchar *debug = nullptr;
            gst_message_parse_error(m, &e, &debug);
            r.errorDomain = e->domain;
            r.errorCode = e->code;
            // The debug text may be null, which std::string cannot be built from, hence the
            // fallback. Tests search this joined string, so a word may come from either half.
            r.errorText = std::string(e->message) + " | " + (debug != nullptr ? debug : "");
            g_clear_error(&e);
            g_free(debug);
        } else {
            r.eos = true;
        }
        gst_message_unref(m);
        // An EOS message does not end the loop when there is a sink, since samples may still be
        // waiting; the appsink's own EOS check does that. An error ends it in both cases.
        if (sink == nullptr || r.errorDomain != 0) {
            break;
        }
    }
    gint64 d = -1;
    // Asked before the pipeline goes to NULL, while the elements still know the stream and can
    // answer.
    if (gst_element_query_duration(pipeline, GST_FORMAT_TIME, &d)) {
        r.durationQuery = d;
    }
    // The pull count is read just from an element named "parse", so a description that wants it
    // must give its wavpluginparse that name; otherwise pulls stays 0.
    if (GstElement *parse = gst_bin_get_by_name(GST_BIN(pipeline), "parse")) {
        g_object_get(parse, "upstream-pulls", &r.pulls, nullptr);
        gst_object_unref(parse);
    }
    // Elements must be in NULL before their last reference goes. This also stops the streaming
    // threads, so nothing runs on while the references are dropped.
    gst_element_set_state(pipeline, GST_STATE_NULL);
    if (sink != nullptr) {
        gst_object_unref(sink);
    }
    gst_object_unref(bus);
    gst_object_unref(pipeline);
    return r;
}

// decodebin picks the decoder from the parser's caps, and audioconvert brings the result to S16LE,
// so the output of two parsers can be compared byte for byte. Rate and channels are not forced, so
// a difference there is not converted away.
std::string decodeWith(const std::string &parser, const std::string &file) {
    return "filesrc location=\"" + file + "\" ! " + parser +
           " ! decodebin ! audioconvert ! audio/x-raw,format=S16LE ! appsink name=out";
}

// kSample is built from kSource, so the two must stay in this order: globals of one source file
// are initialised from top to bottom.
const std::string kSource = WAV_SOURCE_DIR;
const std::string kSample = kSource + "/samples/tone.wav";

// The sample's data chunk: 132300 bytes from offset 100.
std::string sampleAudio() { return slurp(kSample).substr(100, 132300); }

// Read once and kept, as the failing source asks for it on each fill. Those calls come from a
// streaming thread; the initialisation of a local static is guarded by the language.
const std::string &sampleBytes() {
    static const std::string bytes = slurp(kSample);
    return bytes;
}

TEST(Gst, TheElementIsRegisteredLow) {
    GstElementFactory *f = gst_element_factory_find("wavpluginparse");
    ASSERT_NE(f, nullptr);
    EXPECT_STREQ(gst_element_factory_get_metadata(f, GST_ELEMENT_METADATA_KLASS), "Codec/Demuxer/Audio");
    // A marginal rank makes autoplugging prefer a higher-ranked parser such as wavparse; the
    // playbin test has to raise it to get this element chosen.
    EXPECT_EQ(gst_plugin_feature_get_rank(GST_PLUGIN_FEATURE(f)), guint(GST_RANK_MARGINAL));
    GstElement *e = gst_element_factory_create(f, nullptr);
    guint grant = 0;
    gchar *path = nullptr;
    g_object_get(e, "grant", &grant, "plugin-path", &path, nullptr);
    EXPECT_EQ(grant, 65536u);
    EXPECT_NE(std::string(path).find("lib_wav_parser_arm11_elinux.3.0.so.3.1"), std::string::npos);
    g_free(path);
    g_object_set(e, "grant", 1000u, nullptr);  // below the minimum: refused with a warning
    g_object_get(e, "grant", &grant, nullptr);
    EXPECT_EQ(grant, 65536u);
    gst_object_unref(e);
    gst_object_unref(f);
}

// Every corpus file the plug-in accepts and reads like a chunk walk,
// decoded through both parsers; PCM also against its data chunk.
TEST(Gst, CorpusDecodesAsWithWavparse) {
    const auto expected = nlohmann::json::parse(slurp(kSource + "/tests/corpus/expected.json"));
    // Many files can drop out of the comparison below, each with a note instead of a failure. This
    // count is checked at the end, so the test cannot pass by skipping nearly everything.
    size_t compared = 0;
    std::vector<std::string> notes;
    for (const auto &e : expected["files"]) {
        const std::string name = e["file"];
        if (e["result"] != 0 || e.contains("scan_differs")) {
            continue;
        }
        SCOPED_TRACE(name);
        if (e["decoder_type"] == 0) {
            notes.push_back(name + ": decoder type 0 (" + e["coding"].get<std::string>() +
                            "): the element has no caps for it and says so");
            continue;
        }
        const std::string file = kSource + "/tests/corpus/files/" + name;
        const std::string chunk = slurp(file).substr(e["data_offset"], e["data_size"]);
        const Outcome ours = runPipeline(decodeWith("wavpluginparse", file));
        const Outcome theirs = runPipeline(decodeWith("wavparse", file));
        // Both runs use the same decoders, so a missing one says nothing about the parser; the
        // file is noted and passed over.
        if (ours.missingPlugin || theirs.missingPlugin) {
            notes.push_back(name + ": no decoder installed for " + e["coding"].get<std::string>());
            continue;
        }
        if (e["decoder_type"] == 1) {
            const Outcome raw = runPipeline("filesrc location=\"" + file + "\" ! wavpluginparse ! appsink name=out");
            // Compared with == inside EXPECT_TRUE, so a mismatch prints the message and not two
            // whole audio buffers, as EXPECT_EQ would.
            EXPECT_TRUE(raw.bytes == chunk) << "the element hands out other bytes than the data chunk";
            const Outcome rawTheirs = runPipeline("filesrc location=\"" + file + "\" ! wavparse ! appsink name=out");
            // If wavparse itself does not hand out the data chunk, its decoded audio is no
            // reference for this file. The check of this element's bytes above has been made all
            // the same.
            if (rawTheirs.bytes != chunk) {
                notes.push_back(name + ": wavparse hands out " + std::to_string(rawTheirs.bytes.size()) +
                                " bytes, not the data chunk's " + std::to_string(chunk.size()) +
                                ": not compared");
                continue;
            }
        }
        // The two parsers are not treated alike: a file that fails here fails the test, while one
        // that fails in wavparse is recorded and left out.
        EXPECT_TRUE(ours.eos) << ours.errorText;
        if (!ours.eos) {
            continue;
        }
        if (!theirs.eos) {
            notes.push_back(name + ": wavparse fails: " + theirs.errorText);
            continue;
        }
        EXPECT_TRUE(ours.bytes == theirs.bytes)
            << "decoded " << ours.bytes.size() << " bytes, wavparse " << theirs.bytes.size();
        ++compared;
    }
    for (const std::string &n : notes) {
        printf("  recorded: %s\n", n.c_str());
    }
    printf("  %zu corpus files decoded identically through both parsers\n", compared);
    EXPECT_GE(compared, 30u);
}

TEST(Gst, TimestampsAreContiguousAndEndAtTheDuration) {
    // A grant well below the 132300 bytes of audio makes the stream come in several buffers, which
    // gives the loop below something to compare.
    const Outcome r = runPipeline("filesrc location=\"" + kSample + "\" ! wavpluginparse grant=16384 ! appsink name=out");
    ASSERT_TRUE(r.eos) << r.errorText;
    EXPECT_TRUE(r.bytes == sampleAudio());
    ASSERT_FALSE(r.pts.empty());
    EXPECT_EQ(r.pts[0], 0u);
    for (size_t i = 1; i < r.pts.size(); ++i) {
        // Exact equality leaves no room for rounding drift. A piece of 16384 bytes is 8192 frames,
        // or 371519274.38 ns at 22050 Hz; eight of them, each cut to whole nanoseconds, would
        // already be 3 ns short of the true position.
        EXPECT_EQ(r.pts[i], r.pts[i - 1] + r.duration[i - 1]) << "buffer " << i;
    }
    // 132300 bytes at 44100 bytes a second are 3 s. The bit rate below comes from the same format:
    // 22050 Hz times 16 bits times one channel is 352800.
    EXPECT_EQ(r.pts.back() + r.duration.back(), 3 * GST_SECOND);
    EXPECT_EQ(r.durationQuery, gint64(3 * GST_SECOND));
    EXPECT_EQ(r.codec, "PCM 16-bit");
    EXPECT_EQ(r.container, "WAV");
    EXPECT_EQ(r.bitrate, 352800u);
}

// Played to the end, then sought back: the audio comes again.
TEST(Gst, ASeekAfterTheEndPlaysAgain) {
    GstElement *pipeline = gst_parse_launch(
        ("filesrc location=\"" + kSample + "\" ! wavpluginparse ! appsink name=out sync=false").c_str(), nullptr);
    ASSERT_NE(pipeline, nullptr);
    GstElement *sink = gst_bin_get_by_name(GST_BIN(pipeline), "out");
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    // Counts bytes until a pull gives null, which means either EOS or 5 s without a sample. The
    // is_eos check after the first drain tells the two apart.
    const auto drain = [sink] {
        size_t bytes = 0;
        while (GstSample *sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), 5 * GST_SECOND)) {
            bytes += gst_buffer_get_size(gst_sample_get_buffer(sample));
            gst_sample_unref(sample);
        }
        return bytes;
    };
    EXPECT_EQ(drain(), 132300u);
    EXPECT_TRUE(gst_app_sink_is_eos(GST_APP_SINK(sink)));
    // The flush is what clears the EOS state in the sink and on the pads; without it the second
    // drain would return 0 at once.
    ASSERT_TRUE(gst_element_seek_simple(pipeline, GST_FORMAT_TIME, GST_SEEK_FLAG_FLUSH, 0));
    EXPECT_EQ(drain(), 132300u);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(sink);
    gst_object_unref(pipeline);
}

// 1.5 s accurately: the segment and the first buffer start at 1.5 s, clipped
// from the whole second the plug-in lands on. 2 s by key unit: at 2 s.
TEST(Gst, SeeksAccuratelyAndByKeyUnit) {
    const std::string audio = sampleAudio();  // 16-bit mono at 22050 Hz: 44100 bytes a second
    const std::string pipe = "filesrc location=\"" + kSample + "\" ! wavpluginparse ! appsink name=out";
    // fromByte is the target time in bytes of audio: 1.5 s times 44100 is 66150, and 2 s times
    // 44100 is 88200. A new case needs a whole number of 2-byte frames here.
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
        const Outcome r = runPipeline(pipe, static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | c.flags), c.to);
        ASSERT_TRUE(r.eos) << r.errorText;
        ASSERT_FALSE(r.pts.empty());
        // Buffer timestamps are positions in the stream, so they start at the seek target; it is
        // the running time that goes back to 0 after a flush.
        EXPECT_EQ(r.pts[0], c.to);
        EXPECT_TRUE(r.bytes == audio.substr(c.fromByte)) << r.bytes.size();
    }
}

TEST(Gst, PlaybinPlaysThroughItWhenItsRankIsRaised) {
    GstPluginFeature *f = GST_PLUGIN_FEATURE(gst_element_factory_find("wavpluginparse"));
    ASSERT_NE(f, nullptr);
    // One above PRIMARY, the rank wavparse has, so autoplugging tries this element first. The rank
    // belongs to the process-wide registry and is set back below, so that later tests find it low
    // again.
    gst_plugin_feature_set_rank(f, GST_RANK_PRIMARY + 1);
    GstElement *playbin = gst_element_factory_make("playbin", nullptr);
    ASSERT_NE(playbin, nullptr);
    gchar *uri = gst_filename_to_uri(kSample.c_str(), nullptr);
    // A fakesink lets the test run without an audio device. playbin takes over the floating
    // reference, so the sink is not released here.
    g_object_set(playbin, "uri", uri, "audio-sink", gst_element_factory_make("fakesink", nullptr), nullptr);
    g_free(uri);
    bool used = false;
    // playbin creates its parser inside nested bins, which is why the deep signal is used. The
    // unary plus turns the lambda into the plain function pointer that G_CALLBACK can cast.
    g_signal_connect(playbin, "deep-element-added",
                     G_CALLBACK(+[](GstBin *, GstBin *, GstElement *e, gpointer flag) {
                         GstElementFactory *ef = gst_element_get_factory(e);
                         if (ef != nullptr && strcmp(GST_OBJECT_NAME(ef), "wavpluginparse") == 0) {
                             *static_cast<bool *>(flag) = true;
                         }
                     }),
                     &used);
    gst_element_set_state(playbin, GST_STATE_PLAYING);
    GstBus *bus = gst_element_get_bus(playbin);
    GstMessage *m = gst_bus_timed_pop_filtered(bus, 30 * GST_SECOND,
                                               static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(GST_MESSAGE_TYPE(m), GST_MESSAGE_EOS);
    gst_message_unref(m);
    // The callback may set the flag from a streaming thread. Going to NULL stops those threads, so
    // the check of the flag comes after it.
    gst_element_set_state(playbin, GST_STATE_NULL);
    gst_object_unref(bus);
    gst_object_unref(playbin);
    gst_plugin_feature_set_rank(f, GST_RANK_MARGINAL);
    gst_object_unref(f);
    EXPECT_TRUE(used);
}

// A header behind a 1 MiB LIST chunk costs a handful of upstream pulls: the
// scan's windows come from the read-ahead block.
TEST(Gst, AHeaderCostsAFewPulls) {
    std::string wav = slurp(kSample);
    const uint32_t list = 1 << 20;
    // The size is copied in host byte order while RIFF wants little-endian, so the test assumes a
    // little-endian host. The size counts the four bytes of "INFO", hence list - 4 bytes of
    // filler; being even, it needs no pad byte.
    std::string chunk = "LIST" + std::string(reinterpret_cast<const char *>(&list), 4) + "INFO";
    for (uint32_t i = 0; i < list - 4; ++i) {
        chunk += static_cast<char>('a' + i % 26);
    }
    // Offset 36 is a chunk boundary: 12 bytes of RIFF header, then 8 + 16 of the fmt chunk. The
    // audio moves from offset 100 to 100 + 8 + 1048576 = 1048684.
    wav.insert(36, chunk);
    // The RIFF size leaves out its own 8-byte header and must be worked out after the insertion,
    // to cover the new chunk too.
    const uint32_t riff = static_cast<uint32_t>(wav.size() - 8);
    wav.replace(4, 4, reinterpret_cast<const char *>(&riff), 4);
    const std::string file = tempPath("list.wav");
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // the pipeline opens it.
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
    // The fakesink has no name, so runPipeline finds no "out" and ends on the first error or EOS
    // message from the bus.
    const Outcome refused = runPipeline("filesrc location=\"" + text + "\" ! wavpluginparse ! fakesink");
    EXPECT_EQ(refused.errorDomain, GST_STREAM_ERROR);
    EXPECT_EQ(refused.errorCode, GST_STREAM_ERROR_WRONG_TYPE);
    EXPECT_NE(refused.errorText.find("WAV_END_OF_TRACK"), std::string::npos) << refused.errorText;

    const Outcome unloadable =
        runPipeline("filesrc location=\"" + kSample + "\" ! wavpluginparse plugin-path=/nonexistent/p.so ! fakesink");
    EXPECT_EQ(unloadable.errorDomain, GST_RESOURCE_ERROR);
    EXPECT_NE(unloadable.errorText.find("/nonexistent/p.so"), std::string::npos) << unloadable.errorText;
    // The message must carry the loader's reason as well as the path, so that a wrong path can be
    // told from a library that fails to load for another cause.
    EXPECT_NE(unloadable.errorText.find("No such file"), std::string::npos) << unloadable.errorText;

    // A stream that cannot be pulled from at any offset.
    const Outcome pushed = runPipeline("fdsrc fd=0 ! wavpluginparse ! fakesink");
    EXPECT_NE(pushed.errorText.find("seekable, random-access source"), std::string::npos) << pushed.errorText;

    // Float audio: the plug-in's class 0 has no caps.
    const Outcome other = runPipeline("filesrc location=\"" + kSource +
                                  "/tests/corpus/files/sox-float32-44k-stereo.wav\" ! wavpluginparse ! fakesink");
    EXPECT_EQ(other.errorDomain, GST_STREAM_ERROR);
    EXPECT_EQ(other.errorCode, GST_STREAM_ERROR_CODEC_NOT_FOUND);
    EXPECT_NE(other.errorText.find("decoder type 0"), std::string::npos) << other.errorText;
}

// Upstream fails a pull in the middle of the audio: a RESOURCE READ error.
TEST(Gst, ReadErrorMidStream) {
    // The small grant places the failure inside the audio. Reads in steps of 16384 from offset 100
    // would start at 49252, which is still served, and then at 65636, which fails.
    const Outcome r = runPipeline("failingsrc ! wavpluginparse grant=16384 ! fakesink");
    EXPECT_FALSE(r.eos);
    EXPECT_EQ(r.errorDomain, GST_RESOURCE_ERROR);
    EXPECT_EQ(r.errorCode, GST_RESOURCE_ERROR_READ) << r.errorText;
}

// A file cut inside its data chunk: EOS after the audio that is there.
TEST(Gst, TruncatedFileEndsAfterItsAudio) {
    const std::string file = tempPath("cut.wav");
    // The header still announces 132300 bytes. The cut leaves an odd number, 50001, so the last
    // 16-bit sample is halved, and the comparison below expects that single byte to be handed out
    // too.
    std::ofstream(file, std::ios::binary) << slurp(kSample).substr(0, 100 + 50001);
    const Outcome r = runPipeline("filesrc location=\"" + file + "\" ! wavpluginparse ! appsink name=out");
    EXPECT_TRUE(r.eos) << r.errorText;
    EXPECT_EQ(r.errorDomain, 0u);
    EXPECT_TRUE(r.bytes == sampleAudio().substr(0, 50001)) << r.bytes.size();
}

}  // namespace

int main(int argc, char **argv) {
    // GoogleTest takes its own flags out of argv first, and gst_init then sees the rest. The
    // registry calls below need GStreamer to be initialised.
    testing::InitGoogleTest(&argc, argv);
    gst_init(&argc, &argv);
    // The element from the build tree, as GST_PLUGIN_PATH would find it.
    gst_registry_scan_path(gst_registry_get(), WAV_GST_PLUGIN_DIR);
    // Registered without a plug-in, so the element exists in this process alone, and with rank
    // NONE, so autoplugging does not pick it; it must be named in a description.
    gst_element_register(nullptr, "failingsrc", GST_RANK_NONE, failing_src_get_type());
    return RUN_ALL_TESTS();
}
