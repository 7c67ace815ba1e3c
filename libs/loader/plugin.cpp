/*
 * Opens the plug-in's shared library, fills a set of function pointers through its query function,
 * and helps a host find that library and put its codes into words. A host first builds a path,
 * with programDir or moduleDir giving the directory and findPlugin the file in it, then passes
 * that path to load. The pointers can be called only after load has returned true, and only while
 * the Plugin object lives, since its destructor unmaps the code they point into.
 */
#include "plugin.h"

#include <dlfcn.h>
#include <string.h>
#include <limits.h>
#include <unistd.h>

namespace wavplugin {

Plugin::~Plugin() {
    if (library_ != nullptr) {
        dlclose(library_);
    }
}

namespace {

// F is deduced from the member passed in, so the compiler can't check that id and pointer type
// belong together: a wrong pairing compiles and fails only when called. An unknown id is answered
// with WAV_OK and a null function, which is why both are tested.
template <typename F>
bool resolve(WavQueryInterfaceFn query, uint32_t id, F &out) {
    WavParserFunction f = nullptr;
    if (query(id, &f) != WAV_OK || f == nullptr) {
        return false;
    }
    out = reinterpret_cast<F>(f);
    return true;
}

}  // namespace

bool Plugin::load(const std::string &path, std::string &error) {
    // RTLD_NOW makes a library with unresolved functions fail here and not at a later call;
    // RTLD_LOCAL keeps its symbols from other libraries.
    library_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library_ == nullptr) {
        error = dlerror();
        return false;
    }
    auto query = reinterpret_cast<WavQueryInterfaceFn>(
        dlsym(library_, "ZmrParserQueryInterface"));
    if (query == nullptr) {
        error = "no ZmrParserQueryInterface in " + path;
        return false;
    }
    // The chain stops at the first id that fails, leaving the pointers after it null. The library
    // stays open until the destructor runs.
    const bool all =
        resolve(query, WAV_IID_VERSION_INFO, versionInfo) &&
        resolve(query, WAV_IID_CREATE_PARSER, create) &&
        resolve(query, WAV_IID_DELETE_PARSER, destroy) &&
        resolve(query, WAV_IID_GET_NUM_TRACKS, numTracks) &&
        resolve(query, WAV_IID_IS_SEEKABLE, isSeekable) &&
        resolve(query, WAV_IID_GET_MOVIE_DURATION, movieDuration) &&
        resolve(query, WAV_IID_GET_TRACK_TYPE, trackType) &&
        resolve(query, WAV_IID_GET_BIT_RATE, bitRate) &&
        resolve(query, WAV_IID_GET_CODEC_DATA, codecData) &&
        resolve(query, WAV_IID_GET_AUDIO_NUM_CHANNELS, channels) &&
        resolve(query, WAV_IID_GET_AUDIO_SAMPLE_RATE, sampleRate) &&
        resolve(query, WAV_IID_GET_AUDIO_BITS_PER_SAMPLE, bitsPerSample) &&
        resolve(query, WAV_IID_GET_AUDIO_BLOCK_ALIGN, blockAlign) &&
        resolve(query, WAV_IID_ENABLE_TRACK, enableTrack) &&
        resolve(query, WAV_IID_GET_FILE_NEXT_SAMPLE, nextSample) &&
        resolve(query, WAV_IID_SEEK, seek);
    if (!all) {
        error = "the entry table of " + path + " lacks a function";
    }
    return all;
}

std::string programDir() {
    char self[PATH_MAX];
    // readlink writes no terminator, so one byte is held back for it.
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) {
        return ".";
    }
    self[n] = '\0';
    std::string dir = self;
    return dir.erase(dir.find_last_of('/'));
}

std::string moduleDir(const void *anchor) {
    Dl_info info;
    // A main program started by bare name can be reported without a slash. find_last_of would then
    // give npos, and erase would throw, hence the fallback to programDir.
    if (dladdr(anchor, &info) == 0 || info.dli_fname == nullptr ||
        strchr(info.dli_fname, '/') == nullptr) {
        return programDir();
    }
    std::string dir = info.dli_fname;
    return dir.erase(dir.find_last_of('/'));
}

std::string findPlugin(const std::string &dir, const std::string &installRelative) {
    // The slash is added here, so the empty directory of a program in the root still gives an
    // absolute path.
    const std::string beside = dir + "/" WAV_PLUGIN_FILE;
    if (access(beside.c_str(), F_OK) == 0) {
        return beside;
    }
    return dir + "/" + installRelative + "/" WAV_PLUGIN_FILE;
}

std::string codingName(uint32_t type, uint32_t subtype) {
    switch (type) {
    case WAV_DECODER_PCM:
        return "PCM " + std::to_string(subtype * 8) + "-bit";
    case WAV_DECODER_ALAW:
        return "A-law";
    case WAV_DECODER_MULAW:
        return "\xC2\xB5-law";
    case WAV_DECODER_ADPCM:
        return subtype == WAV_ADPCM_IMA ? "IMA ADPCM"
               : subtype == WAV_ADPCM_MS ? "Microsoft ADPCM"
                                         : "ADPCM";
    case WAV_DECODER_MPEG:
        return "MPEG audio";
    default:
        return "other";
    }
}

const char *resultName(WavResult r) {
    switch (r) {
    case WAV_OK: return "WAV_OK";
    case WAV_END_OF_TRACK: return "WAV_END_OF_TRACK";
    case WAV_ERR_UNSUPPORTED_CALL: return "WAV_ERR_UNSUPPORTED_CALL";
    case WAV_ERR_BAD_ARGUMENT: return "WAV_ERR_BAD_ARGUMENT";
    case WAV_ERR_OUT_OF_MEMORY: return "WAV_ERR_OUT_OF_MEMORY";
    case WAV_ERR_NO_OUTPUT_BUFFER: return "WAV_ERR_NO_OUTPUT_BUFFER";
    case WAV_ERR_OPEN_FAILED: return "WAV_ERR_OPEN_FAILED";
    case WAV_ERR_READ_FAILED: return "WAV_ERR_READ_FAILED";
    case WAV_ERR_BAD_SAMPLE_WIDTH: return "WAV_ERR_BAD_SAMPLE_WIDTH";
    case WAV_ERR_TRACK_DISABLED: return "WAV_ERR_TRACK_DISABLED";
    default: return "unknown result";
    }
}

}  // namespace wavplugin
