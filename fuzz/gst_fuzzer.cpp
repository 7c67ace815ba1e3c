// Drives the GStreamer element through a real pipeline from the input:
// appsrc ! wavpluginparse ! fakesink. The first bytes choose how upstream
// delivers the stream (pulled at any offset, pushed with byte seeks, pushed
// without; WAV_GST_FUZZ_PUSH=1 for the last two only), the grant,
// ignore-length, a seek or two and a state change; the rest is the stream.
// Any sanitizer report, GLib critical or hang is a finding; an error on the
// bus is not (the element refuses what it cannot read).
#include <dlfcn.h>
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <mutex>

#include "own_registry.h"

namespace {

constexpr size_t kControlBytes = 8;
// Generous: a pipeline over a few hundred KiB ends in milliseconds, so one
// that has not ended by then has hung.
constexpr GstClockTime kPatience = 20 * GST_SECOND;
constexpr size_t kTinyChunk = 128;
constexpr size_t kTinyRegion = 16 * 1024;

struct Upstream {
    const uint8_t *data = nullptr;
    size_t size = 0;
    size_t chunk = 4096;  // bytes per push in the stream modes
    std::mutex lock;
    size_t offset = 0;  // the next byte to push
};

// appsrc's need-data, on the streaming thread that reads from it: push the
// bytes asked for from where the last seek left off. In random-access mode
// basesrc bounds each read by the size; in the stream modes the end of the
// stream follows the last byte.
void needData(GstAppSrc *src, guint length, gpointer user) {
    Upstream &u = *static_cast<Upstream *>(user);
    std::lock_guard<std::mutex> hold(u.lock);
    if (u.offset >= u.size) {
        gst_app_src_end_of_stream(src);
        return;
    }
    size_t n = gst_app_src_get_stream_type(src) == GST_APP_STREAM_TYPE_RANDOM_ACCESS ? length : u.chunk;
    // Tiny pushes through the header and the first pieces, where reads
    // straddle them; beyond, they would only make each run slow.
    if (n < kTinyChunk && u.offset >= kTinyRegion) {
        n = 4096;
    }
    n = std::min(std::max<size_t>(n, 1), u.size - u.offset);
    GstBuffer *b = gst_buffer_new_memdup(u.data + u.offset, n);
    GST_BUFFER_OFFSET(b) = u.offset;
    u.offset += n;
    gst_app_src_push_buffer(src, b);
}

gboolean seekData(GstAppSrc *, guint64 offset, gpointer user) {
    Upstream &u = *static_cast<Upstream *>(user);
    std::lock_guard<std::mutex> hold(u.lock);
    u.offset = offset;
    return TRUE;
}

// WAV_GST_FUZZ_PUSH=1 keeps to the two push modes, where the element drives
// the plug-in from upstream's pushes.
bool pushOnly = false;

GstAppStreamType streamType(uint8_t c) {
    static const GstAppStreamType types[] = {GST_APP_STREAM_TYPE_RANDOM_ACCESS, GST_APP_STREAM_TYPE_SEEKABLE,
                                             GST_APP_STREAM_TYPE_STREAM};
    return pushOnly ? types[1 + c % 2] : types[c % 3];
}

// A seek from two knob bytes: 0 is none; else the low bits choose the
// flags and the other byte the position, in tenths of a second (255 far
// past any end). In PAUSED always a flushing one: a seek that does not
// flush waits, as in any demuxer, for the streaming thread that the
// prerolled sink holds.
struct Sought {
    bool accepted = false, flushing = false;
};

Sought seekFrom(GstElement *pipeline, uint8_t how, uint8_t where, bool paused) {
    if (how == 0) {
        return {};
    }
    static const int kFlags[] = {GST_SEEK_FLAG_FLUSH,
                                 GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE,
                                 GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_KEY_UNIT | GST_SEEK_FLAG_SNAP_BEFORE,
                                 GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_KEY_UNIT | GST_SEEK_FLAG_SNAP_AFTER,
                                 GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_SEGMENT,
                                 GST_SEEK_FLAG_NONE,
                                 GST_SEEK_FLAG_ACCURATE,
                                 GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE | GST_SEEK_FLAG_SEGMENT};
    const auto flags = static_cast<GstSeekFlags>(kFlags[how % 8] | (paused ? GST_SEEK_FLAG_FLUSH : 0));
    const gint64 start = where == 255 ? gint64(3600) * GST_SECOND : gint64(where) * GST_SECOND / 10;
    // Some with a stop, some in bytes, a few at another rate.
    const bool withStop = how & 0x08;
    const GstFormat format = how & 0x10 ? GST_FORMAT_BYTES : GST_FORMAT_TIME;
    const gdouble rate = how & 0x20 ? 2.0 : 1.0;
    const gint64 from = format == GST_FORMAT_BYTES ? gint64(where) * 1000 : start;
    Sought sought;
    sought.flushing = flags & GST_SEEK_FLAG_FLUSH;
    sought.accepted = gst_element_seek(pipeline, rate, format, flags, GST_SEEK_TYPE_SET, from,
                                       withStop ? GST_SEEK_TYPE_SET : GST_SEEK_TYPE_NONE,
                                       withStop ? from + from / 2 + 1 : -1);
    return sought;
}

[[noreturn]] void hung(const char *where);

// After an accepted flushing seek the pipeline prerolls again, or the
// stream ends there (EOS, an error, a segment seek's end past the last
// sample, which no sink prerolls on): true when it ended. A seek that does
// not flush is waited for by the end of the stream.
bool settleSeek(GstBus *bus, const Sought &sought, const char *where) {
    if (!sought.accepted || !sought.flushing) {
        return false;
    }
    GstMessage *m = gst_bus_timed_pop_filtered(
        bus, kPatience,
        static_cast<GstMessageType>(GST_MESSAGE_ASYNC_DONE | GST_MESSAGE_EOS | GST_MESSAGE_ERROR |
                                    GST_MESSAGE_SEGMENT_DONE));
    if (m == nullptr) {
        hung(where);
    }
    const bool ended = GST_MESSAGE_TYPE(m) != GST_MESSAGE_ASYNC_DONE;
    gst_message_unref(m);
    return ended;
}

// The prerolls' ASYNC_DONE, so that the next is a seek's.
void dropAsyncDone(GstBus *bus) {
    while (GstMessage *m = gst_bus_pop_filtered(bus, GST_MESSAGE_ASYNC_DONE)) {
        gst_message_unref(m);
    }
}

// Whether the stream's end reached the sink since the last flush. The
// pipeline's EOS message alone will not do: under load GstBin now and then
// keeps a sink's EOS that came while the pipeline was still going to
// PLAYING (as much with wavparse).
GstPadProbeReturn noteEnd(GstPad *, GstPadProbeInfo *info, gpointer ended) {
    switch (GST_EVENT_TYPE(GST_PAD_PROBE_INFO_EVENT(info))) {
    case GST_EVENT_EOS:
    case GST_EVENT_SEGMENT_DONE:
        static_cast<std::atomic<bool> *>(ended)->store(true);
        break;
    case GST_EVENT_FLUSH_STOP:
        static_cast<std::atomic<bool> *>(ended)->store(false);
        break;
    default:
        break;
    }
    return GST_PAD_PROBE_OK;
}

// Waits for the end at the sink, an error or a segment's end; false when
// none came.
bool waitForEnd(GstBus *bus, const std::atomic<bool> &atSink) {
    for (GstClockTime waited = 0; waited < kPatience; waited += GST_MSECOND) {
        GstMessage *m = gst_bus_timed_pop_filtered(
            bus, GST_MSECOND,
            static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR | GST_MESSAGE_SEGMENT_DONE));
        if (m != nullptr) {
            gst_message_unref(m);
            return true;
        }
        if (atSink.load()) {
            return true;
        }
    }
    return false;
}

GstStateChangeReturn settle(GstElement *pipeline) {
    return gst_element_get_state(pipeline, nullptr, nullptr, kPatience);
}

bool settled(GstElement *pipeline) { return settle(pipeline) != GST_STATE_CHANGE_ASYNC; }

[[noreturn]] void hung(const char *where) {
    fprintf(stderr, "the pipeline hung: %s\n", where);
    abort();
}

void logFatally(const gchar *domain, GLogLevelFlags level, const gchar *message, gpointer) {
    fprintf(stderr, "%s-%s: %s\n", domain != nullptr ? domain : "", level & G_LOG_LEVEL_CRITICAL ? "CRITICAL" : "WARNING",
            message);
    // Buffers before their segment break a promise to every element
    // downstream, as much as a failed assertion does.
    if ((level & G_LOG_LEVEL_CRITICAL) || strstr(message, "before segment event") != nullptr) {
        abort();
    }
}

}  // namespace

// The element's tests' leak suppressions, for GLib's and GStreamer's
// allocations that live as long as the process.
extern "C" const char *__lsan_default_suppressions() {
    return
#include "lsan_suppressions.inc"
        ;
}

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
    wavgst_test::useOwnRegistry(WAV_GST_TEST_PLUGIN_DIR, WAV_GST_TEST_REGISTRY);
    const char *push = getenv("WAV_GST_FUZZ_PUSH");
    pushOnly = push != nullptr && strcmp(push, "1") == 0;
    gst_init(argc, argv);
    // GLib's pooled threads (the tasks', the async state changes') live on:
    // one that ends while libFuzzer looks for leaks after a run frees its
    // per-thread memory after the scan has passed it over, which is then
    // reported as a leak of 2 032 bytes from g_malloc0.
    g_thread_pool_set_max_unused_threads(-1);
    g_thread_pool_set_max_idle_time(0);
    // A failed assertion in GStreamer is a broken promise of a caller: ours.
    g_log_set_default_handler(logFatally, nullptr);
    GError *error = nullptr;
    GstPlugin *plugin = gst_plugin_load_file(WAV_GST_PLUGIN_FILE, &error);
    if (plugin == nullptr) {
        fprintf(stderr, "cannot load %s: %s\n", WAV_GST_PLUGIN_FILE, error != nullptr ? error->message : "?");
        exit(1);
    }
    gst_object_unref(plugin);
    // Each element loads the plug-in and unloads it when finalized; held
    // open here, its coverage counters stay mapped for libFuzzer to read.
    if (dlopen(WAV_PLUGIN_FILE, RTLD_NOW | RTLD_NODELETE) == nullptr) {
        fprintf(stderr, "cannot load %s: %s\n", WAV_PLUGIN_FILE, dlerror());
        exit(1);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    uint8_t c[kControlBytes] = {0};
    const size_t control = std::min(size, kControlBytes);
    std::copy(data, data + control, c);
    Upstream u;
    u.data = data + control;
    u.size = size - control;
    static const size_t kChunks[] = {4096, 1, 7, 65536, 100, 1 << 20, 3, 16384};
    u.chunk = kChunks[c[0] / 3 % 8];
    static const guint kGrants[] = {65536, 16384, 16385, 100000, 1 << 20, 16384 * 3, 20000, 65536};
    const guint grant = kGrants[c[1] % 8];

    GstElement *pipeline = gst_pipeline_new(nullptr);
    GstElement *src = gst_element_factory_make("appsrc", nullptr);
    GstElement *parse = gst_element_factory_make("wavpluginparse", nullptr);
    GstElement *sink = gst_element_factory_make("fakesink", nullptr);
    if (src == nullptr || parse == nullptr || sink == nullptr) {
        fprintf(stderr, "appsrc, wavpluginparse or fakesink is missing\n");
        abort();
    }
    GstCaps *caps = gst_caps_new_empty_simple("audio/x-wav");
    g_object_set(src, "caps", caps, "format", GST_FORMAT_BYTES, "stream-type", streamType(c[0]), nullptr);
    gst_caps_unref(caps);
    gst_app_src_set_size(GST_APP_SRC(src), static_cast<gint64>(u.size));
    GstAppSrcCallbacks callbacks = {};
    callbacks.need_data = needData;
    callbacks.seek_data = seekData;
    gst_app_src_set_callbacks(GST_APP_SRC(src), &callbacks, &u, nullptr);
    g_object_set(parse, "grant", grant, "ignore-length", (c[1] & 8) != 0, nullptr);
    g_object_set(sink, "sync", FALSE, nullptr);
    std::atomic<bool> atSink{false};
    GstPad *sinkPad = gst_element_get_static_pad(sink, "sink");
    gst_pad_add_probe(sinkPad,
                      static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM | GST_PAD_PROBE_TYPE_EVENT_FLUSH),
                      noteEnd, &atSink, nullptr);
    gst_object_unref(sinkPad);
    gst_bin_add_many(GST_BIN(pipeline), src, parse, sink, nullptr);
    gst_element_link_many(src, parse, sink, nullptr);
    GstBus *bus = gst_element_get_bus(pipeline);

    const uint8_t change = c[7] % 4;
    if (change == 3) {
        // Prerolled, back to READY, and again: the element's second stream.
        gst_element_set_state(pipeline, GST_STATE_PAUSED);
        if (!settled(pipeline)) {
            hung("the first preroll");
        }
        gst_element_set_state(pipeline, GST_STATE_READY);
    }
    gst_element_set_state(pipeline, GST_STATE_PAUSED);
    const GstStateChangeReturn preroll = settle(pipeline);
    if (preroll == GST_STATE_CHANGE_ASYNC) {
        hung("preroll");
    }
    // Refused: the error is on the bus, and no sink prerolls any more.
    bool ended = preroll == GST_STATE_CHANGE_FAILURE;
    if (!ended) {
        dropAsyncDone(bus);
        ended = settleSeek(bus, seekFrom(pipeline, c[3], c[2], true), "the first seek");
    }
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    if (change == 1) {
        // Torn down while its task runs.
        gst_element_set_state(pipeline, GST_STATE_NULL);
    } else {
        if (!ended) {
            if (gst_element_get_state(pipeline, nullptr, nullptr, kPatience) == GST_STATE_CHANGE_ASYNC) {
                hung("going to PLAYING");
            }
            dropAsyncDone(bus);
            ended = settleSeek(bus, seekFrom(pipeline, c[5], c[4], false), "the second seek");
        }
        if (!ended && !waitForEnd(bus, atSink)) {
            hung("playing");
        }
        if (change == 2) {
            // Played again from the start after a stop.
            gst_element_set_state(pipeline, GST_STATE_READY);
            atSink = false;
            gst_element_set_state(pipeline, GST_STATE_PLAYING);
            if (!waitForEnd(bus, atSink)) {
                hung("playing again");
            }
        }
    }
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(bus);
    gst_object_unref(pipeline);
    return 0;
}
