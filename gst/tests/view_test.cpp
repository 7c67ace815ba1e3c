// What the element shows the plug-in: the file's real chunks. Files that
// real writers make and the plug-in's byte scan misreads (cue points and
// tags holding "data" or "fmt " before the audio, RF64, PCM valid bits in a
// wider container, a streaming writer's placeholder size, a byte rate of 0
// with a fact chunk) play their audio in pull mode, through pushfilesrc,
// from a pipe and over HTTP, as wavparse plays them; with device-reading the
// plug-in reads the stream as it stands, as a device does.
#include <gtest/gtest.h>

#include <string>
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
