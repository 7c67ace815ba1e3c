// One file through the plug-in: create, query, optionally seek and read.
#ifndef WAVPROBE_PROBE_H
#define WAVPROBE_PROBE_H

#include <stdint.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "plugin.h"

namespace wavprobe {

struct Options {
    bool json = false;
    bool pieces = false;
    std::string extractPath;  // empty: no extraction; "-": standard output
    bool seek = false;
    uint64_t seekUs = 0;
    uint32_t grant = WAV_SAMPLE_READ_SIZE;
    std::string pluginPath;
    uint64_t maxStdin = 256ull << 20;
};

struct PieceInfo {
    uint32_t index;
    uint64_t timestamp;
    uint64_t duration;
    uint32_t size;
};

struct FileReport {
    std::string file;
    bool ok = false;
    WavResult result = WAV_OK;  // what failed, when !ok
    std::string error;          // in words, when !ok

    uint64_t duration = 0;
    uint32_t channels = 0;
    uint32_t sampleRate = 0;
    uint32_t bitsPerSample = 0;
    uint32_t blockAlign = 0;
    uint32_t bitRate = 0;
    uint32_t decoderType = 0;
    uint32_t decoderSubtype = 0;
    std::vector<uint8_t> codecData;

    bool read = false;  // pieces were pulled
    uint64_t seekTo = 0;  // the time after WAVSeek, when seeking
    std::vector<PieceInfo> pieces;  // listed only with --pieces
    uint64_t pieceCount = 0;        // delivered, listed or not
    uint64_t totalBytes = 0;
    uint64_t endTimestamp = 0;
};

// Fills `report`; payload bytes go to `extract` when it is not null.
void probeFile(const wavplugin::Plugin &plugin, const std::string &path,
               const Options &options, FILE *extract, FileReport &report);

// h:mm:ss.ffffff
std::string clockTime(uint64_t us);

}  // namespace wavprobe

#endif
