// What the element's push-mode tests share: a pipe fed from a thread, the
// range server over HTTP, a pipeline left running, the comparison with
// pull mode.
#ifndef WAVGST_TEST_PUSH_SUPPORT_H
#define WAVGST_TEST_PUSH_SUPPORT_H

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support.h"

namespace wavgst_test {

using Clock = std::chrono::steady_clock;

// How soon a pushed stream must end, however it ends.
constexpr auto kPrompt = std::chrono::seconds(1);

inline bool writeAll(int fd, const char *data, size_t n) {
    while (n > 0) {
        const ssize_t w = write(fd, data, n);
        if (w <= 0) {
            return false;
        }
        data += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

// A pipe fed from a thread, as another process would feed it: `feed` writes
// into the pipe, which is closed when it returns. fdsrc reads the other end.
class Pipe {
public:
    explicit Pipe(std::function<void(int)> feed) {
        signal(SIGPIPE, SIG_IGN);
        EXPECT_EQ(pipe(fds_), 0);
        writer_ = std::thread([this, feed = std::move(feed)] {
            feed(fds_[1]);
            close(fds_[1]);
        });
    }
    explicit Pipe(const std::string &bytes)
        : Pipe([bytes](int fd) { writeAll(fd, bytes.data(), bytes.size()); }) {}
    ~Pipe() {
        close(fds_[0]);  // a writer still writing fails, and returns
        writer_.join();
    }
    Pipe(const Pipe &) = delete;
    Pipe &operator=(const Pipe &) = delete;

    std::string source() const { return "fdsrc fd=" + std::to_string(fds_[0]); }

private:
    int fds_[2] = {-1, -1};
    std::thread writer_;
};

// The range server under gst/tests/ serving the source tree on 127.0.0.1.
class HttpServer {
public:
    // Serves the source tree, or `root`.
    explicit HttpServer(std::vector<std::string> options = {}, const std::string &root = kSource) {
        gchar *python = g_find_program_in_path("python3");
        if (python == nullptr) {
            why_ = "python3 is not installed: no HTTP server to test souphttpsrc against";
            return;
        }
        if (GstElementFactory *f = gst_element_factory_find("souphttpsrc")) {
            gst_object_unref(f);
        } else {
            why_ = "souphttpsrc is not installed (gstreamer1.0-plugins-good)";
            g_free(python);
            return;
        }
        std::vector<std::string> args = {python, kSource + "/gst/tests/range_server.py", root};
        g_free(python);
        args.insert(args.end(), options.begin(), options.end());
        std::vector<gchar *> argv;
        for (std::string &a : args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        gint out = -1;
        GError *error = nullptr;
        if (!g_spawn_async_with_pipes(nullptr, argv.data(), nullptr, G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr,
                                      &pid_, nullptr, &out, nullptr, &error)) {
            why_ = std::string("cannot start the HTTP server: ") + error->message;
            g_clear_error(&error);
            return;
        }
        FILE *f = fdopen(out, "r");
        char line[32] = {};
        if (f != nullptr && fgets(line, sizeof line, f) != nullptr) {
            port_ = atoi(line);
        }
        if (f != nullptr) {
            fclose(f);
        }
        if (port_ <= 0) {
            why_ = "the HTTP server printed no port";
        }
    }
    ~HttpServer() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
            g_spawn_close_pid(pid_);
        }
    }
    HttpServer(const HttpServer &) = delete;
    HttpServer &operator=(const HttpServer &) = delete;

    // Why the server cannot run here; empty when it runs.
    const std::string &missing() const { return why_; }
    // The URI of a file it serves, by its path from the top.
    std::string uri(const std::string &path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + "/" + path;
    }

private:
    GPid pid_ = 0;
    int port_ = 0;
    std::string why_;
};

inline std::string pullPipeline(const std::string &file) {
    return "filesrc location=\"" + file + "\" ! wavpluginparse name=parse ! appsink name=out";
}

// The same stream through the element whatever its source, in push mode
// (no range pulled) where the source cannot be pulled from.
inline void expectSameAsPull(const Outcome &pushed, const Outcome &pulled) {
    EXPECT_EQ(pushed.pulls, 0u) << "the element pulled from a source that pushes";
    EXPECT_EQ(pushed.eos, pulled.eos) << pushed.errorText;
    EXPECT_EQ(pushed.errorCode, pulled.errorCode) << pushed.errorText << " / " << pulled.errorText;
    EXPECT_TRUE(pushed.bytes == pulled.bytes) << pushed.bytes.size() << " bytes pushed, " << pulled.bytes.size()
                                              << " pulled";
    EXPECT_EQ(pushed.pts, pulled.pts);
    EXPECT_EQ(pushed.duration, pulled.duration);
}

// A pipeline playing until it has handed out a first buffer, then stopped
// as its case says; each must end within kPrompt of being asked to.
struct Running {
    GstElement *pipeline = nullptr;
    GstElement *sink = nullptr;

    explicit Running(const std::string &description) {
        pipeline = gst_parse_launch(description.c_str(), nullptr);
        EXPECT_NE(pipeline, nullptr);
        if (pipeline == nullptr) {
            return;
        }
        sink = gst_bin_get_by_name(GST_BIN(pipeline), "out");
        gst_element_set_state(pipeline, GST_STATE_PLAYING);
    }
    ~Running() {
        if (pipeline != nullptr) {
            gst_element_set_state(pipeline, GST_STATE_NULL);
            gst_object_unref(sink);
            gst_object_unref(pipeline);
        }
    }
    Running(const Running &) = delete;
    Running &operator=(const Running &) = delete;

    GstSample *next(GstClockTime timeout = 5 * GST_SECOND) const {
        return gst_app_sink_try_pull_sample(GST_APP_SINK(sink), timeout);
    }
    // Stops the pipeline; false when it did not stop within kPrompt.
    bool stopsPromptly() {
        const auto start = Clock::now();
        const bool stopped = gst_element_set_state(pipeline, GST_STATE_NULL) == GST_STATE_CHANGE_SUCCESS;
        return stopped && Clock::now() - start < kPrompt;
    }
};

}  // namespace wavgst_test

#endif
