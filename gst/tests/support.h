// What the element's tests share: pipelines run to their end, the sample
// and the corpus, temporary files.
#ifndef WAVGST_TEST_SUPPORT_H
#define WAVGST_TEST_SUPPORT_H

#include <gst/gst.h>

#include <functional>
#include <string>
#include <vector>

namespace wavgst_test {

using Bytes = std::string;

std::string slurp(const std::string &path);

// A path in the test's temporary directory, unique to the running test.
std::string tempPath(const std::string &name);

// Writes `bytes` to tempPath(name) and returns the path.
std::string writeTemp(const std::string &name, const std::string &bytes);

struct Outcome {
    Bytes bytes;
    std::vector<GstClockTime> pts, duration;
    std::vector<gsize> sizes, maxSizes;  // bytes in each buffer, and its memory's
    std::vector<guint64> offset, offsetEnd;
    std::vector<bool> discont;
    std::vector<GstEventType> events;  // as they reached the sink
    std::string caps;                  // of the first buffer
    GstSegment segment{};              // the first buffer's
    bool seekAccepted = false;
    bool eos = false;
    bool segmentDone = false;
    GQuark errorDomain = 0;
    int errorCode = 0;
    std::string errorText;  // message and debug text
    bool missingPlugin = false;
    gint64 durationQuery = -1, positionQuery = -1;
    guint64 pulls = 0;
    std::string codec, container;
    guint bitrate = 0;
};

struct Seek {
    GstSeekFlags flags = GST_SEEK_FLAG_FLUSH;
    GstClockTime start = 0;
    GstClockTime stop = GST_CLOCK_TIME_NONE;
    gdouble rate = 1.0;
    GstFormat format = GST_FORMAT_TIME;
    // Sent to the element named "parse" in READY rather than to the
    // prerolled pipeline.
    bool beforeStart = false;
};

// Adds a sample's buffer (its bytes and fields) to the outcome, and
// releases the sample.
void keep(Outcome &r, GstSample *sample);

// Runs a pipeline whose last element is an appsink named "out" to EOS,
// segment-done or an error, with an optional seek once it has prerolled.
Outcome runPipeline(const std::string &description, const Seek *seek);
Outcome runPipeline(const std::string &description, GstSeekFlags seekFlags = GST_SEEK_FLAG_NONE,
                    GstClockTime seekTo = GST_CLOCK_TIME_NONE);

// The little-endian fields of a file built in a test.
std::string le16(unsigned v);
std::string le32(guint32 v);

// A canonical WAV file: RIFF, WAVE, a fmt chunk of `fmt`, a data chunk
// whose size field says `dataSize` and which holds `audio`.
std::string wavFile(const std::string &fmt, const std::string &audio, guint32 dataSize);
// The 16 bytes of a fmt chunk's fields.
std::string fmtFields(guint16 tag, guint16 channels, guint32 rate, guint32 bytesPerSecond, guint16 blockAlign,
                      guint16 bits);

// A 16-bit stereo WAV file whose every frame holds its own index (left the
// low 16 bits, right the high), with `tail` bytes more of a partial frame.
std::string indexedWav(guint32 rate, guint32 frames, guint32 tail = 0);

// The index held by the frame at `byte` of an indexedWav's audio.
guint32 frameIndexAt(const std::string &audio, size_t byte);

// The pipeline that decodes `file` through `parser` into S16LE.
std::string decodeWith(const std::string &parser, const std::string &file);

// The bytes of every sample an appsink hands out until none comes within
// `timeout`: a pipeline the test drives itself, drained.
Bytes drainSink(GstElement *sink, GstClockTime timeout);

// How a pipeline the test set playing ended: the type of the first EOS or
// error on its bus within `timeout`, or 0 when neither came.
GstMessageType endOf(GstElement *pipeline, GstClockTime timeout);

// A pipeline that stalls fails in seconds: this long with no buffer and no
// message, however long the stream.
constexpr int kStallSeconds = 20;
bool stalledSince(gint64 lastProgress);  // g_get_monotonic_time() of the last

// endOf for a stream of any length: waits while `progress` (bytes delivered,
// say) keeps changing, and gives 0 once it has not for kStallSeconds.
GstMessageType endOfUnlessStalled(GstElement *pipeline, const std::function<guint64()> &progress);

// Notes GStreamer's criticals and warnings while it lives.
class LogCount {
public:
    LogCount();
    ~LogCount();
    LogCount(const LogCount &) = delete;
    LogCount &operator=(const LogCount &) = delete;
    std::vector<std::string> messages();

private:
    static void note(const gchar *domain, GLogLevelFlags level, const gchar *message, gpointer self);
    guint id_ = 0;
    GMutex mutex_;
    std::vector<std::string> messages_;
};

extern const std::string kSource;
extern const std::string kSample;  // 16-bit mono at 22050 Hz, 3 s

// The sample's data chunk: 132300 bytes from offset 100.
std::string sampleAudio();
const std::string &sampleBytes();

}  // namespace wavgst_test

#endif
