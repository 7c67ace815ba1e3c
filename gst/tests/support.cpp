/*
 * Runs GStreamer pipelines for the tests and gathers what comes out of them: an Outcome holds the
 * bytes, the timing of the buffers, the tags, the events, the error and the answers to queries.
 * runPipeline builds a pipeline from launch text, seeks if asked to, then alternates between the
 * appsink named "out" and the bus until the stream ends, fails or stalls. Other helpers build WAV
 * files byte by byte, wait for the end of a pipeline a test drives itself, and collect GStreamer's
 * log warnings. main must set up the registry and register failingsrc before the tests run.
 */
#include "support.h"

#include "own_registry.h"

#include <gst/app/gstappsink.h>
#include <gst/base/gstbasesrc.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

namespace wavgst_test {

const std::string kSource = WAV_SOURCE_DIR;
// Built from kSource, so it has to stay below it: globals in one source file are initialised from
// top to bottom.
const std::string kSample = kSource + "/samples/tone.wav";

// A file that cannot be opened gives an empty string rather than an error.
std::string slurp(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Works only inside a running test, since current_test_info() is null elsewhere. The test's name
// keeps tests apart, but the same name used twice within one test is the same file, written over.
std::string tempPath(const std::string &name) {
    // A parameterised test's name holds a slash.
    std::string test = testing::UnitTest::GetInstance()->current_test_info()->name();
    std::replace(test.begin(), test.end(), '/', '_');
    return testing::TempDir() + "gst_" + test + "_" + name;
}

std::string writeTemp(const std::string &name, const std::string &bytes) {
    const std::string path = tempPath(name);
    // The stream is a temporary, closed at the end of this statement, so the bytes are on disk
    // before a pipeline opens the path.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

// The sample's audio starts at byte 100 and is 132300 bytes long: 66150 mono 16-bit samples, 3 s
// at 22050 Hz. If the sample cannot be read, substr throws, as 100 is past the end of an empty
// string.
std::string sampleAudio() { return slurp(kSample).substr(100, 132300); }

// Read once and kept, because failingsrc asks for it at each fill and each size query.
const std::string &sampleBytes() {
    static const std::string bytes = slurp(kSample);
    return bytes;
}

// Takes over the caller's reference to the sample and releases it at the end. The buffer, caps and
// segment are borrowed from the sample, so the unref has to come last.
void keep(Outcome &r, GstSample *sample) {
    GstBuffer *b = gst_sample_get_buffer(sample);
    GstMapInfo map;
    gst_buffer_map(b, &map, GST_MAP_READ);
    r.bytes.append(reinterpret_cast<const char *>(map.data), map.size);
    gst_buffer_unmap(b, &map);
    // An empty pts list marks the first sample, so this test must precede the push_back calls
    // below. Segment and caps are those of the first buffer; later changes are not recorded.
    if (r.pts.empty()) {
        r.segment = *gst_sample_get_segment(sample);
        if (GstCaps *caps = gst_sample_get_caps(sample)) {
            gchar *text = gst_caps_to_string(caps);
            r.caps = text;
            g_free(text);
        }
    }
    gsize offset = 0, maxSize = 0;
    // maxSize is the memory allocated behind the buffer, which may exceed the bytes it holds. It
    // shows a small buffer that was cut from a huge allocation.
    gst_buffer_get_sizes(b, &offset, &maxSize);
    r.sizes.push_back(map.size);
    r.maxSizes.push_back(maxSize);
    r.pts.push_back(GST_BUFFER_PTS(b));
    r.duration.push_back(GST_BUFFER_DURATION(b));
    r.offset.push_back(GST_BUFFER_OFFSET(b));
    r.offsetEnd.push_back(GST_BUFFER_OFFSET_END(b));
    r.discont.push_back(GST_BUFFER_IS_DISCONT(b));
    gst_sample_unref(sample);
}


namespace {

// A random-access source of the sample whose reads fail from byte 50000 on,
// or with "ends" set, end there: a file cut while it plays, its size as it
// was.
struct FailingSrc {
    // The parent must be the first member: GObject casts between the instance and its base by
    // address.
    GstBaseSrc parent;
    // GObject zero-fills new instances, so this starts as FALSE, in line with the property's
    // default.
    gboolean ends;
};
struct FailingSrcClass {
    GstBaseSrcClass parent;
};
GType failing_src_get_type();
G_DEFINE_TYPE(FailingSrc, failing_src, GST_TYPE_BASE_SRC)

void failing_src_class_init(FailingSrcClass *klass) {
    GstBaseSrcClass *base = GST_BASE_SRC_CLASS(klass);
    gst_element_class_add_static_pad_template(
        GST_ELEMENT_CLASS(klass), [] {
            // Static, because its address is handed out of the lambda. GstBaseSrc creates its pad
            // from the template named "src".
            static GstStaticPadTemplate t = GST_STATIC_PAD_TEMPLATE("src", GST_PAD_SRC, GST_PAD_ALWAYS, GST_STATIC_CAPS_ANY);
            return &t;
        }());
    gst_element_class_set_static_metadata(GST_ELEMENT_CLASS(klass), "failing source", "Source", "fails", "tests");
    GObjectClass *object = G_OBJECT_CLASS(klass);
    object->set_property = [](GObject *o, guint, const GValue *value, GParamSpec *) {
        reinterpret_cast<FailingSrc *>(o)->ends = g_value_get_boolean(value);
    };
    object->get_property = [](GObject *o, guint, GValue *value, GParamSpec *) {
        g_value_set_boolean(value, reinterpret_cast<FailingSrc *>(o)->ends);
    };
    g_object_class_install_property(object, 1,
                                    g_param_spec_boolean("ends", "Ends", "End rather than fail", FALSE,
                                                         G_PARAM_READWRITE));
    base->is_seekable = [](GstBaseSrc *) -> gboolean { return TRUE; };
    // Reports the full size although reads stop at 50000, so downstream plans for audio it will
    // not get.
    base->get_size = [](GstBaseSrc *, guint64 *size) -> gboolean {
        *size = sampleBytes().size();
        return TRUE;
    };
    // Without "ends", a read that starts below 50000 succeeds even if it crosses that mark: 4096
    // bytes from 49152 are delivered whole, and the next read fails.
    base->fill = [](GstBaseSrc *src, guint64 offset, guint length, GstBuffer *buf) -> GstFlowReturn {
        const std::string &bytes = sampleBytes();
        if (offset >= 50000) {
            return reinterpret_cast<FailingSrc *>(src)->ends ? GST_FLOW_EOS : GST_FLOW_ERROR;
        }
        if (reinterpret_cast<FailingSrc *>(src)->ends) {
            // Clips the last read at the cut: 16384 bytes asked for at 40000 become 10000. With
            // the header's 100 bytes taken off, 49900 bytes of audio are left.
            length = static_cast<guint>(std::min<guint64>(length, 50000 - offset));
        }
        // The subtraction cannot wrap: offset is below 50000 here, and the sample is longer than
        // that.
        const gsize n = std::min<gsize>(length, bytes.size() - offset);
        gst_buffer_fill(buf, 0, bytes.data() + offset, n);
        // The buffer was allocated for the length requested, so a short read has to shrink it, or
        // the rest would pass for audio.
        gst_buffer_set_size(buf, static_cast<gssize>(n));
        return GST_FLOW_OK;
    };
}

// The base class allows random access only to a seekable source that works in bytes, and the
// offsets given to fill are then byte positions.
void failing_src_init(FailingSrc *self) { gst_base_src_set_format(GST_BASE_SRC(self), GST_FORMAT_BYTES); }

// Notes the events that reach the sink, in order.
GstPadProbeReturn noteEvent(GstPad *, GstPadProbeInfo *info, gpointer data) {
    static_cast<Outcome *>(data)->events.push_back(GST_EVENT_TYPE(GST_PAD_PROBE_INFO_EVENT(info)));
    return GST_PAD_PROBE_OK;
}

// The caller owns the event until it sends it. Without a stop time the stop type is NONE, which
// leaves the segment's stop as it is.
GstEvent *seekEvent(const Seek &seek) {
    return gst_event_new_seek(seek.rate, seek.format, seek.flags, GST_SEEK_TYPE_SET, static_cast<gint64>(seek.start),
                              seek.stop == GST_CLOCK_TIME_NONE ? GST_SEEK_TYPE_NONE : GST_SEEK_TYPE_SET,
                              seek.stop == GST_CLOCK_TIME_NONE ? -1 : static_cast<gint64>(seek.stop));
}

}  // namespace

// Shorthand for a plain seek. An invalid seekTo means no seek at all, and seekFlags is then
// ignored.
Outcome runPipeline(const std::string &description, GstSeekFlags seekFlags, GstClockTime seekTo) {
    if (!GST_CLOCK_TIME_IS_VALID(seekTo)) {
        return runPipeline(description, nullptr);
    }
    Seek seek;
    seek.flags = seekFlags;
    seek.start = seekTo;
    return runPipeline(description, &seek);
}

// A null seek plays straight through. Failure to build the pipeline is returned as errorText
// alone, with no error domain set, so a caller can tell it from an error on the bus.
Outcome runPipeline(const std::string &description, const Seek *seek) {
    Outcome r;
    GError *error = nullptr;
    GstElement *pipeline = gst_parse_launch(description.c_str(), &error);
    if (pipeline == nullptr) {
        r.errorText = error != nullptr ? error->message : "cannot build the pipeline";
        g_clear_error(&error);
        return r;
    }
    // gst_parse_launch can return a pipeline and still set an error for a recoverable problem;
    // that one is dropped.
    g_clear_error(&error);
    GstElement *sink = gst_bin_get_by_name(GST_BIN(pipeline), "out");
    if (sink != nullptr) {
        // Without sync the sink does not wait for the clock, so 3 s of audio take far less than 3
        // s to test.
        g_object_set(sink, "sync", FALSE, nullptr);
        GstPad *pad = gst_element_get_static_pad(sink, "sink");
        // The probe writes into r, a local, so the pipeline must be stopped before this function
        // returns.
        gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM, noteEvent, &r, nullptr);
        gst_object_unref(pad);
    }
    GstBus *bus = gst_element_get_bus(pipeline);
    if (seek != nullptr && seek->beforeStart) {
        // Sent to the parser itself in READY, as an application may.
        gst_element_set_state(pipeline, GST_STATE_READY);
        GstElement *parse = gst_bin_get_by_name(GST_BIN(pipeline), "parse");
        r.seekAccepted = parse != nullptr && gst_element_send_event(parse, seekEvent(*seek));
        if (parse != nullptr) {
            gst_object_unref(parse);
        }
        gst_element_set_state(pipeline, GST_STATE_PLAYING);
    } else if (seek != nullptr) {
        gst_element_set_state(pipeline, GST_STATE_PAUSED);
        // Waits for preroll, so that the seek reaches a pipeline that is set up. The result is not
        // checked: if preroll failed, the error is still on the bus for the loop below. The second
        // wait lets a flushing seek preroll again.
        gst_element_get_state(pipeline, nullptr, nullptr, 10 * GST_SECOND);
        r.seekAccepted = gst_element_send_event(pipeline, seekEvent(*seek));
        gst_element_get_state(pipeline, nullptr, nullptr, 10 * GST_SECOND);
        gst_element_set_state(pipeline, GST_STATE_PLAYING);
    } else {
        gst_element_set_state(pipeline, GST_STATE_PLAYING);
    }
    // Moves forward with each sample and each message popped. Without an appsink named "out" only
    // messages count, so such a pipeline must post one within kStallSeconds.
    gint64 lastProgress = g_get_monotonic_time();
    for (;;) {
        if (sink != nullptr) {
            GstSample *sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), 10 * GST_MSECOND);
            if (sample != nullptr) {
                keep(r, sample);
                lastProgress = g_get_monotonic_time();
                continue;
            }
        }
        GstMessage *m = gst_bus_timed_pop_filtered(
            bus, sink != nullptr ? 0 : 100 * GST_MSECOND,
            static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR | GST_MESSAGE_ELEMENT |
                                        GST_MESSAGE_TAG | GST_MESSAGE_SEGMENT_DONE));
        if (m == nullptr) {
            // True once the sink has seen EOS and its queue is empty, so no sample is left behind.
            if (sink != nullptr && gst_app_sink_is_eos(GST_APP_SINK(sink))) {
                r.eos = true;
                break;
            }
            if (stalledSince(lastProgress)) {
                r.errorText = "stalled: no buffer and no message for " + std::to_string(kStallSeconds) + " s";
                ADD_FAILURE() << description << ": " << r.errorText;
                break;
            }
            continue;
        }
        lastProgress = g_get_monotonic_time();
        if (GST_MESSAGE_TYPE(m) == GST_MESSAGE_TAG) {
            GstTagList *tags = nullptr;
            gst_message_parse_tag(m, &tags);
            gchar *value = nullptr;
            // A tag missing from this list leaves the earlier value alone, so the fields build up
            // over several tag messages.
            if (gst_tag_list_get_string(tags, GST_TAG_AUDIO_CODEC, &value)) {
                r.codec = value;
                g_free(value);
            }
            if (gst_tag_list_get_string(tags, GST_TAG_CONTAINER_FORMAT, &value)) {
                r.container = value;
                g_free(value);
            }
            gst_tag_list_get_uint(tags, GST_TAG_BITRATE, &r.bitrate);
            gst_tag_list_unref(tags);
            gst_message_unref(m);
            continue;
        }
        if (GST_MESSAGE_TYPE(m) == GST_MESSAGE_ELEMENT) {
            if (gst_structure_has_name(gst_message_get_structure(m), "missing-plugin")) {
                // Noted without stopping, so an error that follows is still recorded.
                r.missingPlugin = true;
            }
            gst_message_unref(m);
            continue;
        }
        if (GST_MESSAGE_TYPE(m) == GST_MESSAGE_SEGMENT_DONE) {
            // A segment seek's end: what was pushed before it is all there is.
            r.segmentDone = true;
            gst_message_unref(m);
            // A zero timeout takes what is queued and does not wait for more. The sink is used
            // unchecked, so a segment seek needs an appsink named "out". eos stays unset on this
            // path.
            while (GstSample *sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), 0)) {
                keep(r, sample);
            }
            break;
        }
        if (GST_MESSAGE_TYPE(m) == GST_MESSAGE_ERROR) {
            GError *e = nullptr;
            gchar *debug = nullptr;
            gst_message_parse_error(m, &e, &debug);
            r.errorDomain = e->domain;
            r.errorCode = e->code;
            r.errorText = std::string(e->message) + " | " + (debug != nullptr ? debug : "");
            g_clear_error(&e);
            g_free(debug);
        } else {
            r.eos = true;
        }
        gst_message_unref(m);
        // With a sink, an EOS message does not end the loop: samples may still be queued, and the
        // sink's own EOS check finishes it. An error ends it at once, so the first error is the
        // one reported.
        if (sink == nullptr || r.errorDomain != 0) {
            break;
        }
    }
    gint64 d = -1;
    // Asked before the pipeline goes to NULL, where the stream's duration and position are gone. A
    // failed query leaves the field at its default.
    if (gst_element_query_duration(pipeline, GST_FORMAT_TIME, &d)) {
        r.durationQuery = d;
    }
    if (gst_element_query_position(pipeline, GST_FORMAT_TIME, &d)) {
        r.positionQuery = d;
    }
    if (GstElement *parse = gst_bin_get_by_name(GST_BIN(pipeline), "parse")) {
        g_object_get(parse, "upstream-pulls", &r.pulls, nullptr);
        gst_object_unref(parse);
    }
    // Stops the streaming threads, and with them the probe that writes into r. Elements must be in
    // NULL before their last reference goes.
    gst_element_set_state(pipeline, GST_STATE_NULL);
    if (sink != nullptr) {
        gst_object_unref(sink);
    }
    gst_object_unref(bus);
    gst_object_unref(pipeline);
    return r;
}

namespace {

// The type of a message popped from a bus, which it lets go; 0 for none.
GstMessageType typeOf(GstMessage *m) {
    if (m == nullptr) {
        return static_cast<GstMessageType>(0);
    }
    const GstMessageType type = GST_MESSAGE_TYPE(m);
    gst_message_unref(m);
    return type;
}

}  // namespace

// Both times are in microseconds of the monotonic clock, so a change of the system time cannot
// fake a stall.
bool stalledSince(gint64 lastProgress) {
    return g_get_monotonic_time() - lastProgress > kStallSeconds * G_TIME_SPAN_SECOND;
}

// Puts no limit on the total time, only on the time without progress. Any change in the value
// counts, not just growth. Returns 0 after a stall, and takes the EOS or error message off the
// bus, so its details are lost.
GstMessageType endOfUnlessStalled(GstElement *pipeline, const std::function<guint64()> &progress) {
    GstBus *bus = gst_element_get_bus(pipeline);
    GstMessage *m = nullptr;
    guint64 seen = progress();
    gint64 lastProgress = g_get_monotonic_time();
    while (m == nullptr && !stalledSince(lastProgress)) {
        m = gst_bus_timed_pop_filtered(bus, 100 * GST_MSECOND,
                                       static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
        if (progress() != seen) {
            seen = progress();
            lastProgress = g_get_monotonic_time();
        }
    }
    gst_object_unref(bus);
    return typeOf(m);
}

// Returns 0 if the timeout passes first. The message is consumed, so a second call waits for the
// next one.
GstMessageType endOf(GstElement *pipeline, GstClockTime timeout) {
    GstBus *bus = gst_element_get_bus(pipeline);
    GstMessage *m =
        gst_bus_timed_pop_filtered(bus, timeout, static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    gst_object_unref(bus);
    return typeOf(m);
}

// The timeout applies to each sample, not to the whole drain. EOS and a timeout both end the loop,
// and the result does not tell them apart.
Bytes drainSink(GstElement *sink, GstClockTime timeout) {
    Bytes bytes;
    while (GstSample *sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), timeout)) {
        GstMapInfo map;
        gst_buffer_map(gst_sample_get_buffer(sample), &map, GST_MAP_READ);
        bytes.append(reinterpret_cast<const char *>(map.data), map.size);
        gst_buffer_unmap(gst_sample_get_buffer(sample), &map);
        gst_sample_unref(sample);
    }
    return bytes;
}

// Ends in one fixed sample format, so the output of different parsers can be compared byte for
// byte. The parser is pasted in as launch text and may carry properties.
std::string decodeWith(const std::string &parser, const std::string &file) {
    return "filesrc location=\"" + file + "\" ! " + parser +
           " ! decodebin ! audioconvert ! audio/x-raw,format=S16LE ! appsink name=out";
}

// Low byte first: 1000, or 0x03e8, gives e8 03. The braces build the string from a list of
// characters, so zero bytes are kept and the length is always 2.
std::string le16(unsigned v) { return {static_cast<char>(v & 0xff), static_cast<char>(v >> 8 & 0xff)}; }

std::string le32(guint32 v) { return le16(v & 0xffff) + le16(v >> 16); }

// dataSize is written as given and may disagree with the audio, which is how tests make a false
// data size. The RIFF size follows the real lengths. With a 16-byte fmt the data size field is at
// byte 40 and the audio at 44, offsets the tests cut at.
std::string wavFile(const std::string &fmt, const std::string &audio, guint32 dataSize) {
    std::string w = "RIFF";
    w += le32(static_cast<guint32>(4 + 8 + fmt.size() + 8 + audio.size()));
    w += "WAVEfmt ";
    w += le32(static_cast<guint32>(fmt.size()));
    w += fmt;
    w += "data";
    w += le32(dataSize);
    return w + audio;
}

// Gives the 16 bytes common to all formats. A format with an extension appends its own: the ADPCM
// test adds 4 bytes, making a fmt chunk of 20.
std::string fmtFields(guint16 tag, guint16 channels, guint32 rate, guint32 bytesPerSecond, guint16 blockAlign,
                      guint16 bits) {
    std::string f;
    f += le16(tag);
    f += le16(channels);
    f += le32(rate);
    f += le32(bytesPerSecond);
    f += le16(blockAlign);
    f += le16(bits);
    return f;
}

// Each 4-byte stereo frame holds its own index, so a piece of output shows where it came from. The
// tail adds bytes of an unfinished frame and is counted in the data size: 7500 frames and a tail
// of 3 make 30003 bytes.
std::string indexedWav(guint32 rate, guint32 frames, guint32 tail) {
    std::string audio;
    audio.reserve(frames * 4 + tail);
    for (guint32 i = 0; i < frames; ++i) {
        audio += le32(i);
    }
    audio.append(tail, '\x7f');
    return wavFile(fmtFields(1, 2, rate, rate * 4, 4, 16), audio, static_cast<guint32>(audio.size()));
}

// Undoes le32 for a frame of indexedWav. The byte offset must be a multiple of 4 to land on a
// frame, with at least 4 bytes left. Bytes 70 11 01 00 give 70000.
guint32 frameIndexAt(const std::string &audio, size_t byte) {
    const auto *p = reinterpret_cast<const guint8 *>(audio.data() + byte);
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<guint32>(p[3]) << 24;
}

LogCount::LogCount() {
    // Before the handler is installed, since note may be called from another thread from then on.
    // The handler keeps this object's address, so the object must stay where it is.
    g_mutex_init(&mutex_);
    id_ = g_log_set_handler("GStreamer", static_cast<GLogLevelFlags>(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING), note,
                            this);
}

LogCount::~LogCount() {
    // The handler goes first, so that no new message reaches a mutex already cleared.
    g_log_remove_handler("GStreamer", id_);
    g_mutex_clear(&mutex_);
}

// Returns a copy made under the lock, because streaming threads may log while the caller reads.
std::vector<std::string> LogCount::messages() {
    g_mutex_lock(&mutex_);
    std::vector<std::string> copy = messages_;
    g_mutex_unlock(&mutex_);
    return copy;
}

void LogCount::note(const gchar *, GLogLevelFlags, const gchar *message, gpointer self) {
    auto *c = static_cast<LogCount *>(self);
    g_mutex_lock(&c->mutex_);
    // Copies the text, which belongs to GLib and need not outlive this call.
    c->messages_.push_back(message);
    g_mutex_unlock(&c->mutex_);
}

}  // namespace wavgst_test

int main(int argc, char **argv) {
    // Takes googletest's own flags out of argv before gst_init parses what is left.
    testing::InitGoogleTest(&argc, argv);
#ifdef WAV_GST_TEST_PLUGIN_DIR
    // Has to precede gst_init, which loads the registry.
    wavgst_test::useOwnRegistry(WAV_GST_TEST_PLUGIN_DIR, WAV_GST_TEST_REGISTRY);
#endif
    gst_init(&argc, &argv);
    // The element from the build tree, as GST_PLUGIN_PATH would find it.
    gst_registry_scan_path(gst_registry_get(), WAV_GST_PLUGIN_DIR);
    // Registered without a plugin, for this process alone. Rank NONE keeps autoplugging from
    // choosing it, so a pipeline gets it by name.
    gst_element_register(nullptr, "failingsrc", GST_RANK_NONE, wavgst_test::failing_src_get_type());
    // One line, rather than a critical from every test that would use one.
    std::string missing;
    for (const char *name : {"filesrc", "appsink", "playbin", "decodebin", "wavparse", "wavpluginparse"}) {
        if (GstElementFactory *f = gst_element_factory_find(name)) {
            gst_object_unref(f);
        } else {
            missing += std::string(" ") + name;
        }
    }
    if (!missing.empty()) {
        fprintf(stderr, "GStreamer elements missing:%s\n", missing.c_str());
        return 1;
    }
    return RUN_ALL_TESTS();
}
