// Download buffering, beside wavparse: queue2 storing the stream in a file
// or a ring buffer, and downloadbuffer, between an HTTP source and the
// parser. The parser starts before the download knows the stream's length;
// a length not known yet is no empty stream.
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "push_support.h"
#include "support.h"

namespace {

using namespace wavgst_test;

const char *const kParsers[] = {"wavparse", "wavpluginparse"};

std::string tempTemplate() { return tempPath("download-XXXXXX"); }

// Each buffering element the players put between souphttpsrc and a parser:
// both parsers hand out the whole data chunk, and the element's duration
// is wavparse's.
TEST(GstDownload, BufferedDownloadsPlayTheWholeStream) {
    HttpServer http;
    if (!http.missing().empty()) {
        GTEST_SKIP() << http.missing();
    }
    const std::string buffers[] = {
        "queue2 temp-template=\"" + tempTemplate() + "\"",
        "queue2 ring-buffer-max-size=4194304 temp-template=\"" + tempTemplate() + "\"",
        "queue2 ring-buffer-max-size=4194304",
        "downloadbuffer temp-template=\"" + tempTemplate() + "\"",
        "queue2 temp-template=\"" + tempTemplate() + "\" ! typefind",
    };
    for (const std::string &buffer : buffers) {
        gint64 theirs = -1;
        for (const char *parser : kParsers) {
            SCOPED_TRACE(buffer + " ! " + parser);
            const Outcome r = runPipeline("souphttpsrc location=" + http.uri("samples/tone.wav") + " ! " + buffer +
                                          " ! " + parser + " ! appsink name=out");
            EXPECT_TRUE(r.eos) << r.errorText;
            EXPECT_TRUE(r.bytes == sampleAudio()) << r.bytes.size() << " bytes";
            if (std::string(parser) == "wavparse") {
                theirs = r.durationQuery;
            } else {
                EXPECT_EQ(r.durationQuery, theirs);
                EXPECT_EQ(r.durationQuery, static_cast<gint64>(3 * GST_SECOND));
            }
        }
    }
}

// Files shorter than a block the element reads ahead (a prompt of a few
// KiB, RF64 too): a download still under way refuses (queue2) or waits for
// ever for (downloadbuffer) bytes past what has come, so the element asks
// for no more than it needs while the length is not known.
TEST(GstDownload, ShortFilesPlayThroughEveryBuffer) {
    HttpServer http;
    if (!http.missing().empty()) {
        GTEST_SKIP() << http.missing();
    }
    const std::string buffers[] = {
        "queue2 temp-template=\"" + tempTemplate() + "\"",
        "queue2 ring-buffer-max-size=4194304",
        "downloadbuffer temp-template=\"" + tempTemplate() + "\"",
    };
    for (const char *file : {"tests/corpus/files/sox-ulaw-8k-mono.wav", "tests/corpus/files/sndfile-pcm16-rf64.wav",
                             "tests/corpus/files/ffmpeg-pcm_s16le-22k-mono-data-in-list.wav"}) {
        for (const std::string &buffer : buffers) {
            SCOPED_TRACE(std::string(file) + " ! " + buffer);
            const std::string pipe = "souphttpsrc location=" + http.uri(file) + " ! " + buffer + " ! ";
            const Outcome theirs = runPipeline(pipe + "wavparse ! appsink name=out");
            const Outcome ours = runPipeline(pipe + "wavpluginparse ! appsink name=out");
            EXPECT_TRUE(ours.eos) << ours.errorText;
            EXPECT_GT(ours.bytes.size(), 0u);
            EXPECT_TRUE(ours.bytes == theirs.bytes) << ours.bytes.size() << " bytes, wavparse " << theirs.bytes.size();
        }
    }
}

// A stream behind queue2 in download mode, sought to 2 s once prerolled,
// from HTTP and from a file: the audio from there on, as wavparse gives it.
TEST(GstDownload, ASeekAfterPrerollInADownload) {
    HttpServer http;
    std::vector<std::string> sources = {"filesrc location=\"" + kSample + "\""};
    if (http.missing().empty()) {
        sources.push_back("souphttpsrc location=" + http.uri("samples/tone.wav"));
    } else {
        printf("  no HTTP source: %s\n", http.missing().c_str());
    }
    for (const std::string &source : sources) {
        Outcome theirs;
        for (const char *parser : kParsers) {
            SCOPED_TRACE(source + " ! " + parser);
            const Outcome r = runPipeline(source + " ! queue2 temp-template=\"" + tempTemplate() + "\" ! " + parser +
                                              " ! appsink name=out",
                                          GST_SEEK_FLAG_FLUSH, 2 * GST_SECOND);
            EXPECT_TRUE(r.seekAccepted);
            EXPECT_TRUE(r.eos) << r.errorText;
            // 16-bit mono at 22050 Hz: 2 s is byte 88200 of the audio.
            EXPECT_TRUE(r.bytes == sampleAudio().substr(88200)) << r.bytes.size() << " bytes";
            if (std::string(parser) == "wavparse") {
                theirs = r;
            } else if (!r.pts.empty() && !theirs.pts.empty()) {
                EXPECT_EQ(r.pts.front(), theirs.pts.front());
            }
        }
    }
}

}  // namespace
