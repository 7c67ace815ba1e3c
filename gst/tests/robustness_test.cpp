// Streams and call sequences the element's fuzzer found hard: each must end
// cleanly, with no GLib critical (a broken precondition of a GStreamer call)
// and no hang.
#include <gtest/gtest.h>

#include "support.h"

using namespace wavgst_test;

namespace {

// Counts the criticals logged while it lives, printing each.
class CriticalCounter {
public:
    CriticalCounter() { previous_ = g_log_set_default_handler(count, this); }
    ~CriticalCounter() { g_log_set_default_handler(previous_, nullptr); }
    int criticals() const { return criticals_; }

private:
    static void count(const gchar *domain, GLogLevelFlags level, const gchar *message, gpointer self) {
        if (level & G_LOG_LEVEL_CRITICAL) {
            ++static_cast<CriticalCounter *>(self)->criticals_;
            ADD_FAILURE() << (domain != nullptr ? domain : "") << "-CRITICAL: " << message;
        }
    }
    GLogFunc previous_;
    int criticals_ = 0;
};

}  // namespace

// fmt chunks whose fields GStreamer's RIFF library cannot make caps from:
// the element must refuse them or play them, never hand them on.
TEST(GstRobustness, FormatsGstreamersRiffLibraryCannotDescribeRaiseNoCritical) {
    const std::string pcmGuid("\x01\x00\x00\x00\x00\x00\x10\x00\x80\x00\x00\xaa\x00\x38\x9b\x71", 16);
    const std::string audio(2380, '\x11');
    const struct {
        const char *name;
        std::string file;
    } cases[] = {
        // As the fuzzer wrote it: behind a few bytes of junk, MS ADPCM with
        // 44100 channels and no bits, in blocks of 16 (a divisor of 0 for
        // GStreamer), and a data chunk behind more junk.
        {"ms-adpcm", std::string(
                         "\x00\xff\xff\xff\xff\x00\x52\x49\x46\x46\x24\x00\x00\x00\x57\x41"
                         "\x56\x45\x66\x6d\x74\x20\x10\x00\x00\x00\x02\x00\x44\xac\x00\x00"
                         "\x10\xb1\x02\x00\x04\x00\x10\x00\x00\x00\x00\x00\x00\x00\x00\xff"
                         "\xff\xff\xff\x00\x52\x64\x61\x74\x61\x00\x00\x00\x49\x46\x46\x24"
                         "\x00\x00\x00\x57\x41\x56\x45\x66\x6d\x74\x00\x20\x10\x61\x10\x00"
                         "\x03\x69\x68\x46\x46\x46\x46\x46\x46\x27\x46\x46\x46\x46\x46\x61"
                         "\x74\x61\x00\x00\x00\x00",
                         102)},
        // WAVE_FORMAT_EXTENSIBLE, 6 channels of 24 bits in blocks of 238:
        // no audio format of GStreamer's.
        {"extensible", wavFile(fmtFields(0xfffe, 6, 48000, 864000, 238, 24) + le16(22) + le16(24) + le32(0x3f) +
                                   pcmGuid,
                               audio, static_cast<guint32>(audio.size()))},
        // Extensible MS ADPCM in blocks of 6 bytes for 2 channels: less than
        // a block's header, so no samples in it.
        {"adpcm block shorter than its header",
         wavFile(fmtFields(0xfffe, 2, 22050, 132300, 6, 24) + le16(22) + le16(24) + le32(0x3) +
                     std::string("\x02\x00", 2) + pcmGuid.substr(2),
                 audio, static_cast<guint32>(audio.size()))},
        // MS ADPCM, 2 channels in blocks of 14, and IMA ADPCM, 1 channel in
        // blocks of 5: a header per channel and a byte more, too little
        // for the library (the first as the fuzzer wrote it, its fmt
        // extension claiming more than the chunk holds).
        {"ms-adpcm block of 14 for 2 channels",
         wavFile(fmtFields(2, 2, 22050, 22179, 14, 1032) + le16(0x2000) + le16(0xf400) + le16(0x0707),
                 audio, static_cast<guint32>(audio.size()))},
        {"ima-adpcm block of 5 for 1 channel",
         wavFile(fmtFields(0x11, 1, 22050, 11025, 5, 4) + le16(2) + le16(2), audio,
                 static_cast<guint32>(audio.size()))},
        // Channel masks that do not name one of WAVE's positions for each
        // channel: fewer bits than channels, and a bit past the 18th.
        {"mask of 2 for 3 channels", wavFile(fmtFields(0xfffe, 3, 8000, 48000, 6, 16) + le16(22) + le16(16) +
                                                 le32(0x3) + pcmGuid,
                                             audio, static_cast<guint32>(audio.size()))},
        {"mask past the 18th position", wavFile(fmtFields(0xfffe, 2, 8000, 32000, 4, 16) + le16(22) + le16(16) +
                                                    le32(0x40001) + pcmGuid,
                                                audio, static_cast<guint32>(audio.size()))},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = writeTemp(std::string(c.name) + ".wav", c.file);
        CriticalCounter counter;
        const Outcome r = runPipeline("filesrc location=\"" + file + "\" ! wavpluginparse ! appsink name=out");
        EXPECT_TRUE(r.eos || r.errorDomain != 0) << r.errorText;
        EXPECT_EQ(counter.criticals(), 0);
    }
}

// A seek whose start lies past the stop an earlier seek left on the segment
// (its own stop NONE), in time and in bytes: refused, with no critical. Its
// flush took the segment downstream: the stream plays on to that stop with
// a segment again before its first buffer.
TEST(GstRobustness, ASeekPastTheKeptStopIsRefused) {
    const struct {
        GstFormat format;
        gint64 start;
    } cases[] = {{GST_FORMAT_TIME, 2800 * GST_MSECOND}, {GST_FORMAT_BYTES, 2800 * 44100 / 1000}};
    for (const auto &c : cases) {
        SCOPED_TRACE(gst_format_get_name(c.format));
        CriticalCounter counter;
        GstElement *pipeline = gst_parse_launch(
            ("filesrc location=\"" + kSample + "\" ! wavpluginparse name=parse ! fakesink name=out sync=false").c_str(),
            nullptr);
        ASSERT_NE(pipeline, nullptr);
        gst_element_set_state(pipeline, GST_STATE_PAUSED);
        ASSERT_EQ(gst_element_get_state(pipeline, nullptr, nullptr, 10 * GST_SECOND), GST_STATE_CHANGE_SUCCESS);
        EXPECT_TRUE(gst_element_seek(pipeline, 1.0, GST_FORMAT_TIME, GST_SEEK_FLAG_FLUSH, GST_SEEK_TYPE_SET, 0,
                                     GST_SEEK_TYPE_SET, 2500 * GST_MSECOND));
        gst_element_get_state(pipeline, nullptr, nullptr, 10 * GST_SECOND);
        struct Seen {
            int buffers = 0, withoutSegment = 0;
        } seen;
        GstElement *sink = gst_bin_get_by_name(GST_BIN(pipeline), "out");
        GstPad *pad = gst_element_get_static_pad(sink, "sink");
        gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER,
                          [](GstPad *p, GstPadProbeInfo *, gpointer data) {
                              Seen &v = *static_cast<Seen *>(data);
                              ++v.buffers;
                              GstEvent *segment = gst_pad_get_sticky_event(p, GST_EVENT_SEGMENT, 0);
                              if (segment == nullptr) {
                                  ++v.withoutSegment;
                              } else {
                                  gst_event_unref(segment);
                              }
                              return GST_PAD_PROBE_OK;
                          },
                          &seen, nullptr);
        gst_object_unref(pad);
        gst_object_unref(sink);
        EXPECT_FALSE(gst_element_seek(pipeline, 1.0, c.format, GST_SEEK_FLAG_FLUSH, GST_SEEK_TYPE_SET, c.start,
                                      GST_SEEK_TYPE_NONE, -1));
        gst_element_set_state(pipeline, GST_STATE_PLAYING);
        EXPECT_EQ(endOf(pipeline, 10 * GST_SECOND), GST_MESSAGE_EOS);
        gst_element_set_state(pipeline, GST_STATE_NULL);
        gst_object_unref(pipeline);
        EXPECT_GT(seen.buffers, 0);
        EXPECT_EQ(seen.withoutSegment, 0);
        EXPECT_EQ(counter.criticals(), 0);
    }
}
