#include "media/tags.h"

#include <gst/riff/riff.h>
#include <gst/tag/tag.h>

#include <cmath>
#include <cstring>
#include <string>

#include "le.h"
#include "media/chunks.h"

namespace wavgst {

namespace {

// An ID3v2 tag may carry pictures.
constexpr uint64_t kId3Cap = 16 << 20;

// A fixed-size text field of `bext`: up to its first NUL, as UTF-8.
std::string bextText(const std::vector<uint8_t> &b, size_t at, size_t n) {
    if (b.size() < at + n) {
        return {};
    }
    const char *p = reinterpret_cast<const char *>(b.data() + at);
    gchar *utf8 = gst_tag_freeform_string_to_utf8(p, static_cast<gint>(strnlen(p, n)), nullptr);
    std::string s = utf8 != nullptr ? utf8 : "";
    g_free(utf8);
    return s;
}

// Broadcast WAVE's description, originator and origination date and time.
GstTagList *bextTags(const std::vector<uint8_t> &b) {
    GstTagList *tags = gst_tag_list_new_empty();
    const std::string description = bextText(b, 0, 256), originator = bextText(b, 256, 32);
    if (!description.empty()) {
        gst_tag_list_add(tags, GST_TAG_MERGE_APPEND, GST_TAG_DESCRIPTION, description.c_str(), nullptr);
    }
    if (!originator.empty()) {
        gst_tag_list_add(tags, GST_TAG_MERGE_APPEND, GST_TAG_ORGANIZATION, originator.c_str(), nullptr);
    }
    const std::string date = bextText(b, 320, 10), time = bextText(b, 330, 8);
    gint y = 0, mo = 0, d = 0, h = 0, mi = 0, sec = 0;
    // Any separator between the fields: the format allows '-', '_', ':', ' ' or '.'.
    if (sscanf(date.c_str(), "%4d%*c%2d%*c%2d", &y, &mo, &d) == 3 && y > 0) {
        GstDateTime *dt = sscanf(time.c_str(), "%2d%*c%2d%*c%2d", &h, &mi, &sec) == 3
                              ? gst_date_time_new_local_time(y, mo, d, h, mi, sec)
                              : gst_date_time_new_ymd(y, mo, d);
        if (dt != nullptr) {
            gst_tag_list_add(tags, GST_TAG_MERGE_APPEND, GST_TAG_DATE_TIME, dt, nullptr);
            gst_date_time_unref(dt);
        }
    }
    return tags;
}

GstTagList *id3Tags(const std::vector<uint8_t> &bytes) {
    if (bytes.size() < 10) {
        return nullptr;
    }
    GstBuffer *b = gst_buffer_new_memdup(bytes.data(), bytes.size());
    GstTagList *tags = gst_tag_list_from_id3v2_tag(b);
    gst_buffer_unref(b);
    return tags;
}

// Merges `add` (taken) into `*into`, the later chunk's values replacing
// the earlier's as wavparse merges them.
void merge(GstTagList **into, GstTagList *add, GstTagMergeMode mode) {
    if (add == nullptr) {
        return;
    }
    GstTagList *merged = gst_tag_list_merge(*into, add, mode);
    gst_tag_list_unref(*into);
    gst_tag_list_unref(add);
    *into = merged;
}

// What upstream said of the stream (an ID3v2 tag id3demux took off the
// front): a global list, else a stream one, without its container format.
GstTagList *upstreamTags(GstPad *sinkpad) {
    for (const GstTagScope scope : {GST_TAG_SCOPE_GLOBAL, GST_TAG_SCOPE_STREAM}) {
        GstEvent *e = nullptr;
        for (guint i = 0; (e = gst_pad_get_sticky_event(sinkpad, GST_EVENT_TAG, i)) != nullptr; ++i) {
            GstTagList *t = nullptr;
            gst_event_parse_tag(e, &t);
            GstTagList *found = t != nullptr && gst_tag_list_get_scope(t) == scope ? gst_tag_list_copy(t) : nullptr;
            gst_event_unref(e);
            if (found != nullptr) {
                gst_tag_list_remove_tag(found, GST_TAG_CONTAINER_FORMAT);
                return found;
            }
        }
    }
    return nullptr;
}

}  // namespace

GstTagList *tagsFor(GstElement *element, GstPad *sinkpad, const Track &track, const Coding &coding,
                    riff::Reader &source, const riff::Walk &walk) {
    const std::string codec =
        !coding.codecName.empty() ? coding.codecName : wavplugin::codingName(track.decoderType, track.decoderSubtype);
    GstTagList *tags =
        gst_tag_list_new(GST_TAG_AUDIO_CODEC, codec.c_str(), GST_TAG_CONTAINER_FORMAT, "WAV", nullptr);
    if (track.bitRate > 0) {
        gst_tag_list_add(tags, GST_TAG_MERGE_REPLACE, GST_TAG_BITRATE, track.bitRate, nullptr);
    }
    if (walk.id3) {
        std::vector<uint8_t> bytes(static_cast<size_t>(std::min(walk.id3Size, kId3Cap)));
        const int64_t got = source.readAt(0, bytes.data(), bytes.size());
        bytes.resize(got > 0 ? static_cast<size_t>(got) : 0);
        merge(&tags, id3Tags(bytes), GST_TAG_MERGE_REPLACE);
    }
    GstTagList *bext = nullptr;
    for (const riff::WalkChunk &c : walk.chunks) {
        if (c.id == "LIST" && listType(source, c) == "INFO") {
            std::vector<uint8_t> info = readPayload(source, c);
            if (info.size() > 4) {
                GstBuffer *b = gst_buffer_new_memdup(info.data() + 4, info.size() - 4);
                GstTagList *found = nullptr;
                gst_riff_parse_info(element, b, &found);
                gst_buffer_unref(b);
                merge(&tags, found, GST_TAG_MERGE_REPLACE);
            }
        } else if (c.id == "bext" && bext == nullptr) {
            bext = bextTags(readPayload(source, c));
        } else if (c.id == "id3 " || c.id == "ID3 ") {
            merge(&tags, id3Tags(readPayload(source, c, kId3Cap)), GST_TAG_MERGE_REPLACE);
        } else if (c.id == "acid") {
            // A loop library's tempo: the float after the beats and meter.
            const std::vector<uint8_t> acid = readPayload(source, c, 24);
            if (acid.size() >= 24) {
                const guint32 bits = riff::le32(acid.data() + 20);
                float tempo;
                memcpy(&tempo, &bits, sizeof tempo);
                // wavparse tags any value; a tempo of 0, below or not a number is none.
                if (std::isfinite(tempo) && tempo > 0.0f) {
                    gst_tag_list_add(tags, GST_TAG_MERGE_REPLACE, GST_TAG_BEATS_PER_MINUTE, static_cast<gdouble>(tempo),
                                     nullptr);
                }
            }
        } else if (c.id == "smpl") {
            const std::vector<uint8_t> smpl = readPayload(source, c, 36);
            if (smpl.size() >= 32) {
                gst_tag_list_add(tags, GST_TAG_MERGE_REPLACE, GST_TAG_MIDI_BASE_NOTE, riff::le32(smpl.data() + 12),
                                 nullptr);
            }
        }
    }
    // What LIST/INFO says of the same thing stands: bext adds what it lacks.
    if (bext != nullptr) {
        merge(&tags, bext, GST_TAG_MERGE_KEEP);
    }
    // Upstream's tags stand over the file's own, as wavparse keeps them:
    // they were likely added to override what the header says.
    if (GstTagList *upstream = upstreamTags(sinkpad)) {
        GstTagList *merged = gst_tag_list_merge(upstream, tags, GST_TAG_MERGE_KEEP);
        gst_tag_list_unref(upstream);
        gst_tag_list_unref(tags);
        tags = merged;
    }
    return tags;
}

}  // namespace wavgst
