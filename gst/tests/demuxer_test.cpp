// The queries and events a demuxer answers, beside wavparse: the segment
// and position queries, stream-start's group, upstream's sticky events,
// the seqnum of a seek's flush, and a seek sent as the stream starts.
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "support.h"

namespace {

using namespace wavgst_test;

const char *const kParsers[] = {"wavparse", "wavpluginparse"};

// A pipeline built from `description`, its element "p" and sink "out", set
// to NULL and released at the end.
class Pipeline {
public:
    explicit Pipeline(const std::string &description) {
        pipeline_ = gst_parse_launch(description.c_str(), nullptr);
        if (pipeline_ != nullptr) {
            parser_ = gst_bin_get_by_name(GST_BIN(pipeline_), "p");
            sink_ = gst_bin_get_by_name(GST_BIN(pipeline_), "out");
        }
    }
    ~Pipeline() {
        if (pipeline_ != nullptr) {
            gst_element_set_state(pipeline_, GST_STATE_NULL);
        }
        for (GstElement *e : {parser_, sink_, pipeline_}) {
            if (e != nullptr) {
                gst_object_unref(e);
            }
        }
    }
    Pipeline(const Pipeline &) = delete;
    Pipeline &operator=(const Pipeline &) = delete;

    bool ok() const { return pipeline_ != nullptr && parser_ != nullptr && sink_ != nullptr; }
    GstElement *get() const { return pipeline_; }
    GstElement *parser() const { return parser_; }
    GstElement *sink() const { return sink_; }
    // Sets `state` and waits for it; the result of the wait.
    GstStateChangeReturn reach(GstState state) {
        gst_element_set_state(pipeline_, state);
        return gst_element_get_state(pipeline_, nullptr, nullptr, 10 * GST_SECOND);
    }
    // A query of the parser's source pad.
    bool query(GstQuery *q) {
        GstPad *src = gst_element_get_static_pad(parser_, "src");
        const bool answered = gst_pad_query(src, q);
        gst_object_unref(src);
        return answered;
    }

private:
    GstElement *pipeline_ = nullptr;
    GstElement *parser_ = nullptr;
    GstElement *sink_ = nullptr;
};

std::string parsePipeline(const std::string &file, const char *parser, const char *sink = "fakesink") {
    return "filesrc location=\"" + file + "\" ! " + parser + " name=p ! " + sink + " name=out";
}

struct SegmentAnswer {
    bool answered = false;
    GstFormat format = GST_FORMAT_UNDEFINED;
    gint64 start = -1, stop = -1;
};

SegmentAnswer segmentOf(Pipeline &p) {
    SegmentAnswer a;
    GstQuery *q = gst_query_new_segment(GST_FORMAT_TIME);
    a.answered = p.query(q);
    if (a.answered) {
        gst_query_parse_segment(q, nullptr, &a.format, &a.start, &a.stop);
    }
    gst_query_unref(q);
    return a;
}

gint64 positionOf(Pipeline &p) {
    gint64 position = -1;
    GstPad *src = gst_element_get_static_pad(p.parser(), "src");
    if (!gst_pad_query_position(src, GST_FORMAT_TIME, &position)) {
        position = -1;
    }
    gst_object_unref(src);
    return position;
}

// Prerolled, and after an accurate seek to [1.5 s, 2.5 s): the segment
// query answers the TIME segment, the position what the sink holds (the
// segment's start), not the end of what was pushed ahead of it.
TEST(GstDemuxer, SegmentAndPositionQueries) {
    const std::string file = writeTemp("indexed.wav", indexedWav(44100, 3 * 44100));
    for (const char *parser : kParsers) {
        SCOPED_TRACE(parser);
        Pipeline p(parsePipeline(file, parser));
        ASSERT_TRUE(p.ok());
        ASSERT_EQ(p.reach(GST_STATE_PAUSED), GST_STATE_CHANGE_SUCCESS);
        EXPECT_EQ(positionOf(p), 0);
        const SegmentAnswer whole = segmentOf(p);
        ASSERT_TRUE(whole.answered);
        ASSERT_TRUE(gst_element_seek(p.get(), 1.0, GST_FORMAT_TIME,
                                     static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE),
                                     GST_SEEK_TYPE_SET, static_cast<gint64>(1500 * GST_MSECOND), GST_SEEK_TYPE_SET,
                                     static_cast<gint64>(2500 * GST_MSECOND)));
        ASSERT_EQ(gst_element_get_state(p.get(), nullptr, nullptr, 10 * GST_SECOND), GST_STATE_CHANGE_SUCCESS);
        EXPECT_EQ(positionOf(p), gint64(1500 * GST_MSECOND));
        const SegmentAnswer sought = segmentOf(p);
        ASSERT_TRUE(sought.answered);
        EXPECT_EQ(whole.format, GST_FORMAT_TIME);
        EXPECT_EQ(whole.start, 0);
        EXPECT_EQ(whole.stop, gint64(3 * GST_SECOND));
        EXPECT_EQ(sought.format, GST_FORMAT_TIME);
        EXPECT_EQ(sought.start, gint64(1500 * GST_MSECOND));
        EXPECT_EQ(sought.stop, gint64(2500 * GST_MSECOND));
    }
}

// The events that reach a sink pad, with their seqnums.
struct Events {
    std::mutex mutex;
    std::vector<GstEventType> types;
    std::vector<guint32> seqnums;
};

GstPadProbeReturn noteEvent(GstPad *, GstPadProbeInfo *info, gpointer data) {
    auto *e = static_cast<Events *>(data);
    GstEvent *event = GST_PAD_PROBE_INFO_EVENT(info);
    std::lock_guard<std::mutex> lock(e->mutex);
    e->types.push_back(GST_EVENT_TYPE(event));
    e->seqnums.push_back(gst_event_get_seqnum(event));
    return GST_PAD_PROBE_OK;
}

void watchEvents(GstElement *sink, Events &events) {
    GstPad *pad = gst_element_get_static_pad(sink, "sink");
    gst_pad_add_probe(pad, static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM | GST_PAD_PROBE_TYPE_EVENT_FLUSH),
                      noteEvent, &events, nullptr);
    gst_object_unref(pad);
}

// stream-start carries a group id; a seek's flush and its segment carry the
// seek's seqnum.
TEST(GstDemuxer, StreamStartGroupAndTheSeeksSeqnum) {
    const std::string file = writeTemp("indexed.wav", indexedWav(44100, 3 * 44100));
    for (const char *parser : kParsers) {
        SCOPED_TRACE(parser);
        Pipeline p(parsePipeline(file, parser));
        ASSERT_TRUE(p.ok());
        Events events;
        watchEvents(p.sink(), events);
        ASSERT_EQ(p.reach(GST_STATE_PAUSED), GST_STATE_CHANGE_SUCCESS);
        GstPad *src = gst_element_get_static_pad(p.parser(), "src");
        GstEvent *start = gst_pad_get_sticky_event(src, GST_EVENT_STREAM_START, 0);
        gst_object_unref(src);
        ASSERT_NE(start, nullptr);
        guint group = 0;
        EXPECT_TRUE(gst_event_parse_group_id(start, &group)) << "no group id";
        gst_event_unref(start);

        GstEvent *seek = gst_event_new_seek(1.0, GST_FORMAT_TIME,
                                            static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE),
                                            GST_SEEK_TYPE_SET, static_cast<gint64>(GST_SECOND), GST_SEEK_TYPE_NONE, -1);
        const guint32 seqnum = gst_event_get_seqnum(seek);
        ASSERT_TRUE(gst_element_send_event(p.get(), seek));
        ASSERT_EQ(gst_element_get_state(p.get(), nullptr, nullptr, 10 * GST_SECOND), GST_STATE_CHANGE_SUCCESS);
        std::lock_guard<std::mutex> lock(events.mutex);
        int seen = 0;
        for (size_t i = 0; i < events.types.size(); ++i) {
            const GstEventType t = events.types[i];
            if (t == GST_EVENT_FLUSH_START || t == GST_EVENT_FLUSH_STOP ||
                (t == GST_EVENT_SEGMENT && seen == 2)) {
                SCOPED_TRACE(gst_event_type_get_name(t));
                EXPECT_EQ(events.seqnums[i], seqnum);
                ++seen;
            }
        }
        EXPECT_EQ(seen, 3) << "a flush start, a flush stop and a segment";
    }
}

// From a queue (push mode) whose stream carries a sticky event of its own
// (souphttpsrc's http-headers) ahead of the first buffer: it goes on
// downstream after stream-start, with no misordering warning.
TEST(GstDemuxer, UpstreamsStickyEventsFollowStreamStart) {
    const std::string file = writeTemp("indexed.wav", indexedWav(44100, 44100));
    for (const char *parser : kParsers) {
        SCOPED_TRACE(parser);
        Pipeline p("filesrc location=\"" + file + "\" ! queue name=q ! " + parser + " name=p ! fakesink name=out");
        ASSERT_TRUE(p.ok());
        Events events;
        watchEvents(p.sink(), events);
        GstElement *q = gst_bin_get_by_name(GST_BIN(p.get()), "q");
        GstPad *qsrc = gst_element_get_static_pad(q, "src");
        gst_pad_add_probe(qsrc, GST_PAD_PROBE_TYPE_BUFFER,
                          [](GstPad *pad, GstPadProbeInfo *, gpointer) {
                              GstStructure *headers = gst_structure_new("http-headers", "uri", G_TYPE_STRING,
                                                                        "http://example.com/a.wav", nullptr);
                              gst_pad_push_event(pad, gst_event_new_custom(GST_EVENT_CUSTOM_DOWNSTREAM_STICKY, headers));
                              return GST_PAD_PROBE_REMOVE;
                          },
                          nullptr, nullptr);
        gst_object_unref(qsrc);
        gst_object_unref(q);
        LogCount log;
        gst_element_set_state(p.get(), GST_STATE_PLAYING);
        EXPECT_EQ(endOf(p.get(), 10 * GST_SECOND), GST_MESSAGE_EOS);
        gst_element_set_state(p.get(), GST_STATE_NULL);
        std::lock_guard<std::mutex> lock(events.mutex);
        const auto at = [&events](GstEventType t) {
            return std::find(events.types.begin(), events.types.end(), t) - events.types.begin();
        };
        const auto n = static_cast<ptrdiff_t>(events.types.size());
        ASSERT_LT(at(GST_EVENT_CUSTOM_DOWNSTREAM_STICKY), n) << "upstream's sticky event is lost";
        EXPECT_LT(at(GST_EVENT_STREAM_START), at(GST_EVENT_CUSTOM_DOWNSTREAM_STICKY));
        for (const std::string &m : log.messages()) {
            ADD_FAILURE() << m;
        }
    }
}

// A seek sent to the parser from the bus's sync handler as it posts its
// READY to PAUSED, while its task reads the header: applied, every time,
// from a file and from a source that pushes and seeks in bytes. wavparse
// applies it from a file most times, not all (1 round in 20 under load
// played from the start), and from a pushing source never: it is not
// compared.
TEST(GstDemuxer, ASeekSentAsTheStreamStartsIsApplied) {
    const guint32 rate = 44100;
    const std::string file = writeTemp("indexed.wav", indexedWav(rate, 3 * rate));
    for (const char *source : {"filesrc", "pushfilesrc"}) {
        for (const char *parser : {"wavpluginparse"}) {
            for (int round = 0; round < 20; ++round) {
                SCOPED_TRACE(std::string(source) + " ! " + parser + ", round " + std::to_string(round));
                Pipeline p(std::string(source) + " location=\"" + file + "\" ! " + parser +
                           " name=p ! appsink name=out sync=false");
                ASSERT_TRUE(p.ok());
                struct Sent {
                    GstElement *parser;
                    bool accepted = false, sent = false;
                } sent{p.parser()};
                GstBus *bus = gst_element_get_bus(p.get());
                gst_bus_set_sync_handler(
                    bus,
                    [](GstBus *, GstMessage *m, gpointer data) {
                        auto *s = static_cast<Sent *>(data);
                        GstState from, to;
                        if (GST_MESSAGE_TYPE(m) == GST_MESSAGE_STATE_CHANGED &&
                            GST_MESSAGE_SRC(m) == GST_OBJECT(s->parser) && !s->sent) {
                            gst_message_parse_state_changed(m, &from, &to, nullptr);
                            if (from == GST_STATE_READY && to == GST_STATE_PAUSED) {
                                s->sent = true;
                                s->accepted = gst_element_send_event(
                                    s->parser, gst_event_new_seek(1.0, GST_FORMAT_TIME,
                                                                  static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH |
                                                                                            GST_SEEK_FLAG_ACCURATE),
                                                                  GST_SEEK_TYPE_SET, static_cast<gint64>(1500 * GST_MSECOND),
                                                                  GST_SEEK_TYPE_NONE, -1));
                            }
                        }
                        return GST_BUS_PASS;
                    },
                    &sent, nullptr);
                gst_element_set_state(p.get(), GST_STATE_PLAYING);
                const Bytes bytes = drainSink(p.sink(), 5 * GST_SECOND);
                gst_element_set_state(p.get(), GST_STATE_NULL);
                gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
                gst_object_unref(bus);
                ASSERT_TRUE(sent.sent);
                EXPECT_TRUE(sent.accepted);
                ASSERT_FALSE(bytes.empty());
                EXPECT_EQ(frameIndexAt(bytes, 0), rate * 3 / 2);
                EXPECT_EQ(bytes.size(), rate * 3 / 2 * 4);
            }
        }
    }
}

}  // namespace
