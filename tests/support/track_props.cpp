/*
 * Collects the properties of track 0 into a TrackProps through the parser's query functions, and
 * checks that the movie duration agrees with the track's.
 */
#include "track_props.h"

#include <gtest/gtest.h>

namespace wavtest {

TrackProps queryProps(WavParserHandle h) {
    TrackProps p;
    uint32_t media = 0;
    uint8_t *codec = nullptr;
    uint32_t codecSize = 0;
    // EXPECT rather than ASSERT, since a failing ASSERT cannot return from a function that has a
    // result; after a failure the remaining queries still run.
    EXPECT_EQ(WAVGetTrackDuration(h, 0, &p.duration), WAV_OK);
    EXPECT_EQ(WAVGetAudioNumChannels(h, 0, &p.channels), WAV_OK);
    EXPECT_EQ(WAVGetAudioSampleRate(h, 0, &p.sampleRate), WAV_OK);
    EXPECT_EQ(WAVGetAudioBitsPerSample(h, 0, &p.bitsPerSample), WAV_OK);
    EXPECT_EQ(WAVGetAudioBlockAlign(h, 0, &p.blockAlign), WAV_OK);
    EXPECT_EQ(WAVGetBitRate(h, 0, &p.bitRate), WAV_OK);
    EXPECT_EQ(WAVGetTrackType(h, 0, &media, &p.decoderType, &p.decoderSubtype),
              WAV_OK);
    EXPECT_EQ(media, static_cast<uint32_t>(WAV_MEDIA_AUDIO));
    EXPECT_EQ(WAVGetCodecData(h, 0, &codec, &codecSize), WAV_OK);
    // A null pointer must come with size 0.
    if (codec != nullptr) {
        p.codecData.assign(codec, codec + codecSize);
    } else {
        EXPECT_EQ(codecSize, 0u);
    }
    uint64_t movie = 0;
    EXPECT_EQ(WAVGetMovieDuration(h, &movie), WAV_OK);
    EXPECT_EQ(movie, p.duration);
    return p;
}

}  // namespace wavtest
