#include "element/queries.h"

namespace wavgst {

gboolean srcQuery(GstPad *pad, GstObject *parent, GstQuery *query) {
    State &s = *GST_WAV_PLUGIN_PARSE(parent)->state;
    switch (GST_QUERY_TYPE(query)) {
    case GST_QUERY_DURATION: {
        GstFormat format;
        gst_query_parse_duration(query, &format, nullptr);
        if (format != GST_FORMAT_TIME || s.handle == nullptr) {
            return FALSE;
        }
        gst_query_set_duration(query, GST_FORMAT_TIME, static_cast<gint64>(durationNs(s)));
        return TRUE;
    }
    case GST_QUERY_POSITION: {
        GstFormat format;
        gst_query_parse_position(query, &format, nullptr);
        if (format != GST_FORMAT_TIME) {
            return FALSE;
        }
        gst_query_set_position(query, GST_FORMAT_TIME, static_cast<gint64>(s.position));
        return TRUE;
    }
    case GST_QUERY_SEEKING: {
        GstFormat format;
        gst_query_parse_seeking(query, &format, nullptr, nullptr, nullptr);
        if (format != GST_FORMAT_TIME) {
            return FALSE;
        }
        gst_query_set_seeking(query, GST_FORMAT_TIME, s.handle != nullptr, 0,
                              s.handle != nullptr ? static_cast<gint64>(durationNs(s)) : -1);
        return TRUE;
    }
    default:
        return gst_pad_query_default(pad, parent, query);
    }
}

}  // namespace wavgst
