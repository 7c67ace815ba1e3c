// What the element's tests share: pipelines run to their end, the sample
// and the corpus, temporary files.
#ifndef WAVGST_TEST_SUPPORT_H
#define WAVGST_TEST_SUPPORT_H

#include <gst/gst.h>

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
    std::vector<guint64> offset, offsetEnd;
    std::vector<bool> discont;
    bool eos = false;
    bool segmentDone = false;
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
                    GstClockTime seekTo = GST_CLOCK_TIME_NONE);

// The pipeline that decodes `file` through `parser` into S16LE.
std::string decodeWith(const std::string &parser, const std::string &file);

extern const std::string kSource;
extern const std::string kSample;  // 16-bit mono at 22050 Hz, 3 s

// The sample's data chunk: 132300 bytes from offset 100.
std::string sampleAudio();
const std::string &sampleBytes();

}  // namespace wavgst_test

#endif
