// What the media tests share: WAV files built in the test, and what a
// parser's source pad holds once a pipeline has prerolled.
#ifndef WAVGST_TEST_ANNOUNCED_H
#define WAVGST_TEST_ANNOUNCED_H

#include <gst/gst.h>

#include <string>

namespace wavgst_test {

// A RIFF chunk, padded to an even size.
std::string chunk(const std::string &id, const std::string &payload);
std::string riff(const std::string &chunks);
std::string fmtPcm16(unsigned channels, uint32_t rate);
// 16-bit PCM, `frames` frames of silence, with chunks before and after the audio.
std::string pcmFile(unsigned channels, uint32_t rate, uint32_t frames, const std::string &before = "",
                    const std::string &after = "");

// What a parser's source pad holds once the pipeline has prerolled.
struct Announced {
    GstCaps *caps = nullptr;
    GstTagList *tags = nullptr;
    GstToc *toc = nullptr;
    bool tocMessage = false;
    guint64 pulls = 0;
    Announced() = default;
    Announced(const Announced &) = delete;
    Announced &operator=(const Announced &) = delete;
    ~Announced();
};

// Prerolls "filesrc ! PARSER ! fakesink" on `file` and notes what `parser`
// announced; a failure is the calling test's.
void announced(const std::string &parser, const std::string &file, Announced &a);

std::string str(const GstCaps *caps);
std::string str(const GstTagList *tags);
// The tag's string, empty when the list has none.
std::string tagString(const GstTagList *tags, const char *tag);

}  // namespace wavgst_test

#endif
