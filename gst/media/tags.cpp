#include "media/tags.h"

namespace wavgst {

GstTagList *tagsFor(State &s) {
    GstTagList *tags = gst_tag_list_new(GST_TAG_AUDIO_CODEC,
                                        wavprobe::codingName(s.decoderType, s.decoderSubtype).c_str(),
                                        GST_TAG_CONTAINER_FORMAT, "WAV", nullptr);
    if (s.bitRate > 0) {
        gst_tag_list_add(tags, GST_TAG_MERGE_REPLACE, GST_TAG_BITRATE, s.bitRate, nullptr);
    }
    return tags;
}

}  // namespace wavgst
