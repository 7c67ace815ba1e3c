// wavprobe --check: how the plug-in reads a file, set beside how the file is
// built, and what differs, as findings with stable codes.
#ifndef WAVPROBE_CHECK_H
#define WAVPROBE_CHECK_H

#include <stdint.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "chunk_walk.h"
#include "plugin.h"

namespace wavprobe {

using riff::Container;
using riff::containerName;
using riff::decodeFmtFields;
using riff::formatTagName;
using riff::Walk;
using riff::WalkChunk;
using riff::walkChunks;
using riff::WalkFormat;

enum class Severity { Note, Warning, Error };
const char *severityName(Severity s);

// One change of a remedy to a file's bytes: `remove` bytes at `offset`
// give way to `insert`. A remedy's edits apply in order.
struct Edit {
    uint64_t offset = 0;
    uint64_t remove = 0;
    std::string insert;
};

struct Finding {
    Severity severity;
    std::string code;  // stable: "scan-inside-chunk", "container-rf64" ...
    uint64_t offset;   // of what the finding is about
    std::string message;  // one line: what is wrong
    std::string detail;   // what the plug-in reads, against what the file holds; may be empty
    std::string note;     // the remedy; may be empty
    std::vector<Edit> fix;  // the remedy as edits, where it is one
    // The edits change audio left out, metadata's meaning, or bytes dropped:
    // --fix applies them only with --unsafe-fixes.
    bool unsafe = false;
};

// The code of a file that cannot be opened or read: always an error,
// whatever --select and --ignore say.
constexpr const char *kUnreadable = "unreadable";
// The code of a repaired file that --fix cannot write: an error as well,
// whatever --select and --ignore say.
constexpr const char *kUnwritable = "unwritable";

// Every code a finding can have, for --select and --ignore.
const std::vector<std::string> &findingCodes();

// What the plug-in made of a file, seen from the host: its result, the
// identifiers it took (from the header fields it read next to them) and
// what it reports.
struct PluginReading {
    WavResult result = WAV_OK;
    std::string error;  // the file could not be read at all
    bool riff = false, wave = false, fmt = false, data = false;
    // Offsets of the identifiers; "WAVE" is read by no field, so it is the
    // first after the RIFF size, where the scan meets it.
    uint64_t riffAt = 0, waveAt = 0, fmtAt = 0, dataAt = 0;
    std::string formType;  // the 4 bytes after its RIFF size, printable
    // The fmt fields as it read them from fmtAt: the extensible sub-format
    // resolved, the ADPCM samples per block, as its decoder takes them. On
    // success the channels, rate, bits and block alignment are its queries'.
    WalkFormat format;
    uint64_t fmtReadEnd = 0;  // just past the last byte of its fmt fields
    uint32_t dataSizeField = 0;
    bool dataFits = false;  // its data chunk ends at the end of the file or before a chunk
    uint64_t dataStart = 0, dataSize = 0;  // the audio it hands out
    uint64_t duration = 0;
    uint32_t bitRate = 0, decoderType = 0, decoderSubtype = 0;
};

struct CheckReport {
    std::string file;
    uint64_t size = 0;
    bool ran = false;     // the plug-in read the file
    bool walked = false;  // and so did the chunk walk
    PluginReading plugin;
    Walk walk;
    std::vector<Finding> findings;
    // The audio the file holds, as its chunks say (the data chunk's, to
    // where a placeholder's audio ends; an RF64 file's by its ds64 size; the
    // complete form's behind a stale header): what a repair must keep.
    bool audio = false;
    uint64_t audioStart = 0, audioSize = 0;
    Severity worst() const;  // Note when there are no findings
};

// Reads `path` ("-": standard input) both ways and compares.
CheckReport checkFile(const wavplugin::Plugin &plugin, const std::string &path, uint64_t maxStdin);

class Source;
// The same for a file already open (or bytes adopted into memory), named
// `name` in the report.
CheckReport checkSource(const wavplugin::Plugin &plugin, const std::string &name, Source &source);

// Why the plug-in refused a file with WAV_END_OF_TRACK, in words, from the
// walk: another container, no fmt chunk, no data chunk after fmt, or no
// RIFF/WAVE header at all.
std::string refusalReason(const Walk &w);

nlohmann::ordered_json toJson(const CheckReport &r);

// Edits as the JSON gives them: offset, bytes deleted, bytes inserted in hex.
nlohmann::ordered_json editsJson(const std::vector<Edit> &edits);

}  // namespace wavprobe

#endif
