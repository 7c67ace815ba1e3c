/*
 * Builds small WAV files in memory as strings and records what a parser element announces for a
 * file on disk. `announced` runs the parser in a short pipeline up to PAUSED, then copies caps,
 * tags, table of contents and pull count out of it, so the results outlive the pipeline.
 */
#include "announced.h"

#include <gtest/gtest.h>

#include "support.h"

namespace wavgst_test {

// The size field leaves out the pad byte: a 5-byte payload is stored as size 5 but takes 14 bytes
// in all.
std::string chunk(const std::string &id, const std::string &payload) {
    return id + le32(static_cast<uint32_t>(payload.size())) + payload + (payload.size() % 2 ? std::string(1, '\0') : "");
}

// The RIFF size also covers the 4 bytes of "WAVE".
std::string riff(const std::string &chunks) { return "RIFF" + le32(static_cast<uint32_t>(chunks.size() + 4)) + "WAVE" + chunks; }

std::string fmtPcm16(unsigned channels, uint32_t rate) {
    return fmtFields(1, static_cast<guint16>(channels), rate, rate * 2 * channels, static_cast<guint16>(2 * channels), 16);
}

std::string pcmFile(unsigned channels, uint32_t rate, uint32_t frames, const std::string &before,
                    const std::string &after) {
    // The audio is silence; `before` and `after` must already be complete chunks.
    return riff(chunk("fmt ", fmtPcm16(channels, rate)) + before +
                chunk("data", std::string(frames * 2 * channels, '\0')) + after);
}

Announced::~Announced() {
    if (caps != nullptr) gst_caps_unref(caps);
    if (tags != nullptr) gst_tag_list_unref(tags);
    if (toc != nullptr) gst_toc_unref(toc);
}

// The assertions return early, leaving `a` as it was passed in.
void announced(const std::string &parser, const std::string &file, Announced &a) {
    GstElement *pipeline = gst_parse_launch(
        ("filesrc location=\"" + file + "\" ! " + parser + " name=p ! fakesink").c_str(), nullptr);
    ASSERT_NE(pipeline, nullptr);
    gst_element_set_state(pipeline, GST_STATE_PAUSED);
    // PAUSED is reached once the sink holds a first buffer, by which time the sticky events sent
    // ahead of it can be read from the pad.
    ASSERT_EQ(gst_element_get_state(pipeline, nullptr, nullptr, 10 * GST_SECOND), GST_STATE_CHANGE_SUCCESS)
        << parser << " " << file;
    GstElement *p = gst_bin_get_by_name(GST_BIN(pipeline), "p");
    GstPad *src = gst_element_get_static_pad(p, "src");
    a.caps = gst_pad_get_current_caps(src);
    if (GstEvent *e = gst_pad_get_sticky_event(src, GST_EVENT_TAG, 0)) {
        GstTagList *t = nullptr;
        gst_event_parse_tag(e, &t);
        // The parsed list still belongs to the event, so it is copied before the event is
        // released.
        a.tags = gst_tag_list_copy(t);
        gst_event_unref(e);
    }
    if (GstEvent *e = gst_pad_get_sticky_event(src, GST_EVENT_TOC, 0)) {
        // Unlike the tags, the toc is handed over with a reference of its own, which the
        // destructor drops.
        gst_event_parse_toc(e, &a.toc, nullptr);
        gst_event_unref(e);
    }
    GstBus *bus = gst_element_get_bus(pipeline);
    // Does not wait: it takes messages already posted, discarding other kinds on the way.
    while (GstMessage *m = gst_bus_pop_filtered(bus, GST_MESSAGE_TOC)) {
        a.tocMessage = true;
        gst_message_unref(m);
    }
    // Lets parsers without this property run through the same code.
    if (g_object_class_find_property(G_OBJECT_GET_CLASS(p), "upstream-pulls") != nullptr) {
        g_object_get(p, "upstream-pulls", &a.pulls, nullptr);
    }
    gst_object_unref(bus);
    gst_object_unref(src);
    gst_object_unref(p);
    // Elements must be back in NULL before their last reference goes.
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
}

std::string str(const GstCaps *caps) {
    gchar *s = caps != nullptr ? gst_caps_to_string(caps) : g_strdup("(none)");
    std::string out = s;
    g_free(s);
    return out;
}

std::string str(const GstTagList *tags) {
    gchar *s = tags != nullptr ? gst_tag_list_to_string(tags) : g_strdup("(none)");
    std::string out = s;
    g_free(s);
    return out;
}

std::string tagString(const GstTagList *tags, const char *tag) {
    gchar *v = nullptr;
    if (tags == nullptr || !gst_tag_list_get_string(tags, tag, &v)) {
        return {};
    }
    std::string out = v;
    g_free(v);
    return out;
}

}  // namespace wavgst_test
