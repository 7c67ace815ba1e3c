/*
 * Builds a GstToc from the chunks found by the walk. One pass over them parses cue points, sampler
 * loops and the texts that name them, the texts going into a map keyed by cue id. Entries are made
 * only after that pass, so a text is found whether its LIST chunk comes before or after the points
 * it names. Sample offsets become nanoseconds through the rate, cut at the duration, and each
 * non-empty set of points becomes an edition of its own.
 */
#include "media/toc.h"

#include <gst/tag/tag.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "le.h"
#include "media/chunks.h"

namespace wavgst {

namespace {

// Entries per edition: GstToc appends each to the end of a list, so each
// costs as much as all before it; 1 024 markers are more than any player
// shows, and a chunk of tens of thousands would take seconds.
constexpr size_t kMaxEntries = 1024;

struct Cue {
    guint32 id = 0;
    guint32 sample = 0;
};

// `cueId` is the key under which the loop's texts are looked up, shared with the cue points; `end`
// is inclusive.
struct Loop {
    guint32 cueId = 0, start = 0, end = 0;
};

// Gathered field by field as sub-chunks turn up; an empty string means that the text was absent,
// empty or not convertible.
struct Texts {
    std::string label, note, text;
};

// Stops at the first NUL, or after `n` bytes when the text has no terminator.
std::string utf8(const uint8_t *p, size_t n) {
    const size_t len = strnlen(reinterpret_cast<const char *>(p), n);
    gchar *s = gst_tag_freeform_string_to_utf8(reinterpret_cast<const char *>(p), static_cast<gint>(len), nullptr);
    std::string out = s != nullptr ? s : "";
    g_free(s);
    return out;
}

std::vector<Cue> readCues(const std::vector<uint8_t> &b) {
    std::vector<Cue> cues;
    if (b.size() < 4) {
        return cues;
    }
    // The stated count is held to the whole 24-byte records present: a 60-byte payload claiming 5
    // points yields (60 - 4) / 24 = 2.
    const size_t n = std::min<size_t>(riff::le32(b.data()), (b.size() - 4) / 24);
    for (size_t i = 0; i < n; ++i) {
        const uint8_t *p = b.data() + 4 + i * 24;
        cues.push_back(Cue{riff::le32(p), riff::le32(p + 20)});  // id, sample offset
    }
    return cues;
}

// LIST/adtl: labl and note (cue id, text), ltxt (cue id, length, purpose,
// country, language, dialect, code page, text).
void readTexts(const std::vector<uint8_t> &b, std::map<guint32, Texts> &texts) {
    // Starts past the 4-byte list type; a sub-chunk needs 12 bytes for its id, size and cue id.
    for (size_t at = 4; at + 12 <= b.size();) {
        const uint8_t *p = b.data() + at;
        const size_t size = riff::le32(p + 4);
        // Cut at the payload's end, so a truncated last text is still read as far as it goes. It
        // counts the cue id: a body of 10 leaves 6 bytes of text.
        const size_t body = std::min(size, b.size() - at - 8);
        const guint32 id = riff::le32(p + 8);
        if (memcmp(p, "labl", 4) == 0 && body > 4) {
            texts[id].label = utf8(p + 12, body - 4);
        } else if (memcmp(p, "note", 4) == 0 && body > 4) {
            texts[id].note = utf8(p + 12, body - 4);
        } else if (memcmp(p, "ltxt", 4) == 0 && body > 20) {
            // The fixed fields take 20 bytes of the body, so the text starts 28 bytes from the
            // sub-chunk's id.
            texts[id].text = utf8(p + 28, body - 20);
        }
        // Stops before a huge size could wrap `at` where size_t has 32 bits.
        if (size > b.size()) {
            break;
        }
        // Sub-chunks are padded to even length: a size of 7 advances by 8 + 7 + 1 = 16.
        at += 8 + size + (size & 1);
    }
}

std::vector<Loop> readLoops(const std::vector<uint8_t> &b) {
    std::vector<Loop> loops;
    if (b.size() < 36) {
        return loops;
    }
    // The loop count lies at byte 28 of the 36-byte header and is bounded by the records present,
    // as for cues.
    const size_t n = std::min<size_t>(riff::le32(b.data() + 28), (b.size() - 36) / 24);
    for (size_t i = 0; i < n; ++i) {
        const uint8_t *p = b.data() + 36 + i * 24;
        loops.push_back(Loop{riff::le32(p), riff::le32(p + 8), riff::le32(p + 12)});
    }
    return loops;
}

void nameEntry(GstTocEntry *entry, const Texts *t) {
    if (t == nullptr || (t->label.empty() && t->note.empty() && t->text.empty())) {
        return;
    }
    GstTagList *tags = gst_tag_list_new_empty();
    if (!t->label.empty()) {
        gst_tag_list_add(tags, GST_TAG_MERGE_APPEND, GST_TAG_TITLE, t->label.c_str(), nullptr);
    }
    if (!t->note.empty()) {
        gst_tag_list_add(tags, GST_TAG_MERGE_APPEND, GST_TAG_COMMENT, t->note.c_str(), nullptr);
    }
    if (!t->text.empty()) {
        gst_tag_list_add(tags, GST_TAG_MERGE_APPEND, GST_TAG_DESCRIPTION, t->text.c_str(), nullptr);
    }
    // The entry takes ownership of the list, so it is not released here.
    gst_toc_entry_set_tags(entry, tags);
}

}  // namespace

GstToc *tocFor(riff::Reader &source, const riff::Walk &walk, guint32 rate, GstClockTime duration) {
    std::vector<Cue> cues;
    std::vector<Loop> loops;
    std::map<guint32, Texts> texts;
    bool haveCues = false, haveLoops = false;
    // The first `cue ` and the first `smpl` count, even if empty; texts from several adtl lists
    // accumulate, a later one replacing the same field of the same id.
    for (const riff::WalkChunk &c : walk.chunks) {
        if (c.id == "cue " && !haveCues) {
            cues = readCues(readPayload(source, c));
            haveCues = true;
        } else if (c.id == "smpl" && !haveLoops) {
            loops = readLoops(readPayload(source, c));
            haveLoops = true;
        } else if (c.id == "LIST" && listType(source, c) == "adtl") {
            readTexts(readPayload(source, c), texts);
        }
    }
    if (rate == 0 || (cues.empty() && loops.empty())) {
        return nullptr;
    }
    // Rounded to the nearest nanosecond and capped at a known, non-zero duration: at 44100 Hz,
    // sample 88200 is 2 s, or 1.5 s if the audio ends there.
    const auto at = [rate, duration](guint64 sample) {
        const GstClockTime t = gst_util_uint64_scale_round(sample, GST_SECOND, rate);
        return static_cast<gint64>(GST_CLOCK_TIME_IS_VALID(duration) && duration > 0 ? std::min(t, duration) : t);
    };
    const auto textsOf = [&texts](guint32 id) -> const Texts * {
        const auto it = texts.find(id);
        return it != texts.end() ? &it->second : nullptr;
    };
    // An unknown duration turns into -1, which leaves the last cue with no length once `span` has
    // raised its stop to its start.
    const gint64 end = static_cast<gint64>(duration);
    // No entry stops before it starts: a point past the duration (the data
    // the plug-in found may be shorter than the markers think) or a loop
    // whose end lies before its start is an entry of no length.
    const auto span = [](GstTocEntry *entry, gint64 start, gint64 stop) {
        gst_toc_entry_set_start_stop_times(entry, start, std::max(start, stop));
    };
    GstToc *toc = gst_toc_new(GST_TOC_SCOPE_GLOBAL);
    if (!cues.empty()) {
        // Each cue stops where the next starts, so they must be in time order; points on the same
        // sample keep their file order.
        std::stable_sort(cues.begin(), cues.end(), [](const Cue &a, const Cue &b) { return a.sample < b.sample; });
        GstTocEntry *edition = gst_toc_entry_new(GST_TOC_ENTRY_TYPE_EDITION, "cue");
        gst_toc_entry_set_start_stop_times(edition, 0, end);
        for (size_t i = 0; i < std::min(cues.size(), kMaxEntries); ++i) {
            gchar *id = g_strdup_printf("%08x", cues[i].id);
            GstTocEntry *entry = gst_toc_entry_new(GST_TOC_ENTRY_TYPE_TRACK, id);
            g_free(id);
            // The next point is looked up in the full list, so the last entry under the cap still
            // stops at the point left out after it.
            span(entry, at(cues[i].sample), i + 1 < cues.size() ? at(cues[i + 1].sample) : end);
            nameEntry(entry, textsOf(cues[i].id));
            gst_toc_entry_append_sub_entry(edition, entry);
        }
        gst_toc_append_entry(toc, edition);
    }
    if (!loops.empty()) {
        GstTocEntry *edition = gst_toc_entry_new(GST_TOC_ENTRY_TYPE_EDITION, "smpl");
        gst_toc_entry_set_start_stop_times(edition, 0, end);
        for (size_t i = 0; i < std::min(loops.size(), kMaxEntries); ++i) {
            // Named by index because several loops may carry the same cue id.
            gchar *id = g_strdup_printf("loop%zu", i);
            GstTocEntry *entry = gst_toc_entry_new(GST_TOC_ENTRY_TYPE_TRACK, id);
            g_free(id);
            // A loop's end is its last sample, played too.
            span(entry, at(loops[i].start), at(guint64(loops[i].end) + 1));
            nameEntry(entry, textsOf(loops[i].cueId));
            gst_toc_entry_append_sub_entry(edition, entry);
        }
        gst_toc_append_entry(toc, edition);
    }
    return toc;
}

}  // namespace wavgst
