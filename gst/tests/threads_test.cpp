// Many pipelines at once: the element's instances share the plug-in's code
// and GStreamer's, never a stream's state.
#include <gtest/gtest.h>

#include <dirent.h>
#include <string.h>

#include <algorithm>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "support.h"

using namespace wavgst_test;

namespace {

// What the plug-in reads from `file`, as wavprobe extracts it; ok is false
// when it refuses the file.
struct Reading {
    bool ok = false;
    Bytes audio;
};

Reading readWithProbe(const std::string &file, const std::string &out) {
    const gchar *argv[] = {WAV_PROBE, "--extract", out.c_str(), file.c_str(), nullptr};
    gint status = 0;
    GError *error = nullptr;
    Reading r;
    if (!g_spawn_sync(nullptr, const_cast<gchar **>(argv), nullptr,
                      static_cast<GSpawnFlags>(G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL), nullptr,
                      nullptr, nullptr, nullptr, &status, &error)) {
        ADD_FAILURE() << "cannot run wavprobe: " << error->message;
        g_clear_error(&error);
        return r;
    }
    r.ok = g_spawn_check_wait_status(status, nullptr);
    r.audio = slurp(out);
    return r;
}

std::vector<std::string> corpusFiles() {
    std::vector<std::string> files;
    const std::string dir = kSource + "/tests/corpus/files";
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d)) {
            const std::string name = e->d_name;
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".wav") == 0) {
                files.push_back(dir + "/" + name);
            }
        }
        closedir(d);
    }
    std::sort(files.begin(), files.end());
    files.push_back(kSample);
    return files;
}

}  // namespace

// 64 pipelines at once, each over a corpus file in pull or in push mode
// (upstream a queue, which cannot be pulled from), each giving what the
// plug-in reads from that file alone.
TEST(GstThreads, SixtyFourPipelinesAtOnceEachReadTheirOwnFile) {
    const std::vector<std::string> files = corpusFiles();
    ASSERT_FALSE(files.empty());
    std::vector<Reading> expected;
    for (size_t i = 0; i < files.size(); ++i) {
        expected.push_back(readWithProbe(files[i], tempPath(std::to_string(i) + ".pcm")));
    }
    constexpr int kThreads = 64;
    struct Run {
        size_t file = 0;
        bool push = false;
        Outcome outcome;
    };
    std::vector<Run> runs(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        runs[t].file = static_cast<size_t>(t) % files.size();
        runs[t].push = t % 2 == 1;  // the first files past the corpus's count in both modes
        threads.emplace_back([&run = runs[t], &files] {
            const std::string upstream = "filesrc location=\"" + files[run.file] + "\"" + (run.push ? " ! queue" : "");
            // wavprobe shows the device's reading of the file, so the element shows it too.
            run.outcome = runPipeline(upstream + " ! wavpluginparse name=parse device-reading=true ! appsink name=out");
        });
    }
    for (std::thread &t : threads) {
        t.join();
    }
    int compared = 0;
    for (const Run &run : runs) {
        const Reading &want = expected[run.file];
        SCOPED_TRACE(files[run.file] + (run.push ? " pushed" : " pulled"));
        if (!want.ok) {
            EXPECT_NE(run.outcome.errorDomain, 0u) << "the plug-in refuses it, the element played it";
            continue;
        }
        EXPECT_EQ(run.outcome.errorText, "");
        EXPECT_TRUE(run.outcome.eos);
        EXPECT_EQ(run.outcome.bytes.size(), want.audio.size());
        EXPECT_TRUE(run.outcome.bytes == want.audio);
        ++compared;
    }
    printf("  %d of %d pipelines compared with the plug-in's reading\n", compared, kThreads);
}
