// The file's tags and markers: INFO, bext and ID3 tags as wavparse gives
// them, cue points and loops as a table of contents, and what they cost.
#include <gst/gst.h>
#include <gtest/gtest.h>
#include <string.h>
#include <math.h>

#include <string>
#include <vector>

#include "announced.h"
#include "support.h"

namespace {

using namespace wavgst_test;

const std::string kCorpus = kSource + "/tests/corpus/files/";

// LIST/INFO as real writers put it, before the audio (ffmpeg) and after it
// (libsndfile), and as a builder does with every INFO field wavparse maps:
// the same tags and values as wavparse's.
TEST(Media, InfoTagsAreWavparses) {
    const std::string info =
        "INFO" + chunk("INAM", std::string("Title X\0", 8)) + chunk("IART", std::string("Artist Y\0", 9)) +
        chunk("ICMT", std::string("A comment\0", 10)) + chunk("ICRD", std::string("2021-05-06\0", 11)) +
        chunk("IGNR", std::string("Genre\0", 6)) + chunk("ICOP", std::string("(c) Us\0", 7)) +
        chunk("IPRD", std::string("Album Z\0", 8)) + chunk("ITRK", std::string("3\0", 2)) +
        chunk("ISFT", std::string("Encoder E\0", 10));
    const std::string built = writeTemp("info.wav", pcmFile(2, 8000, 800, chunk("LIST", info)));
    for (const std::string &file :
         {kCorpus + "ffmpeg-pcm_s16le-44k-stereo-list.wav", kCorpus + "sndfile-pcm16-list-after-data.wav", built}) {
        SCOPED_TRACE(file);
        Announced ours, theirs;
        announced("wavpluginparse", file, ours);
        announced("wavparse", file, theirs);
        ASSERT_NE(theirs.tags, nullptr);
        ASSERT_NE(ours.tags, nullptr);
        EXPECT_TRUE(gst_tag_list_is_equal(ours.tags, theirs.tags)) << str(ours.tags) << "\n" << str(theirs.tags);
        EXPECT_FALSE(tagString(ours.tags, GST_TAG_TITLE).empty()) << str(ours.tags);
    }
}

// The ID3v2.3 tag of one text frame: `frame` holding `text`.
std::string id3v2(const std::string &frame, const std::string &text) {
    const std::string body = frame + std::string(3, '\0') + static_cast<char>(text.size() + 1) + std::string(2, '\0') +
                             std::string(1, '\0') + text;
    const size_t n = body.size();
    return std::string("ID3\x03\x00\x00", 6) + static_cast<char>(n >> 21 & 0x7F) + static_cast<char>(n >> 14 & 0x7F) +
           static_cast<char>(n >> 7 & 0x7F) + static_cast<char>(n & 0x7F) + body;
}

// Broadcast WAVE's bext, which wavparse leaves out; an ID3v2 tag in front
// of RIFF and an `id3 ` chunk, read by GStreamer's tag library.
TEST(Media, BextAndId3Tags) {
    std::string bext = std::string("Field recording") + std::string(256 - 15, '\0') + "Studio 9" +
                       std::string(32 - 8, '\0') + std::string(32, '\0') + "2020-01-02" + "03:04:05";
    bext += std::string(602 - bext.size(), '\0');
    const std::string bwf = writeTemp("bext.wav", pcmFile(1, 8000, 800, chunk("bext", bext)));
    Announced a;
    announced("wavpluginparse", bwf, a);
    EXPECT_EQ(tagString(a.tags, GST_TAG_DESCRIPTION), "Field recording") << str(a.tags);
    EXPECT_EQ(tagString(a.tags, GST_TAG_ORGANIZATION), "Studio 9");
    GstDateTime *when = nullptr;
    ASSERT_TRUE(a.tags != nullptr && gst_tag_list_get_date_time(a.tags, GST_TAG_DATE_TIME, &when));
    EXPECT_EQ(gst_date_time_get_year(when), 2020);
    EXPECT_EQ(gst_date_time_get_day(when), 2);
    EXPECT_EQ(gst_date_time_get_minute(when), 4);
    gst_date_time_unref(when);

    const std::string front = writeTemp("front.wav", id3v2("TIT2", "In front") + pcmFile(1, 8000, 800));
    const std::string inside =
        writeTemp("inside.wav", pcmFile(1, 8000, 800, "", chunk("id3 ", id3v2("TPE1", "Inside"))));
    Announced f, i;
    announced("wavpluginparse", front, f);
    announced("wavpluginparse", inside, i);
    EXPECT_EQ(tagString(f.tags, GST_TAG_TITLE), "In front") << str(f.tags);
    EXPECT_EQ(tagString(i.tags, GST_TAG_ARTIST), "Inside") << str(i.tags);

    // With id3demux before it (as decodebin plugs it), the tag comes from
    // upstream and is kept, as wavparse keeps it.
    const std::string both = writeTemp(
        "both.wav", id3v2("TIT2", "Upstream") +
                        pcmFile(1, 8000, 800, chunk("LIST", "INFO" + chunk("INAM", std::string("Header\0", 7)))));
    Announced ours, theirs;
    announced("id3demux ! wavpluginparse", both, ours);
    announced("id3demux ! wavparse", both, theirs);
    EXPECT_EQ(tagString(ours.tags, GST_TAG_TITLE), "Upstream") << str(ours.tags);
    EXPECT_EQ(tagString(ours.tags, GST_TAG_TITLE), tagString(theirs.tags, GST_TAG_TITLE)) << str(theirs.tags);
}

std::vector<const GstTocEntry *> entries(const GstTocEntry *edition) {
    std::vector<const GstTocEntry *> out;
    for (GList *l = gst_toc_entry_get_sub_entries(edition); l != nullptr; l = l->next) {
        out.push_back(static_cast<const GstTocEntry *>(l->data));
    }
    return out;
}

const GstTocEntry *edition(const GstToc *toc, const char *uid) {
    for (GList *l = gst_toc_get_entries(toc); l != nullptr; l = l->next) {
        const GstTocEntry *e = static_cast<const GstTocEntry *>(l->data);
        if (strcmp(gst_toc_entry_get_uid(e), uid) == 0) {
            return e;
        }
    }
    return nullptr;
}

// Cue points, written out of order, with labl, note and ltxt texts after
// the audio, and a smpl loop: wavparse's cue entries (it times them by their
// play position, which these files set equal to the sample offset), and
// the loop as an entry of its own.
TEST(Media, CuesAndLoopsMakeATableOfContents) {
    const auto cue = [](uint32_t id, uint32_t sample) {
        return le32(id) + le32(sample) + "data" + le32(0) + le32(0) + le32(sample);
    };
    const std::string cues = le32(3) + cue(2, 4000) + cue(1, 0) + cue(3, 12000);
    const std::string adtl = "adtl" + chunk("labl", le32(1) + std::string("Intro\0", 6)) +
                             chunk("labl", le32(2) + std::string("Verse\0", 6)) +
                             chunk("note", le32(2) + std::string("first verse\0", 12)) +
                             chunk("labl", le32(9) + std::string("Loop\0", 5)) +
                             chunk("ltxt", le32(3) + le32(4000) + "rgn " + std::string(8, '\0') +
                                               std::string("Coda region\0", 12));
    std::string smpl;
    for (uint32_t v : {0u, 0u, 125000u, 60u, 0u, 0u, 0u, 1u, 0u}) smpl += le32(v);
    smpl += le32(9) + le32(0) + le32(2000) + le32(5999) + le32(0) + le32(0);
    const std::string file =
        writeTemp("cues.wav", pcmFile(1, 8000, 16000, "", chunk("cue ", cues) + chunk("LIST", adtl) + chunk("smpl", smpl)));
    Announced ours, theirs;
    announced("wavpluginparse", file, ours);
    announced("wavparse", file, theirs);
    ASSERT_NE(ours.toc, nullptr);
    ASSERT_NE(theirs.toc, nullptr);
    EXPECT_TRUE(ours.tocMessage);
    const GstTocEntry *mine = edition(ours.toc, "cue"), *wavparses = edition(theirs.toc, "cue");
    ASSERT_NE(mine, nullptr);
    ASSERT_NE(wavparses, nullptr);
    // wavparse keeps the chunk's order; the element sorts by time.
    std::vector<const GstTocEntry *> a = entries(mine), b = entries(wavparses);
    ASSERT_EQ(a.size(), 3u);
    ASSERT_EQ(b.size(), 3u);
    std::swap(b[0], b[1]);
    const gint64 stops[] = {500 * GST_MSECOND, 1500 * GST_MSECOND, 2 * GST_SECOND};
    for (size_t i = 0; i < a.size(); ++i) {
        SCOPED_TRACE(i);
        gint64 start = 0, stop = 0, theirStart = 0;
        gst_toc_entry_get_start_stop_times(a[i], &start, &stop);
        gst_toc_entry_get_start_stop_times(b[i], &theirStart, nullptr);
        EXPECT_STREQ(gst_toc_entry_get_uid(a[i]), gst_toc_entry_get_uid(b[i]));
        EXPECT_EQ(start, theirStart);
        EXPECT_EQ(stop, stops[i]);
        const GstTagList *t = gst_toc_entry_get_tags(a[i]), *u = gst_toc_entry_get_tags(b[i]);
        EXPECT_EQ(tagString(t, GST_TAG_TITLE), tagString(u, GST_TAG_TITLE));
        EXPECT_EQ(tagString(t, GST_TAG_COMMENT), tagString(u, GST_TAG_COMMENT));
    }
    EXPECT_EQ(tagString(gst_toc_entry_get_tags(a[1]), GST_TAG_COMMENT), "first verse");
    EXPECT_EQ(tagString(gst_toc_entry_get_tags(a[2]), GST_TAG_DESCRIPTION), "Coda region");

    const GstTocEntry *loops = edition(ours.toc, "smpl");
    ASSERT_NE(loops, nullptr);
    const std::vector<const GstTocEntry *> l = entries(loops);
    ASSERT_EQ(l.size(), 1u);
    gint64 start = 0, stop = 0;
    gst_toc_entry_get_start_stop_times(l[0], &start, &stop);
    EXPECT_EQ(start, gint64(250 * GST_MSECOND));
    EXPECT_EQ(stop, gint64(750 * GST_MSECOND));
    EXPECT_EQ(tagString(gst_toc_entry_get_tags(l[0]), GST_TAG_TITLE), "Loop");
    guint note = 0;
    EXPECT_TRUE(ours.tags != nullptr && gst_tag_list_get_uint(ours.tags, GST_TAG_MIDI_BASE_NOTE, &note));
    EXPECT_EQ(note, 60u);
}

// A cue chunk of 5 000 points, written last to first: the table keeps the
// 1 024 earliest, the last of them ending where the next point begins.
TEST(Media, ATableOfContentsKeepsTheEarliestCuesOfAHugeChunk) {
    constexpr uint32_t kPoints = 5000;
    std::string cues = le32(kPoints);
    for (uint32_t i = kPoints; i-- > 0;) {
        cues += le32(i) + le32(i) + "data" + le32(0) + le32(0) + le32(i * 2);
    }
    const std::string file = writeTemp("many-cues.wav", pcmFile(1, 8000, 2 * kPoints, "", chunk("cue ", cues)));
    Announced ours;
    announced("wavpluginparse", file, ours);
    ASSERT_NE(ours.toc, nullptr);
    const GstTocEntry *cue = edition(ours.toc, "cue");
    ASSERT_NE(cue, nullptr);
    const std::vector<const GstTocEntry *> e = entries(cue);
    ASSERT_EQ(e.size(), 1024u);
    gint64 start = 0, stop = 0;
    gst_toc_entry_get_start_stop_times(e.back(), &start, &stop);
    EXPECT_STREQ(gst_toc_entry_get_uid(e.back()), "000003ff");
    EXPECT_EQ(start, gint64(1023) * 2 * GST_SECOND / 8000);
    EXPECT_EQ(stop, gint64(1024) * 2 * GST_SECOND / 8000);
}

// A cue chunk before the audio, whose points name the "data" chunk: the
// plug-in's scan may take its data from inside the cue chunk. Beside
// wavparse's, no entry of the table stops before it starts.
TEST(Media, NoTableEntryStopsBeforeItStarts) {
    const auto cue = [](uint32_t id, uint32_t sample) {
        return le32(id) + le32(sample) + "data" + le32(0) + le32(0) + le32(sample);
    };
    const std::string file = writeTemp(
        "cue-first.wav", riff(chunk("fmt ", fmtPcm16(1, 8000)) + chunk("cue ", le32(2) + cue(1, 0) + cue(2, 16000)) +
                              chunk("data", std::string(4 * 16000, '\0'))));
    for (const char *parser : {"wavparse", "wavpluginparse"}) {
        SCOPED_TRACE(parser);
        Announced a;
        announced(parser, file, a);
        ASSERT_NE(a.toc, nullptr);
        const GstTocEntry *cues = edition(a.toc, "cue");
        if (cues == nullptr) {
            cues = static_cast<const GstTocEntry *>(gst_toc_get_entries(a.toc)->data);
        }
        const std::vector<const GstTocEntry *> e = entries(cues);
        EXPECT_EQ(e.size(), 2u);
        for (const GstTocEntry *entry : e) {
            SCOPED_TRACE(gst_toc_entry_get_uid(entry));
            gint64 start = -1, stop = -1;
            gst_toc_entry_get_start_stop_times(entry, &start, &stop);
            EXPECT_GE(start, 0);
            EXPECT_TRUE(stop == -1 || stop >= start) << start << " to " << stop;
        }
    }
}

// Tags after a long data chunk cost the pull of one block there, beside
// what the header costs without them.
TEST(Media, TagsAfterTheAudioCostAPull) {
    const std::string info = chunk("LIST", "INFO" + chunk("INAM", std::string("After\0", 6)));
    const std::string plain = writeTemp("plain.wav", pcmFile(2, 44100, 441000));
    const std::string tagged = writeTemp("tagged.wav", pcmFile(2, 44100, 441000, "", info));
    Announced a, b;
    announced("wavpluginparse", plain, a);
    announced("wavpluginparse", tagged, b);
    EXPECT_EQ(tagString(b.tags, GST_TAG_TITLE), "After");
    EXPECT_LE(b.pulls, a.pulls + 2) << a.pulls << " pulls without tags, " << b.pulls << " with";
}

}  // namespace
namespace {

using namespace wavgst_test;

// An `acid` chunk as loop libraries write it: flags, root note, beats,
// meter, then the tempo as a little-endian float.
std::string acid(float tempo) {
    guint32 bits;
    memcpy(&bits, &tempo, sizeof bits);
    return chunk("acid", le32(0x2) + le16(60) + le16(0x8000) + le32(0) + le32(8) + le16(4) + le16(4) + le32(bits));
}

// The tempo of `acid` as beats per minute, the tags as wavparse's, before
// the audio and after it; a later chunk's tempo stands. A tempo of 0 or not
// a number is no tempo (wavparse tags it as it is).
TEST(Media, AcidTempoIsBeatsPerMinute) {
    const struct {
        const char *name;
        std::string before, after;
        gdouble bpm;  // 0: none
    } cases[] = {
        {"before the audio", acid(120.0f), "", 120.0},
        {"after the audio", "", acid(97.5f), 97.5},
        {"two chunks", acid(120.0f) + acid(90.0f), "", 90.0},
        {"a tempo of 0", acid(0.0f), "", 0},
        {"not a number", acid(NAN), "", 0},
        {"a chunk cut short", chunk("acid", acid(120.0f).substr(8, 22)), "", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = writeTemp("acid.wav", pcmFile(1, 8000, 8000, c.before, c.after));
        Announced ours, theirs;
        announced("wavpluginparse", file, ours);
        announced("wavparse", file, theirs);
        ASSERT_NE(ours.tags, nullptr);
        gdouble bpm = 0;
        EXPECT_EQ(gst_tag_list_get_double(ours.tags, GST_TAG_BEATS_PER_MINUTE, &bpm), c.bpm > 0) << str(ours.tags);
        EXPECT_EQ(bpm, c.bpm);
        if (c.bpm > 0) {
            EXPECT_TRUE(gst_tag_list_is_equal(ours.tags, theirs.tags)) << str(ours.tags) << "\n" << str(theirs.tags);
        }
    }
}

}  // namespace
