// What the element shows the plug-in: the file's real chunks. Files that
// real writers make and the plug-in's byte scan misreads (cue points and
// tags holding "data" or "fmt " before the audio, RF64, PCM valid bits in a
// wider container, a streaming writer's placeholder size, a byte rate of 0
// with a fact chunk) play their audio in pull mode, through pushfilesrc,
// from a pipe and over HTTP, as wavparse plays them; with device-reading the
// plug-in reads the stream as it stands, as a device does. Audio past 4 GiB
// plays whole.
#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "push_support.h"
#include "support.h"

namespace {

using namespace wavgst_test;

std::string chunk(const std::string &id, const std::string &body) {
    return id + le32(static_cast<guint32>(body.size())) + body + (body.size() % 2 != 0 ? std::string(1, '\0') : "");
}

std::string fmtChunk(guint16 tag, guint16 channels, guint32 rate, guint16 align, guint16 bits) {
    return chunk("fmt ", fmtFields(tag, channels, rate, rate * align, align, bits));
}

std::string riff(const std::string &body, const std::string &id = "RIFF") {
    return id + le32(static_cast<guint32>(body.size() + 4)) + "WAVE" + body;
}

// Audio no header byte resembles: every byte its own.
std::string audioBytes(size_t n) {
    std::string a(n, '\0');
    for (size_t i = 0; i < n; ++i) {
        a[i] = static_cast<char>(i * 7 + i / 251);
    }
    return a;
}

// What the plug-in makes of the file as it stands.
enum class Device { Nothing, Refused, Differs };

struct Fixture {
    const char *name;
    std::string file;
    std::string audio;  // what the file means
    Device device;
};

std::vector<Fixture> fixtures() {
    const std::string audio = audioBytes(9600);
    const std::string fmt16 = fmtChunk(1, 1, 8000, 2, 16);
    std::vector<Fixture> rows;
    // libsndfile: one cue point, which names the chunk it lies in: "data".
    const std::string cue = le32(1) + le32(1) + le32(0) + "data" + le32(0) + le32(0) + le32(0);
    rows.push_back({"cue points before the data chunk", riff(fmt16 + chunk("cue ", cue) + chunk("data", audio)),
                    audio, Device::Nothing});
    const std::string title = "INFOINAM" + le32(18) + "my data is here!!" + std::string(1, '\0');
    rows.push_back({"a title holding \"data\" before the data chunk",
                    riff(fmt16 + chunk("LIST", title) + chunk("data", audio)), audio, Device::Differs});
    const std::string comment = "INFOICMT" + le32(20) + "fmt of the take: 1" + std::string(2, '\0');
    rows.push_back({"a comment holding \"fmt \" before the fmt chunk",
                    riff(chunk("LIST", comment) + fmt16 + chunk("data", audio)), audio, Device::Differs});
    rows.push_back({"a stale fmt chunk in JUNK",
                    riff(chunk("JUNK", "fmt " + le32(16) + fmtFields(1, 2, 44100, 176400, 4, 16)) + fmt16 +
                         chunk("data", audio)),
                    audio, Device::Differs});
    {
        // As FFmpeg writes it with -rf64 always: both sizes 0xFFFFFFFF, the
        // real ones in ds64.
        const std::string body = "ds64" + le32(28) + std::string(8, '\0') + le32(static_cast<guint32>(audio.size())) +
                                 le32(0) + le32(static_cast<guint32>(audio.size() / 2)) + le32(0) + le32(0) + fmt16 +
                                 "data" + le32(0xFFFFFFFF) + audio;
        std::string file = "RF64" + le32(0xFFFFFFFF) + "WAVE" + body;
        file.replace(20, 4, le32(static_cast<guint32>(file.size() - 8)));
        rows.push_back({"RF64", file, audio, Device::Refused});
    }
    rows.push_back({"12 valid bits in 16, stereo", riff(fmtChunk(1, 2, 8000, 4, 12) + chunk("data", audio)), audio,
                    Device::Refused});
    rows.push_back({"20 valid bits in 24", riff(fmtChunk(1, 1, 8000, 3, 20) + chunk("data", audio)), audio,
                    Device::Refused});
    rows.push_back({"5 valid bits in 8", riff(fmtChunk(1, 1, 8000, 1, 5) + chunk("data", audio)), audio,
                    Device::Refused});
    {
        std::string file = riff(fmt16 + "data" + le32(0) + audio);
        file.replace(4, 4, le32(0));
        rows.push_back({"a streaming writer's data size 0, the audio after it", file, audio, Device::Nothing});
    }
    return rows;
}

const char *const kParse = " ! wavpluginparse name=parse ! appsink name=out";

void expectAudio(const Outcome &r, const std::string &audio) {
    EXPECT_TRUE(r.eos) << r.errorText;
    EXPECT_EQ(r.bytes.size(), audio.size());
    EXPECT_TRUE(r.bytes == audio) << "the audio differs";
}

bool have(const char *factory) {
    GstElementFactory *f = gst_element_factory_find(factory);
    if (f != nullptr) {
        gst_object_unref(f);
    }
    return f != nullptr;
}

TEST(GstView, FilesTheScanMisreadsPlayTheirAudioEveryWay) {
    HttpServer http({}, testing::TempDir());
    if (!http.missing().empty()) {
        printf("  %s: HTTP not played\n", http.missing().c_str());
    }
    int n = 0;
    for (const Fixture &f : fixtures()) {
        SCOPED_TRACE(f.name);
        const std::string name = "view" + std::to_string(n++) + ".wav";
        const std::string path = writeTemp(name, f.file);
        const Outcome pulled = runPipeline("filesrc location=\"" + path + "\"" + kParse);
        expectAudio(pulled, f.audio);
        if (have("wavparse")) {
            const Outcome theirs =
                runPipeline("filesrc location=\"" + path + "\" ! wavparse ! appsink name=out");
            EXPECT_TRUE(theirs.bytes == pulled.bytes) << "wavparse: " << theirs.bytes.size() << " bytes";
            EXPECT_EQ(pulled.caps, theirs.caps);
        }
        {
            SCOPED_TRACE("pushfilesrc");
            expectSameAsPull(runPipeline("pushfilesrc location=\"" + path + "\"" + kParse), pulled);
        }
        {
            SCOPED_TRACE("a pipe");
            Pipe pipe(f.file);
            expectAudio(runPipeline(pipe.source() + kParse), f.audio);
        }
        if (http.missing().empty()) {
            SCOPED_TRACE("HTTP");
            expectSameAsPull(runPipeline("souphttpsrc location=" + http.uri(path.substr(testing::TempDir().size())) +
                                         kParse),
                             pulled);
        }
    }
}

TEST(GstView, DeviceReadingShowsThePluginsOwnReading) {
    int n = 0;
    for (const Fixture &f : fixtures()) {
        SCOPED_TRACE(f.name);
        const std::string path = writeTemp("device" + std::to_string(n++) + ".wav", f.file);
        for (const bool pushed : {false, true}) {
            SCOPED_TRACE(pushed ? "pushed" : "pulled");
            const Outcome r = runPipeline(std::string(pushed ? "pushfilesrc" : "filesrc") + " location=\"" + path +
                                          "\" ! wavpluginparse device-reading=true ! appsink name=out");
            switch (f.device) {
            case Device::Nothing:
                EXPECT_TRUE(r.eos) << r.errorText;
                EXPECT_EQ(r.bytes.size(), 0u);
                break;
            case Device::Refused:
                EXPECT_NE(r.errorCode, 0) << "played " << r.bytes.size() << " bytes";
                EXPECT_NE(r.errorText.find("refused"), std::string::npos) << r.errorText;
                break;
            case Device::Differs:
                EXPECT_TRUE(r.errorCode != 0 || r.bytes != f.audio || r.duration.empty() ||
                            r.durationQuery != 600 * GST_MSECOND)
                    << "the device reads it as the file means it";
                break;
            }
        }
    }
}

// VBR MP3 as FFmpeg writes it: a byte rate of 0, the duration in a fact
// chunk. 8 s of it, 8000 bytes a second on average.
TEST(GstView, AByteRateOfZeroWithAFactChunkTimesTheStreamByIt) {
    const std::string fields = fmtFields(0x55, 1, 44100, 0, 1, 0) + le16(12) + le16(1) + le32(2) + le16(417) +
                               le16(1) + le16(0);
    const std::string audio(64000, '\0');
    const std::string file = riff(chunk("fmt ", fields) + chunk("fact", le32(8 * 44100)) + chunk("data", audio));
    const std::string path = writeTemp("vbr.wav", file);
    Seek seek;
    seek.start = 4 * GST_SECOND;
    const Outcome r = runPipeline("filesrc location=\"" + path + "\" ! wavpluginparse ! appsink name=out", &seek);
    ASSERT_TRUE(r.eos) << r.errorText;
    EXPECT_GE(r.durationQuery, static_cast<gint64>(7900 * GST_MSECOND));
    EXPECT_LE(r.durationQuery, static_cast<gint64>(8100 * GST_MSECOND));
    ASSERT_FALSE(r.pts.empty());
    EXPECT_GE(r.pts.front(), 3500 * GST_MSECOND);
    EXPECT_LE(r.pts.front(), 4500 * GST_MSECOND);
    EXPECT_EQ(r.bytes.size(), audio.size() / 2) << "the seek starts half way";

    const Outcome device =
        runPipeline("filesrc location=\"" + path + "\" ! wavpluginparse device-reading=true ! appsink name=out", &seek);
    // The plug-in's own reading: no duration, and the seek starts at 0.
    EXPECT_LE(device.durationQuery, 0);
    EXPECT_EQ(device.bytes.size(), audio.size());
}

}  // namespace

namespace {

// What a pipeline handed out, counted rather than kept: the stream of a
// file past 4 GiB.
struct Counted {
    guint64 bytes = 0;
    GstClockTime firstPts = GST_CLOCK_TIME_NONE, lastPts = GST_CLOCK_TIME_NONE, lastEnd = GST_CLOCK_TIME_NONE;
    std::string firstBytes;  // of the first buffer, up to 16
    bool eos = false;
    std::string error;
    gint64 duration = -1;
};

GstPadProbeReturn countBuffer(GstPad *, GstPadProbeInfo *info, gpointer data) {
    Counted &c = *static_cast<Counted *>(data);
    if ((GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_EVENT_FLUSH) != 0) {
        // A seek: counted from here.
        if (GST_EVENT_TYPE(GST_PAD_PROBE_INFO_EVENT(info)) == GST_EVENT_FLUSH_STOP) {
            c.bytes = 0;
        }
        return GST_PAD_PROBE_OK;
    }
    GstBuffer *b = GST_PAD_PROBE_INFO_BUFFER(info);
    if (c.bytes == 0) {
        c.firstPts = GST_BUFFER_PTS(b);
        char head[16];
        c.firstBytes.assign(head, gst_buffer_extract(b, 0, head, sizeof head));
    }
    c.bytes += gst_buffer_get_size(b);
    c.lastPts = GST_BUFFER_PTS(b);
    c.lastEnd = GST_BUFFER_PTS(b) + GST_BUFFER_DURATION(b);
    return GST_PAD_PROBE_OK;
}

// Runs `description` (its sink named "out") to its end, with a flushing
// accurate seek to `seekTo` once it has prerolled, when one is given.
Counted count(const std::string &description, GstClockTime seekTo = GST_CLOCK_TIME_NONE) {
    Counted c;
    GstElement *pipeline = gst_parse_launch(description.c_str(), nullptr);
    EXPECT_NE(pipeline, nullptr);
    if (pipeline == nullptr) {
        return c;
    }
    GstElement *sink = gst_bin_get_by_name(GST_BIN(pipeline), "out");
    GstPad *pad = gst_element_get_static_pad(sink, "sink");
    const gulong probe = gst_pad_add_probe(
        pad, static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_EVENT_FLUSH), countBuffer, &c,
        nullptr);
    gst_element_set_state(pipeline, GST_STATE_PAUSED);
    if (gst_element_get_state(pipeline, nullptr, nullptr, 60 * GST_SECOND) == GST_STATE_CHANGE_SUCCESS) {
        gst_element_query_duration(pipeline, GST_FORMAT_TIME, &c.duration);
        if (GST_CLOCK_TIME_IS_VALID(seekTo)) {
            EXPECT_TRUE(gst_element_seek_simple(pipeline, GST_FORMAT_TIME,
                                                static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE),
                                                static_cast<gint64>(seekTo)));
            gst_element_get_state(pipeline, nullptr, nullptr, 60 * GST_SECOND);
        }
    }
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstBus *bus = gst_element_get_bus(pipeline);
    GstMessage *m = gst_bus_timed_pop_filtered(bus, 120 * GST_SECOND,
                                               static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    if (m != nullptr && GST_MESSAGE_TYPE(m) == GST_MESSAGE_EOS) {
        c.eos = true;
    } else if (m != nullptr) {
        GError *e = nullptr;
        gst_message_parse_error(m, &e, nullptr);
        c.error = e->message;
        g_clear_error(&e);
    }
    if (m != nullptr) {
        gst_message_unref(m);
    }
    gst_object_unref(bus);
    gst_pad_remove_probe(pad, probe);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pad);
    gst_object_unref(sink);
    gst_object_unref(pipeline);
    return c;
}

// A sparse file of `audio` bytes of 16-bit stereo at 44.1 kHz behind
// `header`, silent but for the frames around `marked`, which hold their own
// index; false where the file system cannot hold it.
bool sparseWav(const std::string &path, const std::string &header, guint64 audio, guint64 marked) {
    FILE *f = fopen(path.c_str(), "wb");
    if (f == nullptr) {
        return false;
    }
    bool ok = fwrite(header.data(), 1, header.size(), f) == header.size();
    std::string frames;
    for (guint32 i = 0; i < 4096; ++i) {
        frames += le32(static_cast<guint32>(marked / 4 + i));
    }
    ok = ok && fseeko(f, static_cast<off_t>(header.size() + marked), SEEK_SET) == 0 &&
         fwrite(frames.data(), 1, frames.size(), f) == frames.size() &&
         ftruncate(fileno(f), static_cast<off_t>(header.size() + audio)) == 0;
    return fclose(f) == 0 && ok;
}

}  // namespace

// Past 4 GiB, where the plug-in's offsets end: a recorder that left both
// sizes at 0xFFFFFFFF, and RF64, play all their audio, pulled, pushed and
// from a pipe, timed on across the plug-in's windows, and a seek to the
// time of byte 4.5 GiB lands on its frame.
TEST(GstView, AudioPast4GiBPlaysWholeWithExactSeeks) {
    constexpr guint64 kAudio = 5ull << 30;      // 5 GiB of audio
    constexpr guint64 kMarked = 9ull << 29;     // 4.5 GiB in
    constexpr guint64 kRate = 176400;           // bytes a second
    const std::string fmt = fmtChunk(1, 2, 44100, 4, 16);
    std::string rf64 = "RF64" + le32(0xFFFFFFFF) + "WAVE" + "ds64" + le32(28) + le32(static_cast<guint32>(kAudio + 72)) +
                       le32(static_cast<guint32>((kAudio + 72) >> 32)) + le32(static_cast<guint32>(kAudio)) +
                       le32(static_cast<guint32>(kAudio >> 32)) + le32(static_cast<guint32>(kAudio / 4)) +
                       le32(static_cast<guint32>(kAudio / 4 >> 32)) + le32(0) + fmt + "data" + le32(0xFFFFFFFF);
    const std::string placeholder = "RIFF" + le32(0xFFFFFFFF) + "WAVE" + fmt + "data" + le32(0xFFFFFFFF);
    const GstClockTime whole = gst_util_uint64_scale(kAudio, GST_SECOND, kRate);
    const GstClockTime markedAt = gst_util_uint64_scale(kMarked, GST_SECOND, kRate);
    for (const auto &[name, header] : {std::pair<const char *, std::string>{"placeholder sizes", placeholder},
                                       {"RF64", rf64}}) {
        SCOPED_TRACE(name);
        const std::string path = tempPath(std::string(name).substr(0, 4) + ".wav");
        if (!sparseWav(path, header, kAudio, kMarked)) {
            GTEST_SKIP() << "no room for a sparse file of 5 GiB";
        }
        // Pushed: a queue between, which cannot be pulled from.
        for (const char *queue : {"", " ! queue"}) {
            SCOPED_TRACE(*queue != '\0' ? "pushed" : "pulled");
            const std::string pipeline = "filesrc blocksize=1048576 location=\"" + path + "\"" + queue +
                                         " ! wavpluginparse grant=1048576 ! fakesink name=out sync=false";
            const Counted all = count(pipeline);
            EXPECT_TRUE(all.eos) << all.error;
            EXPECT_EQ(all.bytes, kAudio);
            EXPECT_EQ(all.lastEnd, whole);
            EXPECT_EQ(all.duration, static_cast<gint64>(whole));
            const Counted sought = count(pipeline, markedAt);
            EXPECT_TRUE(sought.eos) << sought.error;
            EXPECT_EQ(sought.firstPts, markedAt);
            EXPECT_EQ(sought.bytes, kAudio - kMarked);
            EXPECT_EQ(sought.firstBytes.substr(0, 4), le32(static_cast<guint32>(kMarked / 4)))
                << "the seek lands off its frame";
        }
        // Through a pipe, the windows in order.
        SCOPED_TRACE("a pipe");
        Pipe pipe([&path](int fd) {
            FILE *f = fopen(path.c_str(), "rb");
            std::string block(1 << 20, '\0');
            for (size_t n; f != nullptr && (n = fread(&block[0], 1, block.size(), f)) > 0;) {
                if (!writeAll(fd, block.data(), n)) {
                    break;
                }
            }
            if (f != nullptr) {
                fclose(f);
            }
        });
        const Counted piped = count(pipe.source() + " blocksize=1048576 ! wavpluginparse grant=1048576 ! "
                                                    "fakesink name=out sync=false");
        EXPECT_TRUE(piped.eos) << piped.error;
        EXPECT_EQ(piped.bytes, kAudio);
        EXPECT_EQ(piped.lastEnd, whole);
    }
    std::remove(tempPath("plac.wav").c_str());
    std::remove(tempPath("RF64.wav").c_str());
}
