// The plug-in, loaded at run time and reached only through its entry table:
// the one loader of every host of ours (wavprobe, the benchmarks, the
// GStreamer element).
#ifndef WAVPLUGIN_PLUGIN_H
#define WAVPLUGIN_PLUGIN_H

#include <string>

#include "wav_parser.h"

namespace wavplugin {

class Plugin {
public:
    Plugin() = default;
    ~Plugin();
    Plugin(const Plugin &) = delete;
    Plugin &operator=(const Plugin &) = delete;

    // dlopen()s path and resolves every function through
    // ZmrParserQueryInterface; on failure says why in `error`.
    bool load(const std::string &path, std::string &error);

    WavVersionInfoFn versionInfo = nullptr;
    WavCreateParserFn create = nullptr;
    WavDeleteParserFn destroy = nullptr;
    WavGetU32Fn numTracks = nullptr;
    WavGetU32Fn isSeekable = nullptr;
    WavGetU64Fn movieDuration = nullptr;
    WavGetTrackTypeFn trackType = nullptr;
    WavGetTrackU32Fn bitRate = nullptr;
    WavGetCodecDataFn codecData = nullptr;
    WavGetTrackU32Fn channels = nullptr;
    WavGetTrackU32Fn sampleRate = nullptr;
    WavGetTrackU32Fn bitsPerSample = nullptr;
    WavGetTrackU32Fn blockAlign = nullptr;
    WavEnableTrackFn enableTrack = nullptr;
    WavGetFileNextSampleFn nextSample = nullptr;
    WavSeekFn seek = nullptr;

private:
    void *library_ = nullptr;
};

// The directory of the running program, and of the module (program or
// shared object) whose code holds `anchor`.
std::string programDir();
std::string moduleDir(const void *anchor);

// The plug-in in `dir`, where a build puts it beside its hosts, or else
// where an install puts it, `installRelative` from `dir`.
std::string findPlugin(const std::string &dir, const std::string &installRelative);

// The coding of a decoder type and subtype: "PCM 16-bit", "IMA ADPCM" ...
std::string codingName(uint32_t decoderType, uint32_t decoderSubtype);

// "WAV_ERR_READ_FAILED" and so on.
const char *resultName(WavResult r);

}  // namespace wavplugin

#endif
