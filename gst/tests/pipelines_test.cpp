// wavpluginparse where GStreamer users put it, beside wavparse: behind
// transforms and queues that pull, in seamless loops, with seeks that land
// on the sample.
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "support.h"

namespace {

using namespace wavgst_test;

const char *const kParsers[] = {"wavparse", "wavpluginparse"};

// Counts GStreamer's criticals and warnings while it lives.
class LogCount {
public:
    LogCount() {
        id_ = g_log_set_handler("GStreamer", static_cast<GLogLevelFlags>(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING),
                                note, this);
    }
    ~LogCount() { g_log_remove_handler("GStreamer", id_); }
    LogCount(const LogCount &) = delete;
    LogCount &operator=(const LogCount &) = delete;
    std::vector<std::string> messages() {
        std::lock_guard<std::mutex> lock(mutex_);
        return messages_;
    }

private:
    static void note(const gchar *, GLogLevelFlags, const gchar *message, gpointer self) {
        auto *c = static_cast<LogCount *>(self);
        std::lock_guard<std::mutex> lock(c->mutex_);
        c->messages_.push_back(message);
    }
    guint id_ = 0;
    std::mutex mutex_;
    std::vector<std::string> messages_;
};

// Transforms and a queue that pull from filesrc for the parser: the bytes of
// the data chunk, in pull mode, and no critical.
TEST(GstPipelines, BehindATransformOrAQueueThatPulls) {
    const std::string file = writeTemp("indexed.wav", indexedWav(44100, 3 * 44100));
    const std::string audio = slurp(file).substr(44);
    const char *const between[] = {
        "identity",
        "capsfilter caps=audio/x-wav",
        "taginject tags=\"title=Between\"",
        "progressreport update-freq=1 silent=true",
        "queue2 ring-buffer-max-size=4194304",
    };
    for (const char *element : between) {
        for (const char *parser : kParsers) {
            SCOPED_TRACE(std::string(element) + " ! " + parser);
            const bool ours = std::string(parser) == "wavpluginparse";
            LogCount log;
            const Outcome r = runPipeline("filesrc location=\"" + file + "\" ! " + element + " ! " + parser +
                                          (ours ? " name=parse grant=16384" : "") + " ! appsink name=out");
            EXPECT_TRUE(r.eos) << r.errorText;
            EXPECT_TRUE(r.bytes == audio) << r.bytes.size() << " bytes";
            EXPECT_TRUE(log.messages().empty()) << log.messages().front();
            if (ours) {
                EXPECT_GT(r.pulls, 10u) << "not in pull mode";
            }
        }
    }
}

}  // namespace
