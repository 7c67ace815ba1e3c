/*
 * Opens a file or standard input, lets the plug-in create a parser on it through a FileHost, and
 * copies what the plug-in answers into a FileReport. When pieces or the payload are wanted, it
 * also pulls the audio piece by piece, returning each buffer to the host. probeFile drives the
 * sequence and readPieces does the pulling; both record a failure in the report through fail, with
 * words chosen from the result code and the host's own read error. The handle depends on the host
 * and the host on the source, so they are set up in that order and the handle is destroyed first.
 */
#include "probe.h"

#include <string.h>
#include <unistd.h>

#include "check.h"
#include "chunk_walk.h"
#include "file_host.h"

namespace wavprobe {
namespace {

// A failed read on the host's side is asked about first: it is the cause, and the plug-in's result
// code is only what came of it.
std::string creationError(WavResult r, const FileHost &host, Source &source) {
    if (host.readError() != 0) {
        return std::string("cannot read: ") + strerror(host.readError());
    }
    switch (r) {
    case WAV_END_OF_TRACK:
        // The walk knows what is actually missing.
        return refusalReason(walkChunks(source));
    case WAV_ERR_READ_FAILED:
        return "truncated header: a header field is cut off";
    case WAV_ERR_BAD_SAMPLE_WIDTH:
        return "unsupported PCM sample width (not 8, 16, 24 or 32 bits)";
    case WAV_ERR_OUT_OF_MEMORY:
        return "out of memory";
    default:
        return "the plug-in refused the stream";
    }
}

std::string readError(WavResult r, const FileHost &host) {
    if (host.readError() != 0) {
        return std::string("cannot read audio: ") + strerror(host.readError());
    }
    switch (r) {
    case WAV_ERR_NO_OUTPUT_BUFFER:
        return "no output buffer: the plug-in needs grants of at least 16384 bytes";
    case WAV_ERR_READ_FAILED:
        return "cannot read audio";
    default:
        return "reading audio failed";
    }
}

// Draws a bar on standard error and ends its line in the destructor, so each way out of readPieces
// leaves the cursor on a fresh line. If nothing was drawn, nothing is ended.
class Progress {
public:
    Progress(bool shown, uint64_t total) : shown_(shown), total_(total) {}
    ~Progress() {
        if (shown_ && drawn_) {
            fputc('\n', stderr);
        }
    }
    void update(uint64_t done) {
        if (!shown_ || total_ == 0) {
            return;
        }
        const unsigned width = 40;
        // `done` is capped at the total, since the last piece may end past the announced duration;
        // 30 of 40 gives 75 percent and 30 filled cells.
        const unsigned percent = static_cast<unsigned>(
            (done > total_ ? total_ : done) * 100 / total_);
        // Redrawn only when the percentage changes, not for each piece. drawn_ is needed beside
        // last_, which starts at 0 and would otherwise suppress a first drawing at 0 percent.
        if (drawn_ && percent == last_) {
            return;
        }
        const unsigned filled = percent * width / 100;
        // The precision cuts the row of marks to the filled part and the empty string is padded to
        // the rest, so `width` has to equal the 40 marks in the literal.
        fprintf(stderr, "\r[%.*s%*s] %3u%%", static_cast<int>(filled),
                "########################################",
                static_cast<int>(width - filled), "", percent);
        drawn_ = true;
        last_ = percent;
    }

private:
    bool shown_;
    uint64_t total_;
    bool drawn_ = false;
    unsigned last_ = 0;
};

// Clears ok even if probeFile has set it: an error while reading makes the whole file count as
// failed.
void fail(FileReport &report, WavResult r, std::string words) {
    report.ok = false;
    report.result = r;
    report.error = std::move(words);
}

void readPieces(const wavplugin::Plugin &plugin, WavParserHandle h, FileHost &host,
                const Options &options, FILE *extract, FileReport &report) {
    report.read = true;
    plugin.enableTrack(h, 0, 1);
    if (options.seek) {
        uint64_t t = options.seekUs;
        plugin.seek(h, 0, &t);
        report.seekTo = t;
    }
    Progress progress(extract != nullptr && isatty(STDERR_FILENO),
                      report.duration);
    for (uint32_t index = 0;; ++index) {
        uint32_t track = 0, size = 0, flags = 0;
        uint8_t *buffer = nullptr;
        uint64_t ts = 0, dur = 0;
        const WavResult r = plugin.nextSample(h, &track, &buffer,
                                              host.bufferContext(), &size,
                                              &ts, &dur, &flags);
        if (r == WAV_END_OF_TRACK) {
            progress.update(report.duration);  // truncated durations fall short
            return;
        }
        if (r != WAV_OK) {
            fail(report, r, readError(r, host));
            return;
        }
        // The bytes are written before recycle, after which the buffer belongs to the host again.
        // A short write is reported with WAV_OK, which tells run that the plug-in is not to blame.
        if (extract != nullptr && fwrite(buffer, 1, size, extract) != size) {
            host.recycle(buffer);
            fail(report, WAV_OK, std::string("cannot write the payload: ") + strerror(errno));
            return;
        }
        host.recycle(buffer);
        if (options.pieces) {
            report.pieces.push_back({index, ts, dur, size});
        }
        ++report.pieceCount;
        report.totalBytes += size;
        report.endTimestamp = ts + dur;
        progress.update(report.endTimestamp);
    }
}

}  // namespace

void probeFile(const wavplugin::Plugin &plugin, const std::string &path,
               const Options &options, FILE *extract, FileReport &report) {
    report.file = path;
    Source source;
    std::string error;
    if (!source.open(path, options.maxStdin, error)) {
        // To the plug-in this is the host's open failing.
        fail(report, WAV_ERR_OPEN_FAILED, error);
        return;
    }
    FileHost host(source, options.grant);
    WavParserHandle h = nullptr;
    const WavResult r = plugin.create(0, host.files(), host.memory(), host.buffers(),
                                      host.appContext(), &h);
    if (r != WAV_OK) {
        fail(report, r, creationError(r, host, source));
        return;
    }
    // Set before the audio is read, because readPieces may take it back.
    report.ok = true;
    uint32_t media = 0;
    uint8_t *codec = nullptr;
    uint32_t codecSize = 0;
    plugin.movieDuration(h, &report.duration);
    plugin.channels(h, 0, &report.channels);
    plugin.sampleRate(h, 0, &report.sampleRate);
    plugin.bitsPerSample(h, 0, &report.bitsPerSample);
    plugin.blockAlign(h, 0, &report.blockAlign);
    plugin.bitRate(h, 0, &report.bitRate);
    plugin.trackType(h, 0, &media, &report.decoderType, &report.decoderSubtype);
    // Copied into the report, which outlives the handle destroyed below.
    if (plugin.codecData(h, 0, &codec, &codecSize) == WAV_OK && codec != nullptr) {
        report.codecData.assign(codec, codec + codecSize);
    }
    if (options.pieces || !options.extractPath.empty()) {
        readPieces(plugin, h, host, options, extract, report);
    }
    plugin.destroy(h);
}

// The hours are not wrapped at 24: 3723500000 gives 1:02:03.500000.
std::string clockTime(uint64_t us) {
    char text[48];
    const uint64_t seconds = us / 1000000;
    snprintf(text, sizeof text, "%llu:%02u:%02u.%06u",
             static_cast<unsigned long long>(seconds / 3600),
             static_cast<unsigned>(seconds / 60 % 60),
             static_cast<unsigned>(seconds % 60),
             static_cast<unsigned>(us % 1000000));
    return text;
}

}  // namespace wavprobe
