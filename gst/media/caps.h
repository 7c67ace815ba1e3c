// The caps of the stream the plug-in reads, from the fmt chunk it decoded,
// as GStreamer's RIFF library maps a format tag and its fields.
#ifndef WAVGST_CAPS_H
#define WAVGST_CAPS_H

#include <gst/gst.h>

#include <string>

#include "chunk_walk.h"

namespace wavgst {

struct Coding {
    GstCaps *caps = nullptr;  // owned by the caller; null: GStreamer has no caps for the tag
    guint16 tag = 0;          // field 2 of the fmt chunk
    guint16 subFormat = 0;    // an extensible header's sub-format tag, else 0
    std::string codecName;    // GStreamer's name for the coding, empty without caps
    std::string unfit;        // the field that makes no caps of a known coding ("rate 0"), else empty
};

// The coding of the fmt chunk whose id is at `fmtAt`. Raw audio with no
// channel mask gets WAVE's channel order (FL FR FC LFE BL BR ...). With
// `readAsPcm` (the plug-in reads the stream as PCM), fields GStreamer's
// RIFF library has no caps for (an extensible sub-format it does not know,
// as Ambisonic B-format's) make raw caps of unpositioned channels.
Coding codingFor(GstElement *element, riff::Reader &source, guint64 fmtAt, bool readAsPcm);

// Caps that name a coding GStreamer has no caps for, as avidemux names
// them: "audio/x-wav-unknown, codec_id=(int)TAG". Owned by the caller.
GstCaps *unknownCaps(const Coding &c);

// What the source pad may give: every caps the RIFF library makes for
// audio, and unknownCaps'. Owned by the caller.
GstCaps *sourceTemplateCaps();

// "format tag 0x0022 (TrueSpeech)", "format tag 0xfffe, sub-format 0x0022 (...)".
std::string describeTag(const Coding &c);

}  // namespace wavgst

#endif
