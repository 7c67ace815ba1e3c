// The element inside decodebin3 and playbin3, beside wavparse, with streams
// that fit in one piece: a short coded track played gaplessly after another,
// a stream no decoder takes, a stream with no audio at all. Each must end
// (EOS or an error) within seconds; none may stall.
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "support.h"

namespace {

using namespace wavgst_test;

const char *const kParsers[] = {"wavparse", "wavpluginparse"};

// How long a playlist of a few seconds, played in real time, may take to
// end: its length and the time the support gives a pipeline that stalls.
constexpr GstClockTime kEnds = (6 + kStallSeconds) * GST_SECOND;

// The parser under test is the one decodebin3 and playbin3 pick while this
// lives: the element's rank is raised above wavparse's, then put back.
class Preferred {
public:
    explicit Preferred(const std::string &parser) {
        if (parser == "wavpluginparse") {
            feature_ = GST_PLUGIN_FEATURE(gst_element_factory_find("wavpluginparse"));
            gst_plugin_feature_set_rank(feature_, GST_RANK_PRIMARY + 1);
        }
    }
    ~Preferred() {
        if (feature_ != nullptr) {
            gst_plugin_feature_set_rank(feature_, GST_RANK_MARGINAL);
            gst_object_unref(feature_);
        }
    }
    Preferred(const Preferred &) = delete;
    Preferred &operator=(const Preferred &) = delete;

private:
    GstPluginFeature *feature_ = nullptr;
};

std::string uriOf(const std::string &path) {
    gchar *uri = gst_filename_to_uri(path.c_str(), nullptr);
    std::string s = uri;
    g_free(uri);
    return s;
}

// Whether an element of `factory` was made anywhere inside `bin`.
void noteFactory(GstElement *bin, const std::string &factory, bool *used) {
    struct Want {
        std::string factory;
        bool *used;
    };
    g_signal_connect_data(
        bin, "deep-element-added",
        G_CALLBACK(+[](GstBin *, GstBin *, GstElement *e, gpointer data) {
            const Want &w = *static_cast<Want *>(data);
            GstElementFactory *f = gst_element_get_factory(e);
            if (f != nullptr && w.factory == GST_OBJECT_NAME(f)) {
                *w.used = true;
            }
        }),
        new Want{factory, used}, +[](gpointer data, GClosure *) { delete static_cast<Want *>(data); },
        static_cast<GConnectFlags>(0));
}

// The test's own short files: a PCM track to play first, long enough that
// the next is queued while it plays (2 s), and coded tracks of a few
// seconds, each under one piece of the element's (64 KiB) but over one of
// wavparse's (a few KiB: wavparse stalls the same way on a track it hands
// out in one buffer).
std::string pcmTrack() {
    std::string audio;
    for (guint32 i = 0; i < 2 * 44100; ++i) {
        audio += le32(i * 2654435761u);  // noise, so no decoder sees silence
    }
    return wavFile(fmtFields(1, 2, 44100, 176400, 4, 16), audio, static_cast<guint32>(audio.size()));
}

// µ-law, 2 s of 8 kHz mono.
std::string mulawTrack() {
    const std::string audio(16000, '\x55');
    return wavFile(fmtFields(7, 1, 8000, 8000, 1, 8) + le16(0), audio, static_cast<guint32>(audio.size()));
}

// GSM 6.10 in Microsoft's framing, 4 s: 100 blocks of 65 bytes, each 320
// samples (the extension's one field).
std::string gsmTrack() {
    const std::string audio(100 * 65, '\0');
    return wavFile(fmtFields(0x31, 1, 8000, 1625, 65, 0) + le16(2) + le16(320), audio,
                   static_cast<guint32>(audio.size()));
}

// G.726 at 32 kbit/s, 2 s.
std::string g726Track() {
    const std::string audio(8000, '\0');
    return wavFile(fmtFields(0x45, 1, 8000, 4000, 1, 4) + le16(0), audio, static_cast<guint32>(audio.size()));
}

// What playbin3 did with a playlist: the tracks that started, the bytes the
// sink took, how it ended.
struct Played {
    int started = 0;
    guint64 bytes = 0;
    GstMessageType end = static_cast<GstMessageType>(0);
    std::string error;
    bool used = false;
};

// Plays `uris` through playbin3, each next one queued from about-to-finish
// as a gapless player does, with `parser` preferred.
Played playGapless(const std::string &parser, const std::vector<std::string> &uris) {
    Played p;
    Preferred preferred(parser);
    GstElement *playbin = gst_element_factory_make("playbin3", nullptr);
    EXPECT_NE(playbin, nullptr);
    if (playbin == nullptr) {
        return p;
    }
    // In real time, as a player plays: the next track is queued while the
    // first one plays, not while it prerolls.
    GstElement *sink = gst_element_factory_make("fakesink", nullptr);
    g_object_set(sink, "sync", TRUE, "signal-handoffs", TRUE, nullptr);
    std::atomic<guint64> bytes{0};
    g_signal_connect(sink, "handoff", G_CALLBACK(+[](GstElement *, GstBuffer *b, GstPad *, gpointer data) {
                         *static_cast<std::atomic<guint64> *>(data) += gst_buffer_get_size(b);
                     }),
                     &bytes);
    g_object_set(playbin, "uri", uris.front().c_str(), "audio-sink", sink, "video-sink",
                 gst_element_factory_make("fakesink", nullptr), nullptr);
    struct Queue {
        std::mutex mutex;
        std::vector<std::string> next;
    } queue;
    queue.next.assign(uris.begin() + 1, uris.end());
    g_signal_connect(playbin, "about-to-finish", G_CALLBACK(+[](GstElement *pb, gpointer data) {
                         Queue &q = *static_cast<Queue *>(data);
                         std::lock_guard<std::mutex> lock(q.mutex);
                         if (!q.next.empty()) {
                             g_object_set(pb, "uri", q.next.front().c_str(), nullptr);
                             q.next.erase(q.next.begin());
                         }
                     }),
                     &queue);
    noteFactory(playbin, parser, &p.used);
    gst_element_set_state(playbin, GST_STATE_PLAYING);
    GstBus *bus = gst_element_get_bus(playbin);
    const gint64 deadline = g_get_monotonic_time() + static_cast<gint64>(kEnds / GST_USECOND);
    while (p.end == 0 && g_get_monotonic_time() < deadline) {
        GstMessage *m = gst_bus_timed_pop_filtered(
            bus, 100 * GST_MSECOND,
            static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR | GST_MESSAGE_STREAM_START));
        if (m == nullptr) {
            continue;
        }
        if (GST_MESSAGE_TYPE(m) == GST_MESSAGE_STREAM_START) {
            ++p.started;
        } else {
            p.end = GST_MESSAGE_TYPE(m);
            if (p.end == GST_MESSAGE_ERROR) {
                GError *e = nullptr;
                gst_message_parse_error(m, &e, nullptr);
                p.error = e->message;
                g_clear_error(&e);
            }
        }
        gst_message_unref(m);
    }
    gst_object_unref(bus);
    gst_element_set_state(playbin, GST_STATE_NULL);
    gst_object_unref(playbin);
    p.bytes = bytes;
    return p;
}

bool haveFactory(const char *name) {
    GstElementFactory *f = gst_element_factory_find(name);
    if (f != nullptr) {
        gst_object_unref(f);
    }
    return f != nullptr;
}

// playbin3, about-to-finish queuing a short coded file after a PCM one:
// the second track starts and the playlist ends, decoding what wavparse's
// decodes. A row is skipped where its decoder is not installed.
TEST(GstDecodebin3, Playbin3PlaysAShortCodedTrackGaplessly) {
    const struct {
        const char *name, *decoder;
        std::string bytes;
    } rows[] = {{"mulaw", "mulawdec", mulawTrack()}, {"gsm", "avdec_gsm_ms", gsmTrack()},
                {"g726", "avdec_g726", g726Track()}};
    const std::string first = uriOf(writeTemp("pcm.wav", pcmTrack()));
    int played = 0;
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        if (!haveFactory(row.decoder)) {
            printf("  skipped %s: no %s here\n", row.name, row.decoder);
            continue;
        }
        const std::string second = uriOf(writeTemp(std::string(row.name) + ".wav", row.bytes));
        guint64 theirs = 0;
        for (const char *parser : kParsers) {
            SCOPED_TRACE(parser);
            const Played p = playGapless(parser, {first, second});
            EXPECT_TRUE(p.used);
            EXPECT_EQ(p.end, GST_MESSAGE_EOS) << p.error;
            EXPECT_EQ(p.started, 2) << "tracks that started";
            if (std::string(parser) == "wavparse") {
                theirs = p.bytes;
            } else {
                EXPECT_EQ(p.bytes, theirs) << "bytes decoded";
            }
        }
        ++played;
    }
    if (played == 0) {
        GTEST_SKIP() << "none of the decoders is installed";
    }
}

// A stream under one piece whose caps no decoder takes (µ-law in the
// extensible form, whose caps GStreamer's RIFF library leaves without a
// rate) is an error in decodebin3, as wavparse's not-linked is: not a
// pipeline that waits for ever.
TEST(GstDecodebin3, AShortStreamNoDecoderTakesIsAnError) {
    const std::string ext = le16(22) + le16(8) + le32(4) + le32(7) + le16(0) + le16(0x10) +
                            std::string("\x80\x00\x00\xaa\x00\x38\x9b\x71", 8);
    const std::string file =
        writeTemp("mulaw-ext.wav", wavFile(fmtFields(0xFFFE, 1, 8000, 8000, 1, 8) + ext, std::string(16000, '\x55'),
                                           16000));
    for (const char *parser : kParsers) {
        SCOPED_TRACE(parser);
        const Outcome r =
            runPipeline("filesrc location=\"" + file + "\" ! " + parser + " ! decodebin3 ! appsink name=out");
        EXPECT_FALSE(r.eos);
        EXPECT_NE(r.errorDomain, 0u) << "no error";
        EXPECT_TRUE(r.errorDomain == GST_STREAM_ERROR || r.errorDomain == GST_CORE_ERROR) << r.errorText;
    }
}

// What a parser's source pad sends, in order, for a stream it hands out in
// one buffer: event names, "buffer" for each run of buffers.
std::vector<std::string> sentInOrder(const std::string &parser, const std::string &file) {
    std::vector<std::string> sent;
    GstElement *pipeline = gst_parse_launch(
        ("filesrc location=\"" + file + "\" ! " + parser + " name=p ! fakesink").c_str(), nullptr);
    EXPECT_NE(pipeline, nullptr);
    if (pipeline == nullptr) {
        return sent;
    }
    GstElement *p = gst_bin_get_by_name(GST_BIN(pipeline), "p");
    GstPad *src = gst_element_get_static_pad(p, "src");
    gst_pad_add_probe(src, static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM | GST_PAD_PROBE_TYPE_BUFFER),
                      +[](GstPad *, GstPadProbeInfo *info, gpointer data) {
                          auto &names = *static_cast<std::vector<std::string> *>(data);
                          const std::string name = (info->type & GST_PAD_PROBE_TYPE_BUFFER) != 0
                                                       ? "buffer"
                                                       : GST_EVENT_TYPE_NAME(GST_PAD_PROBE_INFO_EVENT(info));
                          if (names.empty() || names.back() != name || name != "buffer") {
                              names.push_back(name);
                          }
                          return GST_PAD_PROBE_OK;
                      },
                      &sent, nullptr);
    gst_object_unref(src);
    gst_object_unref(p);
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    EXPECT_EQ(endOf(pipeline, kEnds), GST_MESSAGE_EOS);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    return sent;
}

// A stream in one piece is announced as wavparse announces it: stream-start,
// caps, segment, tags, the audio, EOS; what parsebin and decodebin3 see
// from every demuxer.
TEST(GstDecodebin3, AStreamInOnePieceIsAnnouncedInWavparsesOrder) {
    const std::string file = writeTemp("mulaw.wav", mulawTrack());
    const std::vector<std::string> ours = sentInOrder("wavpluginparse", file);
    const std::vector<std::string> theirs = sentInOrder("wavparse", file);
    EXPECT_EQ(ours, (std::vector<std::string>{"stream-start", "caps", "segment", "tag", "buffer", "eos"}));
    EXPECT_EQ(ours, theirs);
}

// A data chunk of no bytes: the stream ends, with EOS, in decodebin3 and in
// playbin3.
TEST(GstDecodebin3, AStreamWithNoAudioEnds) {
    const std::string path = writeTemp("empty.wav", wavFile(fmtFields(1, 2, 44100, 176400, 4, 16), "", 0));
    {
        SCOPED_TRACE("decodebin3");
        const Outcome r =
            runPipeline("filesrc location=\"" + path + "\" ! wavpluginparse ! decodebin3 ! appsink name=out");
        EXPECT_TRUE(r.eos) << r.errorText;
        EXPECT_EQ(r.errorDomain, 0u) << r.errorText;
        EXPECT_TRUE(r.bytes.empty());
    }
    {
        SCOPED_TRACE("playbin3");
        const Played p = playGapless("wavpluginparse", {uriOf(path)});
        EXPECT_TRUE(p.used);
        EXPECT_EQ(p.end, GST_MESSAGE_EOS) << p.error;
        EXPECT_EQ(p.bytes, 0u);
    }
}

}  // namespace
