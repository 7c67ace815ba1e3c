/*
 * Compares two readings of one audio file, the plug-in's and a plain walk of the chunk list, and
 * turns their differences into findings. checkFile runs the plug-in through a host that records
 * its field reads, and works out from that record where it found its identifiers and what it took
 * from them. The walk follows, told to keep the chunks at those offsets, since the messages look
 * them up. compareReadings settles the container first and goes on to sizes, fmt and data only for
 * RIFF/WAVE. toJson writes the finished report, or just the error when the file could not be read.
 */
#include "check.h"

#include <string.h>

#include <algorithm>

#include "file_host.h"
#include "le.h"

namespace wavprobe {
namespace {

using riff::le16;
using riff::le32;

constexpr uint64_t kMicros = 1000000;
// The JSON lists at most this many chunks of a walk and counts the rest.
constexpr size_t kJsonChunks = 64;

nlohmann::ordered_json formatJson(const WalkFormat &f) {
    // An ordered object, so the keys come out in the order written here. The tag is the one stored
    // in the chunk, and resolved_tag is the sub-format where one was taken, so the two differ just
    // for the extensible form.
    return {{"tag", f.tag},
            {"resolved_tag", f.codingTag()},
            {"channels", f.channels},
            {"sample_rate", f.sampleRate},
            {"avg_bytes_per_sec", f.avgBytesPerSec},
            {"block_align", f.blockAlign},
            {"bits_per_sample", f.bitsPerSample}};
}

std::string hex16(uint16_t v) {
    char s[8];
    snprintf(s, sizeof s, "0x%04X", v);
    return s;
}

std::string hex32(uint32_t v) {
    char s[12];
    snprintf(s, sizeof s, "0x%08X", v);
    return s;
}

std::string num(uint64_t v) { return std::to_string(v); }

// "1 channel", "2 channels".
std::string counted(uint64_t n, const char *one, const char *many) {
    // Zero takes the plural too: "0 bytes".
    return num(n) + " " + (n == 1 ? one : many);
}

std::string quoted(const std::string &id) { return "\"" + id + "\""; }

std::string tagText(uint16_t tag) {
    const std::string name = formatTagName(tag);
    // An empty name means the tag has none to show, and the number then stands alone.
    return name.empty() ? "format tag " + hex16(tag) : "format tag " + hex16(tag) + " (" + name + ")";
}

// The tag a reading resolved, with the extensible form's sub-format word
// when that word was not taken.
std::string codingText(const WalkFormat &f) {
    // Without a sub-format the coding stays 0xFFFE, and the text says which case it was: a word
    // was read but is too large, such as 0xA7FB87AF, or no word was read at all.
    if (f.tag == 0xFFFE && !f.hasSubFormat) {
        return f.hasSubFormatWord ? "format tag 0xFFFE (extensible, sub-format word " + hex32(f.subFormatWord) +
                                        " above 0xFFFE, so the tag stays 0xFFFE)"
                                  : "format tag 0xFFFE (extensible, no sub-format read)";
    }
    return tagText(f.codingTag());
}

// The two tags whose duration depends on samples per block. decodeAsPlugin, durationOf and
// fmtBeyondChunk have to agree on this set, so a further tag belongs here rather than in one of
// them.
bool isAdpcm(uint16_t tag) { return tag == 2 || tag == 17; }

// The plug-in's duration arithmetic on another reading of the file; false
// when that reading lacks what it needs (ADPCM without samples per block).
bool durationOf(const WalkFormat &f, uint64_t bytes, uint64_t &us) {
    us = 0;
    if (isAdpcm(f.codingTag())) {
        if (!f.hasSamplesPerBlock) {
            return false;
        }
        // A zero in any of these fields gives a duration of 0 and still returns true: the duration
        // is known to be 0, not unknown. The average byte rate takes no part in the formula but
        // counts as a condition.
        if (f.avgBytesPerSec != 0 && f.blockAlign != 0 && f.sampleRate != 0) {
            // Multiplying first keeps the fraction until the divisions. 51200 bytes in blocks of
            // 512 with 1017 samples each are 101700 samples, at 44100 Hz 2306122 us.
            us = bytes * f.samplesPerBlock * kMicros / f.blockAlign / f.sampleRate;
        }
        return true;
    }
    const uint32_t bitRate = f.avgBytesPerSec * 8;
    if (bitRate != 0) {
        // 132300 bytes at 44100 bytes a second: 132300 * 8 * 1000000 / 352800 = 3000000 us.
        us = bytes * 8 * kMicros / bitRate;
    }
    return true;
}

std::string durationText(const WalkFormat &f, uint64_t bytes) {
    uint64_t us = 0;
    return durationOf(f, bytes, us) ? num(us) + " us" : "unknown duration";
}

std::string fieldsText(const WalkFormat &f) {
    return codingText(f) + ", " + counted(f.channels, "channel", "channels") + ", " + num(f.sampleRate) +
           " Hz, " + counted(f.bitsPerSample, "bit", "bits");
}

// The plug-in's format decoder, replayed on the bytes it read from the
// "fmt " identifier at `fmtAt`: the same fields in the same order, the
// sub-format taken only when its word is at most 0xFFFE, and for ADPCM the
// extension size and samples per block as the next fields (from the
// extension's first word in the extensible form).
WalkFormat decodeAsPlugin(Source &source, uint64_t fmtAt) {
    WalkFormat f;
    // Holds the chunk size and the 16 bytes of fields. It starts as zeros and the read's result is
    // not looked at, so fields past the end of the file come out as 0.
    uint8_t b[20] = {};
    source.readAt(fmtAt + 4, b, sizeof b);
    f.chunkSize = le32(b);
    decodeFmtFields(b + 4, f);
    // Past the identifier (4), the size (4) and the fields (16), whatever size the chunk claims.
    // This is how the reading can run on into the next chunk.
    uint64_t pos = fmtAt + 24;
    if (f.tag == 0xFFFE) {
        uint8_t e[2] = {};
        source.readAt(pos, e, 2);
        pos += 2;
        f.hasExtensionSize = true;
        f.extensionSize = le16(e);
        // The extension counts only if the chunk has room for it: 16 bytes of fields, 2 of
        // extension size and the extension itself. An extension of 22 needs a chunk of 40; in a
        // chunk of 18 it is ignored, and neither sub-format nor samples per block is set.
        if (uint64_t(f.extensionSize) + 18 <= f.chunkSize) {
            uint8_t ext[10] = {};
            // Ten bytes reach to the end of the sub-format's first word: 2 for the samples word, 4
            // for the channel mask, 4 for the word itself. A shorter extension is read no further
            // than its own size, so the check for 10 below fails and no sub-format is set.
            const int64_t n = source.readAt(pos, ext, std::min<size_t>(sizeof ext, f.extensionSize));
            const uint64_t filled = n < 0 ? 0 : uint64_t(n);
            if (filled >= 10) {
                f.hasSubFormatWord = true;
                f.subFormatWord = le32(ext + 6);
                if (f.subFormatWord <= 0xFFFE) {
                    f.hasSubFormat = true;
                    f.subFormat = static_cast<uint16_t>(f.subFormatWord);
                }
            }
            // This has to come after the sub-format is stored, because codingTag() resolves
            // through it. Before that the tag would still be 0xFFFE and an extensible ADPCM file
            // would get no samples per block.
            if (isAdpcm(f.codingTag()) && filled >= 2) {
                f.hasSamplesPerBlock = true;
                f.samplesPerBlock = le16(ext);
            }
        }
    } else if (isAdpcm(f.tag)) {
        uint8_t e[4] = {};
        // Both values or neither: with fewer than 4 bytes left the flags stay false, and
        // durationOf then reports the duration as unknown rather than counting with 0.
        if (source.readAt(pos, e, 4) == 4) {
            f.hasExtensionSize = f.hasSamplesPerBlock = true;
            f.extensionSize = le16(e);
            f.samplesPerBlock = le16(e + 2);
        }
    }
    return f;
}

// The walk's chunk whose header starts at `offset`, or null.
const WalkChunk *chunkAt(const Walk &w, uint64_t offset) {
    // The walk keeps a limited number of chunks, so this can find only those. checkFile names the
    // plug-in's offsets to the walk for that reason.
    for (const WalkChunk &c : w.chunks) {
        if (c.offset == offset) {
            return &c;
        }
    }
    return nullptr;
}

// The walk's chunk whose payload holds `offset`, or null.
const WalkChunk *holder(const Walk &w, uint64_t offset) {
    for (const WalkChunk &c : w.chunks) {
        // The range is half open and leaves out the 8 bytes of header: a chunk with payload 44..54
        // holds 44 but not 54, and an empty chunk holds nothing.
        if (offset >= c.payload() && offset < c.payload() + c.size) {
            return &c;
        }
    }
    return nullptr;
}

std::string where(const Walk &w, uint64_t offset) {
    // The cases go from the most exact to the vaguest. An offset in a known chunk is named by that
    // chunk, and only one that no kept chunk accounts for is put down to the lost list.
    if (const WalkChunk *c = chunkAt(w, offset)) {
        return "at the " + quoted(c->id) + " chunk's header";
    }
    if (const WalkChunk *c = holder(w, offset)) {
        return "inside the " + quoted(c->id) + " chunk at " + num(c->offset) + ".." + num(c->payload() + c->size);
    }
    if (w.lost && offset >= w.lostAt) {
        return "after the chunk list is lost at " + num(w.lostAt);
    }
    return "outside every chunk";
}

// What the plug-in hands out, in words.
std::string handsOut(const PluginReading &p) {
    return "hands out " + counted(p.dataSize, "byte", "bytes") + " from " + num(p.dataStart) + " (" +
           num(p.duration) + " us)";
}

std::string outcome(const PluginReading &p) {
    // For a refused file the data fields were not filled in, so only the result's name is given.
    return p.result == WAV_OK ? handsOut(p) : std::string("refuses the file (") + resultName(p.result) + ")";
}

void add(std::vector<Finding> &out, Severity s, const char *code, std::string message, uint64_t offset,
         std::string note = {}) {
    out.push_back({s, code, std::move(message), offset, std::move(note)});
}

const char *kRewriteSizes = "re-write the file so that every chunk's size matches what it holds";

void containerFindings(const PluginReading &p, const Walk &w, std::vector<Finding> &out) {
    static const struct {
        Container container;
        const char *code;
        const char *name;
    } kOthers[] = {
        {Container::Rf64, "container-rf64", "RF64/BW64 container (64-bit sizes)"},
        {Container::Wave64, "container-w64", "Sony Wave64 container"},
        {Container::Rifx, "container-rifx", "big-endian RIFX container"},
        {Container::Aiff, "container-aiff", "AIFF/AIFC container"},
    };
    for (const auto &o : kOthers) {
        if (o.container != w.container) {
            continue;
        }
        // A plug-in that scans for its identifiers can still find a "RIFF" somewhere inside
        // another container and accept the file. The message then says what it hands out, but the
        // finding is an error either way.
        std::string what = p.result == WAV_OK
                               ? "the plug-in takes the " + quoted("RIFF") + " at offset " + num(p.riffAt) +
                                     " inside it and " + handsOut(p) + " from there"
                               : "the plug-in reads only little-endian RIFF/WAVE and refuses it (" +
                                     std::string(resultName(p.result)) + ")";
        add(out, Severity::Error, o.code, std::string(o.name) + " at offset " + num(w.start) + ": " + what,
            w.start,
            "re-write it as little-endian RIFF/WAVE (under 4 GiB), or hand it to a demuxer that reads " +
                std::string(containerName(o.container)));
    }
}

// The first data chunk a reader that needs the format first would take.
const WalkChunk *walkData(const Walk &w) {
    // The indices are negative when there is no such chunk. If data comes first and a second data
    // chunk follows fmt, the later one is taken; with none after fmt, the first data chunk stands
    // in.
    if (w.dataAfterFmt >= 0) {
        return &w.chunks[w.dataAfterFmt];
    }
    return w.data >= 0 ? &w.chunks[w.data] : nullptr;
}

// The audio the walk's data chunk holds: to the end of the file for a
// placeholder size or a chunk the file cuts short.
uint64_t walkAudioSize(const WalkChunk &dc, uint64_t fileSize) {
    const uint64_t left = fileSize > dc.payload() ? fileSize - dc.payload() : 0;
    // With the payload at 44 in a file of 1000 bytes, a size of 0xFFFFFFFF or one cut short gives
    // 956. A size of 0 stays 0 even where the walk calls it a placeholder, which matches what the
    // plug-in hands out.
    return dc.size == 0xFFFFFFFF || dc.truncated ? left : dc.size;
}

// Whether the plug-in hands out the audio of the walk's data chunk with the
// coding and timing of its fmt chunk: then a finding about how it found them
// is a warning, since nothing it reports differs from what the file holds.
bool readsAsTheFileHolds(const PluginReading &p, const Walk &w, uint64_t fileSize) {
    if (p.result != WAV_OK || w.container != Container::RiffWave || w.fmt < 0 || !w.format.fields) {
        return false;
    }
    const WalkChunk *dc = walkData(w);
    // Start and length both have to match: the same audio start with another size would still hand
    // out different audio.
    if (dc == nullptr || p.dataStart != dc->payload() || p.dataSize != walkAudioSize(*dc, fileSize)) {
        return false;
    }
    const WalkFormat &a = p.format, &b = w.format;
    uint64_t us = 0;
    // The duration is worked out again from the walk's own fields over the plug-in's byte count.
    // ADPCM without samples per block in the walk's reading makes durationOf false, so the two
    // then do not count as equal.
    return a.codingTag() == b.codingTag() && a.channels == b.channels && a.sampleRate == b.sampleRate &&
           a.avgBytesPerSec == b.avgBytesPerSec && a.blockAlign == b.blockAlign &&
           a.bitsPerSample == b.bitsPerSample && durationOf(b, p.dataSize, us) && us == p.duration;
}

// The plug-in read past the end of its fmt chunk: which fields it took from
// what follows, and what that changed in what it reports.
void fmtBeyondChunk(const PluginReading &p, const Walk &w, uint64_t fileSize, std::vector<Finding> &out) {
    const WalkChunk *fc = chunkAt(w, p.fmtAt);
    if (fc == nullptr || fc->id != "fmt ") {
        return;  // an identifier inside another chunk: scan-inside-chunk says so
    }
    const uint64_t chunkEnd = fc->payload() + fc->size;
    // A header cut off by the end of the file gets its own message, because there are no following
    // bytes to have been misread. It applies when the plug-in's reads reached the end of the file
    // and it refused.
    if (fc->truncated && p.fmtReadEnd >= fileSize && p.result != WAV_OK) {
        add(out, Severity::Error, "fmt-short",
            "the fmt chunk at " + num(fc->offset) + " claims " + counted(fc->size, "byte", "bytes") +
                ", the file ends " + counted(fileSize - fc->payload(), "byte", "bytes") +
                " into it: the plug-in reads its fields up to the end of the file and " + outcome(p),
            fc->payload(), "the file was cut off inside its header: restore it from its source");
        return;
    }
    if (p.fmtReadEnd <= chunkEnd) {
        return;
    }
    const uint64_t held = fc->size;
    const WalkFormat &f = p.format;
    static const struct {
        // Where the field ends, counted from the start of the payload. A field is taken from what
        // follows as soon as its end lies past the bytes held: a chunk of 14 bytes lacks just the
        // bits per sample, one of 13 the block alignment too.
        uint64_t end;
        const char *name;
    } kFields[] = {{2, "format tag"},        {4, "channels"},        {8, "sample rate"},
                   {12, "average byte rate"}, {14, "block alignment"}, {16, "bits per sample"}};
    std::vector<std::string> taken;
    bool tag = false, layout = false, rate = false;
    for (const auto &k : kFields) {
        if (k.end > held) {
            taken.push_back(k.name);
            tag = tag || k.end == 2;
            // Everything but the sample rate and the average byte rate counts here. Those two are
            // kept apart because they lead to a different entry in the list of changes.
            layout = layout || (k.end != 8 && k.end != 12);
            rate = rate || k.end == 8 || k.end == 12;
        }
    }
    const bool adpcmFields = isAdpcm(f.tag);
    // The extension size lies at bytes 16 to 18 of the payload, and in plain ADPCM the samples per
    // block follow at 18 to 20. The stored tag decides here, not the resolved one, since the
    // extensible form keeps its samples per block inside the extension.
    if ((f.tag == 0xFFFE || adpcmFields) && held < 18) {
        taken.push_back("extension size");
    }
    const bool samplesPerBlock = adpcmFields && held < 20;
    if (samplesPerBlock) {
        taken.push_back("samples per block");
    }
    std::string fields;
    for (size_t i = 0; i < taken.size(); ++i) {
        // Joins the names as "a", "a and b" or "a, b and c".
        fields += (i == 0 ? "" : i + 1 == taken.size() ? " and " : ", ") + taken[i];
    }

    // What changed, from the chunk's own reading (nothing there) to the
    // plug-in's.
    std::vector<std::string> changed;
    // A refused file has no coding, rate or duration to compare, so the refusal is the one change
    // listed.
    if (p.result != WAV_OK) {
        changed.push_back(std::string("its result: ") + resultName(p.result) + ", it refuses the file");
    } else {
        if (tag) {
            changed.push_back("its coding: none in the chunk, decoder type " + num(p.decoderType) + " from " +
                              codingText(f));
        }
        if (layout) {
            changed.push_back("its bits per sample: none in the chunk, " + num(f.bitsPerSample) +
                              " from what follows");
        }
        if (rate) {
            changed.push_back("its bit rate and duration: none in the chunk, " + num(p.bitRate) + " bit/s and " +
                              num(p.duration) + " us from what follows");
        }
        if (samplesPerBlock) {
            changed.push_back("its duration: unknown from the chunk, " + num(p.duration) +
                              " us from samples per block " + num(f.samplesPerBlock) + " read from what follows");
        }
        const WalkChunk *dc = walkData(w);
        // The reads went over the data chunk's own identifier, and the scan for "data" starts
        // after it. With "fmt " at 12, an ADPCM tag and a chunk of 16 bytes, the plug-in reads up
        // to 40 and so swallows the "data" at 36.
        if (dc != nullptr && p.dataAt != dc->offset && dc->offset < p.fmtReadEnd) {
            changed.push_back("its audio: it read the data chunk's identifier at " + num(dc->offset) +
                              " as fields, so it takes " + quoted("data") + " at " + num(p.dataAt) + " and " +
                              handsOut(p));
        }
    }
    std::string message = "the fmt chunk at " + num(fc->offset) + " holds " + counted(held, "byte", "bytes") +
                          ": the plug-in read " + counted(p.fmtReadEnd - chunkEnd, "byte", "bytes") +
                          " of what follows as its " + fields;
    // This happens, for instance, with an extensible fmt chunk of 16 bytes in an accepted file:
    // the extension size comes from what follows, but no reported value depends on it. The finding
    // is then a warning instead of an error.
    if (changed.empty()) {
        message += ", which changes nothing it reports";
    } else {
        message += ", which changes ";
        for (size_t i = 0; i < changed.size(); ++i) {
            message += (i == 0 ? "" : "; ") + changed[i];
        }
    }
    const char *fmtNote = held < 16 ? "re-write the fmt chunk with its 16 bytes of fields"
                          : adpcmFields ? "re-write the ADPCM fmt chunk with its extension size and samples per "
                                          "block (20 bytes or more)"
                                        : "re-write the extensible fmt chunk with its extension size and extension";
    // The offset is the first byte after the chunk, where the borrowed fields begin.
    add(out, changed.empty() ? Severity::Warning : Severity::Error, "fmt-short", message, chunkEnd, fmtNote);
}

// A chunk the walk has none of. When the walk lost the chunk list and the
// plug-in's identifier, past that place, starts a chunk that fits the file,
// the plug-in most likely reads the chunk the writer meant: a warning.
void missingChunk(const PluginReading &p, const Walk &w, const char *code, const char *id, bool took,
                  uint64_t tookAt, bool fits, std::vector<Finding> &out) {
    // The identifier carries a trailing space, which is dropped for the text.
    std::string message = std::string("no ") + (strcmp(id, "fmt ") == 0 ? "fmt" : "data") + " chunk";
    if (w.lost) {
        message += " in the chunk list, which is lost at " + num(w.lostAt) + " (" + w.lostReason + ")";
    }
    message += ": the plug-in ";
    if (took && p.result == WAV_OK) {
        message += "takes " + quoted(id) + " at offset " + num(tookAt) + " " + where(w, tookAt) + " and " +
                   handsOut(p);
    } else {
        message += outcome(p);
    }
    // Every condition is needed. If the list was not lost, or the identifier lies before the place
    // where it was, the plug-in took a word the walk had already accounted for, and that is an
    // error.
    const bool likely = p.result == WAV_OK && w.lost && took && tookAt >= w.lostAt && fits;
    // The offset points at what the message is about: the identifier taken, else the place where
    // the list is lost, else the first chunk header, 12 bytes after the container's start.
    add(out, likely ? Severity::Warning : Severity::Error, code, message,
        took && p.result == WAV_OK ? tookAt : w.lost ? w.lostAt : w.start + 12, w.lost ? kRewriteSizes : "");
}

}  // namespace

const std::vector<std::string> &findingCodes() {
    // The findings above and below name their codes as literals, so nothing but care keeps them in
    // step with this list: a new or renamed code has to be changed in both places.
    static const std::vector<std::string> kCodes = {
        "unreadable",         "not-wav",          "container-rf64",    "container-w64",
        "container-rifx",     "container-aiff",   "riff-elsewhere",    "prefix-before-riff",
        "id3-size-overrun",   "riff-size-mismatch", "fmt-missing",     "data-missing",
        "data-before-fmt",    "fmt-short",        "unsupported-width", "scan-inside-chunk",
        "data-size-placeholder", "data-truncated", "coding-other"};
    return kCodes;
}

const char *severityName(Severity s) {
    switch (s) {
    case Severity::Error: return "error";
    case Severity::Warning: return "warning";
    default: return "note";
    }
}

Severity CheckReport::worst() const {
    Severity s = Severity::Note;
    for (const Finding &f : findings) {
        // Relies on the severities being declared in rising order from Note to Error. A report
        // without findings comes out as Note.
        if (f.severity > s) {
            s = f.severity;
        }
    }
    return s;
}

std::string refusalReason(const Walk &w) {
    // Works from the walk alone, so it explains what the file lacks rather than what the plug-in
    // did. If the walk finds fmt and data in order, no more than a general reason is left to give.
    switch (w.container) {
    case Container::Unknown:
        return "not a WAV stream: no RIFF/WAVE header found";
    case Container::RiffWave:
        if (w.fmt < 0) {
            return "no fmt chunk in the RIFF/WAVE stream";
        }
        if (w.data < 0) {
            return "no data chunk in the RIFF/WAVE stream";
        }
        // The indices can be compared because the chunks are kept in file order.
        if (w.data < w.fmt) {
            return "the data chunk comes before the fmt chunk, and the plug-in looks for it only after";
        }
        return "an identifier the plug-in needs is missing";
    default:
        return std::string("a ") + containerName(w.container) +
               " file: the plug-in reads only little-endian RIFF/WAVE";
    }
}

// The findings, for the two readings of one file.
static std::vector<Finding> compareReadings(const PluginReading &p, const Walk &w, uint64_t fileSize) {
    std::vector<Finding> out;
    containerFindings(p, w, out);
    const bool otherContainer = w.container != Container::Unknown && w.container != Container::RiffWave;
    // Both readings agree that there is nothing to compare, so this one finding replaces all later
    // ones.
    if (w.container == Container::Unknown && p.result != WAV_OK) {
        add(out, Severity::Error, "not-wav",
            "no RIFF/WAVE, RIFX, RF64, Wave64 or AIFF container: the plug-in refuses it too (" +
                std::string(resultName(p.result)) + ")",
            0);
        return out;
    }
    // The plug-in reads a RIFF/WAVE header that the walk does not see there.
    if (p.result == WAV_OK && !otherContainer &&
        (w.container == Container::Unknown || w.start != p.riffAt)) {
        std::string plugin = "the plug-in takes " + quoted("RIFF") + " at offset " + num(p.riffAt);
        // The plug-in takes the first "WAVE" after the RIFF size, wherever it stands, so the form
        // type at offset 8 may be something else entirely.
        if (p.formType != "WAVE") {
            plugin += ", whose form type is " + quoted(p.formType) + ",";
        }
        plugin += " and " + quoted("WAVE") + " at offset " + num(p.waveAt) + " and " + handsOut(p);
        const std::string walk = w.container == Container::Unknown
                                     ? "no RIFF/WAVE header"
                                     : "the RIFF/WAVE header at offset " + num(w.start);
        // If the audio, coding and duration still match the file's own, the odd place of the
        // header is a warning. The remedy depends on the cause: bytes before the true header, a
        // wrong form type, or no header where the walk looks.
        add(out, readsAsTheFileHolds(p, w, fileSize) ? Severity::Warning : Severity::Error, "riff-elsewhere", plugin + "; the walk finds " + walk, p.riffAt,
            w.container == Container::RiffWave
                ? "strip the " + counted(w.start, "byte", "bytes") + " before the RIFF/WAVE header at " +
                      num(w.start) + ", or hand the plug-in the stream from there"
                : p.formType != "WAVE"
                      ? "re-write the header with the form type " + quoted("WAVE") + " at offset " + num(p.riffAt + 8)
                      : "re-write the file with a RIFF/WAVE header at its start");
    }
    // Everything below needs the RIFF size and the chunk list, which are there for RIFF/WAVE
    // alone.
    if (w.container != Container::RiffWave) {
        return out;
    }

    if (w.start > 0) {
        // Called an ID3v2 tag of that size only when the tag ends exactly where RIFF begins. A tag
        // followed by other bytes is counted as plain bytes.
        const std::string prefix = w.id3Overrun ? counted(w.start, "byte", "bytes") + " of an ID3v2 tag"
                                   : w.id3 && w.start == w.id3Size
                                       ? "an ID3v2 tag of " + counted(w.start, "byte", "bytes")
                                       : counted(w.start, "byte", "bytes");
        add(out, Severity::Note, "prefix-before-riff",
            prefix + " before RIFF at offset " + num(w.start) +
                (p.riff && p.riffAt < w.start
                     ? ", inside which the plug-in takes " + quoted("RIFF") + " at offset " + num(p.riffAt)
                     : ", which the plug-in skips"),
            0);
    }
    if (w.id3Overrun) {
        // Offset 6 is where an ID3v2 header stores its size, after the 3-byte identifier, the
        // version and the flags.
        add(out, Severity::Warning, "id3-size-overrun",
            "the ID3v2 tag claims " + counted(w.id3Size, "byte", "bytes") + ", past the RIFF/WAVE header at " +
                num(w.start) + ": the plug-in's scan finds the header, a reader that skips the tag does not",
            6, "re-write the ID3v2 tag with its true size, or strip it");
    }
    // Added in 64 bits, as a RIFF size near 0xFFFFFFFF would wrap in 32. The size leaves out the
    // first 8 bytes: a file of 48 bytes with RIFF at 0 should say 40.
    const uint64_t riffEnd = w.start + 8 + uint64_t(w.riffSize);
    const uint64_t holds = fileSize >= w.start + 8 ? fileSize - w.start - 8 : 0;
    // A file too large for any RIFF size: the data chunk's finding says so.
    const bool tooLarge = holds > 0xFFFFFFFF && w.data >= 0;
    // An odd size that ends one byte past the file is let through: 37 where the file holds 36
    // gives no finding, while 38 does.
    if (riffEnd != fileSize && !(riffEnd == fileSize + 1 && (w.riffSize & 1) != 0) && !tooLarge) {
        add(out, Severity::Warning, "riff-size-mismatch",
            "the RIFF size says " + counted(w.riffSize, "byte", "bytes") + " after the RIFF header, the file holds " +
                num(holds),
            w.start + 4,
            "the plug-in does not use it, other readers may stop there: re-write it as " + num(holds));
    }
    if (w.fmt < 0) {
        // A believable fmt chunk has room for the 16 bytes of fields and ends inside the file.
        // Otherwise missingChunk will not treat it as the chunk the writer meant.
        const bool fmtFits = p.format.chunkSize >= 16 && p.fmtAt + 8 + uint64_t(p.format.chunkSize) <= fileSize;
        missingChunk(p, w, "fmt-missing", "fmt ", p.fmt, p.fmtAt, fmtFits, out);
    }
    if (w.data < 0) {
        missingChunk(p, w, "data-missing", "data", p.data, p.dataAt, p.dataFits, out);
    }
    if (p.fmt) {
        fmtBeyondChunk(p, w, fileSize, out);
    }
    if (p.result == WAV_ERR_BAD_SAMPLE_WIDTH && p.fmt) {
        // The finding points at the bits per sample, 14 bytes into the fields and so 22 after the
        // identifier.
        add(out, Severity::Error, "unsupported-width",
            "PCM with " + counted(p.format.bitsPerSample, "bit", "bits") + " per sample in the fmt the plug-in read at " +
                num(p.fmtAt) + ": it reads only 8, 16, 24 or 32 and refuses the file",
            p.fmtAt + 22, "re-encode it as PCM of 16 or 24 bits");
    }

    // From here on both chunks exist, which is what allows walkData's result to be dereferenced
    // without a check.
    if (w.fmt < 0 || w.data < 0) {
        return out;
    }
    const WalkChunk &fc = w.chunks[w.fmt];
    const WalkChunk &dc = *walkData(w);
    const WalkFormat &f = w.format;

    if (w.data < w.fmt) {
        const WalkChunk &first = w.chunks[w.data];
        std::string message = "the data chunk at " + num(first.offset) + " comes before the fmt chunk at " +
                              num(fc.offset) + ": the plug-in looks for data only after fmt and ";
        if (p.result == WAV_OK) {
            message += "passes over it: it takes " + quoted("data") + " at " + num(p.dataAt) + " and " + handsOut(p);
        } else {
            message += outcome(p);
        }
        add(out, Severity::Error, "data-before-fmt", message, first.offset,
            "re-write the file with the fmt chunk before the data chunk");
    }

    // The plug-in stopped at a "fmt " other than the walk's, for example one in the text of a LIST
    // chunk. Both readings are spelled out, and the finding is a warning where they come to the
    // same audio and coding.
    if (p.fmt && p.fmtAt != fc.offset && f.fields) {
        const WalkChunk *in = holder(w, p.fmtAt);
        add(out, readsAsTheFileHolds(p, w, fileSize) ? Severity::Warning : Severity::Error, "scan-inside-chunk",
            "the plug-in took " + quoted("fmt ") + " at offset " + num(p.fmtAt) + " " + where(w, p.fmtAt) +
                " for the format: it reads " + fieldsText(p.format) + "; the fmt chunk at " + num(fc.offset) +
                " says " + fieldsText(f),
            p.fmtAt,
            in != nullptr && in->id == "LIST"
                ? "rename the LIST text that holds " + quoted("fmt ") + ": the plug-in takes the word wherever it meets it"
                : "re-write the file without the stray " + quoted("fmt ") + " before the fmt chunk");
    }
    const bool dataMoved = p.result == WAV_OK && p.dataAt != dc.offset;
    // Left out when data comes before fmt and the plug-in landed on the header of a real chunk:
    // data-before-fmt has told that already, and the word was not a stray one.
    if (dataMoved && !(w.data < w.fmt && chunkAt(w, p.dataAt) != nullptr)) {
        const uint64_t walkSize = dc.size == 0xFFFFFFFF || dc.truncated ? fileSize - dc.payload() : dc.size;
        const WalkChunk *in = holder(w, p.dataAt);
        add(out, readsAsTheFileHolds(p, w, fileSize) ? Severity::Warning : Severity::Error, "scan-inside-chunk",
            "the plug-in took " + quoted("data") + " at offset " + num(p.dataAt) + " " + where(w, p.dataAt) +
                " for the data chunk: it " + handsOut(p) + "; the data chunk at " + num(dc.offset) + " holds " +
                counted(walkSize, "byte", "bytes") + " from " + num(dc.payload()) + " (" +
                durationText(f, walkSize) + ")",
            p.dataAt,
            in != nullptr && in->id == "LIST"
                ? "rename the LIST text that holds " + quoted("data") + ": the plug-in takes the word wherever it meets it"
                : "re-write the file without the stray " + quoted("data") + " before the data chunk");
    }

    const uint64_t after = fileSize > dc.payload() ? fileSize - dc.payload() : 0;
    if (dc.size == 0xFFFFFFFF && after > 0xFFFFFFFF) {
        // No 32-bit size can bound this audio: the plug-in stops at the
        // size field's value.
        add(out, Severity::Error, "data-size-placeholder",
            "the data size is 0xFFFFFFFF, a streaming writer's placeholder, and the " +
                counted(after, "byte", "bytes") + " after it do not fit a RIFF file: the plug-in " + handsOut(p),
            dc.offset + 4,
            "RIFF sizes are 32-bit: keep the audio as RF64 (which the plug-in does not read), or split it into "
            "RIFF/WAVE files of under 4 GiB");
    } else if (dc.size == 0xFFFFFFFF) {
        // The size field sets no limit here, so the end of the file does. The placeholder branches
        // come before the one for truncated chunks, so that this size is not reported as billions
        // of missing bytes.
        add(out, Severity::Warning, "data-size-placeholder",
            "the data size is 0xFFFFFFFF, a streaming writer's placeholder: the plug-in " + handsOut(p) +
                ", to the end of the file",
            dc.offset + 4, "re-write the data size as " + num(after) + " once the stream has ended");
    } else if (dc.size == 0 && w.placeholder && after > 0) {
        // The file holds audio the plug-in never hands out.
        add(out, Severity::Error, "data-size-placeholder",
            "the data size is 0 with " + counted(after, "byte", "bytes") +
                " after it, a streaming writer's placeholder: the plug-in hands out no audio at all "
                "and leaves those " +
                counted(after, "byte", "bytes"),
            dc.offset + 4,
            "re-write the data size as " + num(after) + ", or bound the stream in the host by the file's end");
    } else if (dc.truncated) {
        // A chunk that claims 1000 bytes with 400 left in the file gives "600 bytes are missing".
        add(out, Severity::Warning, "data-truncated",
            "the data chunk claims " + counted(dc.size, "byte", "bytes") + ", the file holds " + num(after) + ": " +
                counted(dc.size - after, "byte is", "bytes are") + " missing",
            dc.offset + 4);
    }

    if (p.result == WAV_OK && p.decoderType == WAV_DECODER_OTHER) {
        // The offset is that of the format tag, right after the chunk's identifier and size.
        add(out, Severity::Warning, "coding-other",
            "the plug-in classifies " + codingText(p.format) + " as decoder type 0: the host needs its own decoder for it",
            p.fmtAt + 8, "decode it in the host, or re-encode it as PCM");
    }
    return out;
}

CheckReport checkFile(const Plugin &plugin, const std::string &path, uint64_t maxStdin) {
    CheckReport r;
    r.file = path;
    Source source;
    std::string error;
    if (!source.open(path, maxStdin, error)) {
        // The error goes into the plug-in's reading as well as the findings, because toJson looks
        // there to decide whether anything else can be written.
        r.plugin.error = error;
        r.findings.push_back({Severity::Error, kUnreadable, error, 0, {}});
        return r;
    }
    r.size = source.size();

    PluginReading &p = r.plugin;
    FileHost host(source, WAV_SAMPLE_READ_SIZE);
    WavParserHandle h = nullptr;
    // Creating the parser makes it read the header, and the host records the field reads on the
    // way. They are there for a refused file too, so the reading below can show how far it got.
    p.result = plugin.create(0, host.files(), host.memory(), host.buffers(), host.appContext(), &h);
    const std::vector<FieldRead> reads = host.fieldReads();
    // The first field read is the RIFF size and the second the fmt chunk's size. Each follows its
    // 4-byte identifier, hence the step back by 4 and the check that keeps it from wrapping below
    // 0.
    if (!reads.empty() && reads[0].offset >= 4) {
        p.riff = true;
        p.riffAt = reads[0].offset - 4;
        uint8_t form[4] = {};
        source.readAt(p.riffAt + 8, form, sizeof form);
        for (uint8_t c : form) {
            // Bytes that cannot be printed become "?", so the form type can go into messages and
            // JSON. Bytes past the end of the file were left at 0 and come out the same way.
            p.formType += c >= 0x20 && c <= 0x7E ? static_cast<char>(c) : '?';
        }
    }
    if (reads.size() >= 2 && reads[1].offset >= 4) {
        p.fmt = true;
        p.fmtAt = reads[1].offset - 4;
        p.format = decodeAsPlugin(source, p.fmtAt);
        // The fmt decoder's reads follow one another from the chunk size on;
        // the data size, read after a scan, does not join them.
        p.fmtReadEnd = reads[1].offset + reads[1].count;
        // With "fmt " at 12, the size read at 16 ends at 20 and the fields join on up to 36. A
        // data size read at 40 leaves a gap and ends the run.
        for (size_t i = 2; i < reads.size() && reads[i].offset == p.fmtReadEnd; ++i) {
            p.fmtReadEnd += reads[i].count;
        }
        // A read asked for at the end of the file may reach past it. fmtBeyondChunk counts the
        // bytes taken from what follows, and those have to exist.
        p.fmtReadEnd = std::min(p.fmtReadEnd, r.size);
        // "WAVE" is the first after the RIFF size, which no field read marks.
        uint8_t buf[4096];
        for (uint64_t at = p.riffAt + 8; !p.wave && at < p.fmtAt;) {
            const int64_t n = source.readAt(at, buf, sizeof buf);
            if (n < 4) {
                break;
            }
            for (int64_t i = 0; i + 4 <= n; ++i) {
                if (memcmp(buf + i, "WAVE", 4) == 0) {
                    p.wave = true;
                    p.waveAt = at + uint64_t(i);
                    break;
                }
            }
            // Steps back 3 bytes so that a "WAVE" split over two buffers is seen whole in the
            // next. As at least 4 bytes were read, the position still moves forward each time.
            at += uint64_t(n) - 3;
        }
    }
    if (p.result == WAV_OK) {
        // In an accepted file the data size is the last field read, so its identifier lies 4 bytes
        // before and the audio begins where the host's position now stands.
        const FieldRead &last = reads.back();
        uint8_t b[4] = {};
        source.readAt(last.offset, b, sizeof b);
        p.data = true;
        p.dataAt = last.offset - 4;
        p.dataSizeField = le32(b);
        p.dataStart = host.position();
        const uint64_t left = r.size > p.dataStart ? r.size - p.dataStart : 0;
        // The smaller of the size field and what the file still has: 0xFFFFFFFF with 956 bytes
        // left gives 956.
        p.dataSize = p.dataSizeField < left ? p.dataSizeField : left;
        // Its data chunk ends at the end of the file, or where another chunk begins.
        const uint64_t end = last.offset + 4 + uint64_t(p.dataSizeField);
        const uint64_t padded = end + (p.dataSizeField & 1);
        uint8_t next[4] = {};
        // A size field at 40 with the value 5 ends the data at 49, and the next header is looked
        // for at 50. A missing pad byte at the very end of the file is accepted; anywhere else the
        // next four bytes have to be printable, as a chunk identifier's are.
        p.dataFits = end <= r.size &&
                     (padded >= r.size ||
                      (source.readAt(padded, next, 4) == 4 &&
                       std::all_of(next, next + 4, [](uint8_t c) { return c >= 0x20 && c <= 0x7E; })));
        uint32_t media = 0;
        plugin.movieDuration(h, &p.duration);
        plugin.bitRate(h, 0, &p.bitRate);
        plugin.trackType(h, 0, &media, &p.decoderType, &p.decoderSubtype);
        // What it reports, rather than what we decoded for it.
        uint32_t v = 0;
        // A query that fails leaves the value decoded from the file in place.
        if (plugin.channels(h, 0, &v) == WAV_OK) {
            p.format.channels = static_cast<uint16_t>(v);
        }
        if (plugin.sampleRate(h, 0, &v) == WAV_OK) {
            p.format.sampleRate = v;
        }
        if (plugin.bitsPerSample(h, 0, &v) == WAV_OK) {
            p.format.bitsPerSample = static_cast<uint16_t>(v);
        }
        if (plugin.blockAlign(h, 0, &v) == WAV_OK) {
            p.format.blockAlign = static_cast<uint16_t>(v);
        }
        // The handle goes back only after the last query, and while the host it was created with
        // still exists.
        plugin.destroy(h);
    }
    // After a read error neither reading can be relied on, so the comparison is skipped and the
    // error is the sole finding.
    if (host.readError() != 0) {
        p.error = std::string("cannot read: ") + strerror(host.readError());
        r.findings.push_back({Severity::Error, kUnreadable, p.error, host.position(), {}});
        return r;
    }
    std::vector<uint64_t> keep;
    if (p.riff) {
        keep.push_back(p.riffAt);
    }
    if (p.fmt) {
        keep.push_back(p.fmtAt);
    }
    if (p.data) {
        keep.push_back(p.dataAt);
    }
    // Runs after the plug-in because it needs these offsets: without them a chunk beyond the
    // walk's caps could be dropped, and the messages would place the plug-in's identifier outside
    // every chunk.
    r.walk = walkChunks(source, keep);
    r.findings = compareReadings(p, r.walk, r.size);
    return r;
}

nlohmann::ordered_json toJson(const CheckReport &r) {
    using json = nlohmann::ordered_json;
    // Made an array from the start, so a file without findings gives [] and not null.
    json findings = json::array();
    for (const Finding &f : r.findings) {
        json fj = {{"severity", severityName(f.severity)},
                   {"code", f.code},
                   {"message", f.message},
                   {"offset", f.offset}};
        if (!f.note.empty()) {
            fj["note"] = f.note;
        }
        findings.push_back(fj);
    }
    json j = {{"file", r.file}, {"findings", findings}};
    const PluginReading &p = r.plugin;
    // No walk was made in this case, so the report ends with the file, the findings and the error.
    if (!p.error.empty()) {
        j["plugin"] = {{"error", p.error}};
        return j;
    }
    json plugin = {{"result", resultName(p.result)}};
    if (p.riff) {
        plugin["riff_offset"] = p.riffAt;
    }
    if (p.fmt) {
        plugin["fmt_offset"] = p.fmtAt;
        plugin["format"] = formatJson(p.format);
    }
    // These values are set for an accepted file only. For a refused one the keys are missing,
    // rather than present with a misleading 0.
    if (p.data) {
        plugin["data_offset"] = p.dataAt;
        plugin["data_start"] = p.dataStart;
        plugin["data_size"] = p.dataSize;
        plugin["duration_us"] = p.duration;
        plugin["bit_rate"] = p.bitRate;
        plugin["decoder_type"] = p.decoderType;
        plugin["decoder_subtype"] = p.decoderSubtype;
    }
    j["plugin"] = plugin;

    const Walk &w = r.walk;
    json walk = {{"container", containerName(w.container)}, {"start", w.start}};
    if (w.id3) {
        walk["id3_size"] = w.id3Size;
    }
    if (w.container == Container::RiffWave) {
        walk["riff_size"] = w.riffSize;
        json chunks = json::array();
        for (size_t i = 0; i < w.chunks.size() && i < kJsonChunks; ++i) {
            const WalkChunk &c = w.chunks[i];
            json cj = {{"id", c.id}, {"offset", c.offset}, {"size", c.size}};
            if (c.truncated) {
                cj["truncated"] = true;
            }
            chunks.push_back(cj);
        }
        walk["chunks"] = chunks;
        // Adds up the chunks the walk dropped and those kept but not listed here: 100 kept and 5
        // dropped give 36 + 5 = 41.
        const uint64_t leftOut = w.chunksLeftOut + (w.chunks.size() > kJsonChunks ? w.chunks.size() - kJsonChunks : 0);
        if (leftOut > 0) {
            walk["chunks_left_out"] = leftOut;
        }
        if (w.lost) {
            walk["lost"] = {{"offset", w.lostAt}, {"reason", w.lostReason}};
        }
        if (w.fmt >= 0 && w.format.fields) {
            const WalkFormat &f = w.format;
            walk["format"] = formatJson(f);
            // The word is written as read, even above 0xFFFE, where it was not taken and
            // resolved_tag stays 0xFFFE.
            if (f.hasSubFormatWord) {
                walk["format"]["sub_format"] = f.subFormatWord;
            }
        }
    }
    j["walk"] = walk;
    return j;
}

}  // namespace wavprobe
