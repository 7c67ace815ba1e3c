// The entry table: the host's one way to find the parser's functions.
#include "wav_parser.h"

namespace {

struct Entry {
    uint32_t id;
    WavParserFunction function;
};

// Gives functions of different signatures one pointer type so that they fit one table. The host
// must cast the pointer back to the function's real type before calling it.
template <typename F>
constexpr WavParserFunction fn(F f) {
    return reinterpret_cast<WavParserFunction>(f);
}

}  // namespace

extern "C" WAV_API WavResult ZmrParserQueryInterface(uint32_t id,
                                                     WavParserFunction *out) {
    // Built on each call, so the table holds no relocated global state.
    const Entry table[] = {
        {WAV_IID_VERSION_INFO, fn(&WAVVersionInfo)},
        {WAV_IID_CREATE_PARSER, fn(&WAVCreateParser)},
        {WAV_IID_DELETE_PARSER, fn(&WAVDeleteParser)},
        {WAV_IID_IS_SEEKABLE, fn(&WAVIsSeekable)},
        {WAV_IID_GET_MOVIE_DURATION, fn(&WAVGetMovieDuration)},
        {WAV_IID_GET_NUM_TRACKS, fn(&WAVGetNumTracks)},
        {WAV_IID_GET_TRACK_TYPE, fn(&WAVGetTrackType)},
        {WAV_IID_GET_TRACK_DURATION, fn(&WAVGetTrackDuration)},
        {WAV_IID_GET_BIT_RATE, fn(&WAVGetBitRate)},
        {WAV_IID_GET_CODEC_DATA, fn(&WAVGetCodecData)},
        {WAV_IID_GET_AUDIO_NUM_CHANNELS, fn(&WAVGetAudioNumChannels)},
        {WAV_IID_GET_AUDIO_SAMPLE_RATE, fn(&WAVGetAudioSampleRate)},
        {WAV_IID_GET_AUDIO_BITS_PER_SAMPLE, fn(&WAVGetAudioBitsPerSample)},
        {WAV_IID_GET_AUDIO_BLOCK_ALIGN, fn(&WAVGetAudioBlockAlign)},
        {WAV_IID_GET_READ_MODE, fn(&WAVGetReadMode)},
        {WAV_IID_SET_READ_MODE, fn(&WAVSetReadMode)},
        {WAV_IID_ENABLE_TRACK, fn(&WAVEnableTrack)},
        {WAV_IID_GET_FILE_NEXT_SAMPLE, fn(&WAVGetFileNextSample)},
        {WAV_IID_SEEK, fn(&WAVSeek)},
    };
    // A null out is the only thing reported as an error here.
    if (out == nullptr) {
        return WAV_ERR_BAD_ARGUMENT;
    }
    *out = nullptr;
    // The ids are compared one by one, so the table's order does not matter as long as each id
    // appears once.
    for (const Entry &e : table) {
        if (e.id == id) {
            *out = e.function;
            break;
        }
    }
    // An unknown id also ends here, with WAV_OK and a null *out. A host therefore has to test the
    // pointer as well as the result before it calls through it.
    return WAV_OK;
}
