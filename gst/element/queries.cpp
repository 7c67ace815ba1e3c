/*
 * Answers queries on the source pad from the element's own state: the track's timing, the output
 * segment and the current position. Lengths come from one helper shared by the duration and
 * seeking answers, and other formats go through convert. Returning FALSE tells the asker that no
 * answer could be given; query types not handled here go to the pad's default handler.
 */
#include "element/queries.h"

#include "media/timing.h"
#include "push/push_mode.h"

namespace wavgst {

namespace {

// The data's length in a format: TIME, BYTES, or DEFAULT (samples).
bool durationIn(const State &s, GstFormat format, gint64 *out) {
    // Until the parser is open there is no length to give.
    if (s.handle == nullptr) {
        return false;
    }
    if (format == GST_FORMAT_TIME) {
        *out = static_cast<gint64>(durationNs(s.track));
        return true;
    }
    if (format == GST_FORMAT_BYTES && timedByBytes(s.track)) {
        *out = static_cast<gint64>(s.track.timing.dataLength);
        return true;
    }
    // Samples are derived from the duration in time; without timing by bytes every format but TIME
    // fails here, BYTES included.
    return timedByBytes(s.track) && convert(s.track, GST_FORMAT_TIME, static_cast<gint64>(durationNs(s.track)), format, out);
}

}  // namespace

gboolean srcQuery(GstPad *pad, GstObject *parent, GstQuery *query) {
    State &s = *GST_WAV_PLUGIN_PARSE(parent)->state;
    switch (GST_QUERY_TYPE(query)) {
    case GST_QUERY_DURATION: {
        GstFormat format;
        gst_query_parse_duration(query, &format, nullptr);
        gint64 duration = -1;
        if (!durationIn(s, format, &duration)) {
            return FALSE;
        }
        gst_query_set_duration(query, format, duration);
        return TRUE;
    }
    case GST_QUERY_POSITION: {
        GstFormat format;
        gst_query_parse_position(query, &format, nullptr);
        gint64 position = -1;
        // The position is kept in time, so this fails only where convert cannot express it in the
        // format asked.
        if (!convert(s.track, GST_FORMAT_TIME, static_cast<gint64>(s.out.position), format, &position)) {
            return FALSE;
        }
        gst_query_set_position(query, format, position);
        return TRUE;
    }
    case GST_QUERY_SEGMENT: {
        // The element's TIME segment, in stream time; upstream's is in bytes.
        if (s.handle == nullptr) {
            return FALSE;
        }
        const GstSegment &g = s.out.segment;
        // An open-ended segment reports the duration as its stop; if that is unknown too, the
        // answer carries -1.
        const guint64 stop = GST_CLOCK_TIME_IS_VALID(g.stop) ? g.stop : g.duration;
        gst_query_set_segment(query, g.rate, GST_FORMAT_TIME,
                              static_cast<gint64>(gst_segment_to_stream_time(&g, GST_FORMAT_TIME, g.start)),
                              GST_CLOCK_TIME_IS_VALID(stop)
                                  ? static_cast<gint64>(gst_segment_to_stream_time(&g, GST_FORMAT_TIME, stop))
                                  : -1);
        return TRUE;
    }
    case GST_QUERY_CONVERT: {
        GstFormat from, to;
        gint64 value, result = -1;
        gst_query_parse_convert(query, &from, &value, &to, nullptr);
        if (!convert(s.track, from, value, to, &result)) {
            return FALSE;
        }
        gst_query_set_convert(query, from, value, to, result);
        return TRUE;
    }
    case GST_QUERY_SEEKING: {
        GstFormat format;
        gst_query_parse_seeking(query, &format, nullptr, nullptr, nullptr);
        gint64 duration = -1;
        const bool known = durationIn(s, format, &duration);
        // A TIME query is answered even before the length is known, as not seekable with an end of
        // -1; any other format then fails.
        if (format != GST_FORMAT_TIME && !known) {
            return FALSE;
        }
        // A pushed stream seeks only where upstream seeks in bytes.
        const bool seekable = known && (!pushMode(s.host) || upstreamSeeksBytes(s.sinkpad));
        // Upstream is consulted only in push mode and once the length is known, as the conditions
        // short-circuit. The range starts at 0 and ends at the duration, in the format asked.
        gst_query_set_seeking(query, format, seekable, 0, known ? duration : -1);
        return TRUE;
    }
    default:
        return gst_pad_query_default(pad, parent, query);
    }
}

}  // namespace wavgst
