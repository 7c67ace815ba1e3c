#include "check.h"

#include <string.h>

#include "file_host.h"
#include "le.h"

namespace wavprobe {
namespace {

using riff::le16;
using riff::le32;

constexpr uint64_t kMicros = 1000000;

nlohmann::ordered_json formatJson(const WalkFormat &f) {
    return {{"tag", f.tag},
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

std::string tagText(uint16_t tag) {
    const std::string name = formatTagName(tag);
    return name.empty() ? "format tag " + hex16(tag) : "format tag " + hex16(tag) + " (" + name + ")";
}

bool isAdpcm(uint16_t tag) { return tag == 2 || tag == 17; }

// The plug-in's own arithmetic, for the walk's reading of the same file.
uint64_t durationOf(const WalkFormat &f, uint64_t bytes) {
    if (f.avgBytesPerSec == 0) {
        return 0;
    }
    if (isAdpcm(f.codingTag())) {
        if (f.blockAlign == 0 || f.sampleRate == 0) {
            return 0;
        }
        return bytes * f.samplesPerBlock * kMicros / f.blockAlign / f.sampleRate;
    }
    const uint32_t bitRate = f.avgBytesPerSec * 8;
    return bitRate == 0 ? 0 : bytes * 8 * kMicros / bitRate;
}

std::string fieldsText(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits) {
    return tagText(tag) + ", " + std::to_string(channels) + " channels, " + std::to_string(rate) +
           " Hz, " + std::to_string(bits) + " bits";
}

// The walk's chunk whose payload holds `offset`, or null.
const WalkChunk *holder(const Walk &w, uint64_t offset) {
    for (const WalkChunk &c : w.chunks) {
        if (offset >= c.payload() && offset < c.payload() + c.size) {
            return &c;
        }
    }
    return nullptr;
}

std::string where(const Walk &w, uint64_t offset) {
    const WalkChunk *c = holder(w, offset);
    if (c == nullptr) {
        return "outside every chunk";
    }
    return "inside the \"" + c->id + "\" chunk at " + std::to_string(c->offset) + ".." +
           std::to_string(c->payload() + c->size);
}

void add(std::vector<Finding> &out, Severity s, const char *code, std::string message,
         uint64_t offset) {
    out.push_back({s, code, std::move(message), offset});
}

void containerFindings(const Walk &w, std::vector<Finding> &out) {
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
        if (o.container == w.container) {
            add(out, Severity::Error, o.code,
                std::string(o.name) + " at offset " + std::to_string(w.start) +
                    ": the plug-in reads only little-endian RIFF/WAVE and refuses it",
                w.start);
        }
    }
}

}  // namespace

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
        if (f.severity > s) {
            s = f.severity;
        }
    }
    return s;
}

std::string refusalReason(const Walk &w) {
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
    containerFindings(w, out);
    if (w.container == Container::Unknown) {
        if (p.result != WAV_OK) {
            add(out, Severity::Error, "not-wav",
                "no RIFF/WAVE, RIFX, RF64, Wave64 or AIFF container: the plug-in refuses it too (" +
                    std::string(resultName(p.result)) + ")",
                0);
        }
        return out;
    }
    if (w.container != Container::RiffWave) {
        return out;
    }

    if (w.start > 0) {
        add(out, Severity::Note, "prefix-before-riff",
            (w.id3 && w.start == w.id3Size ? "an ID3v2 tag of " + std::to_string(w.start) + " bytes"
                                           : std::to_string(w.start) + " bytes") +
                " before RIFF at offset " + std::to_string(w.start) + ", which the plug-in skips",
            0);
    }
    const uint64_t riffEnd = w.start + 8 + uint64_t(w.riffSize);
    if (riffEnd != fileSize && !(riffEnd == fileSize + 1 && (w.riffSize & 1) != 0)) {
        add(out, Severity::Warning, "riff-size-mismatch",
            "the RIFF size says " + std::to_string(w.riffSize) + " bytes after the RIFF header, the file holds " +
                std::to_string(fileSize >= w.start + 8 ? fileSize - w.start - 8 : 0),
            w.start + 4);
    }
    if (w.fmt < 0) {
        add(out, Severity::Error, "fmt-missing",
            "no fmt chunk: the plug-in " +
                std::string(p.result == WAV_OK ? "took an identifier elsewhere for it" : "refuses the file"),
            w.start);
    }
    if (w.data < 0) {
        add(out, Severity::Error, "data-missing",
            "no data chunk: the plug-in " +
                std::string(p.result == WAV_OK ? "took an identifier elsewhere for it" : "refuses the file"),
            w.start);
    }
    if (w.fmt < 0 || w.data < 0) {
        return out;
    }
    const WalkChunk &fc = w.chunks[w.fmt];
    const WalkChunk &dc = w.chunks[w.data];
    const WalkFormat &f = w.format;

    if (w.data < w.fmt && p.result == WAV_END_OF_TRACK) {
        add(out, Severity::Error, "data-before-fmt",
            "the data chunk at " + std::to_string(dc.offset) + " comes before the fmt chunk at " +
                std::to_string(fc.offset) + ": the plug-in looks for data only after fmt and refuses the file",
            dc.offset);
    }

    // fmt read across its end: what the plug-in took as fields came from the
    // next chunk.
    const bool dataMoved = p.result == WAV_OK && p.dataAt != dc.offset;
    const bool changed = p.result != WAV_OK || dataMoved;
    if (!f.fields) {
        add(out, changed ? Severity::Error : Severity::Warning, "fmt-short",
            "the fmt chunk at " + std::to_string(fc.offset) + " holds " + std::to_string(f.chunkSize) +
                " bytes, not the 16 of its fields: the plug-in read " + std::to_string(16 - f.chunkSize) +
                " bytes of what follows as fields" +
                (changed ? ", and that changed what it reads" : ""),
            fc.payload() + f.chunkSize);
    } else if (isAdpcm(f.tag) && f.chunkSize < 20) {
        add(out, changed ? Severity::Error : Severity::Warning, "fmt-short",
            "the ADPCM fmt chunk at " + std::to_string(fc.offset) + " holds " + std::to_string(f.chunkSize) +
                " bytes: its extension size and samples per block, which the plug-in reads, lie outside it",
            fc.payload() + f.chunkSize);
    } else if (f.tag == 0xFFFE && f.chunkSize < 18) {
        add(out, changed ? Severity::Error : Severity::Warning, "fmt-short",
            "the extensible fmt chunk at " + std::to_string(fc.offset) + " holds " +
                std::to_string(f.chunkSize) + " bytes: its extension size, which the plug-in reads, lies outside it",
            fc.payload() + f.chunkSize);
    }

    if (p.result == WAV_ERR_BAD_SAMPLE_WIDTH && f.fields && f.codingTag() == 1) {
        add(out, Severity::Error, "unsupported-width",
            "PCM with " + std::to_string(f.bitsPerSample) +
                " bits per sample: the plug-in reads only 8, 16, 24 or 32 and refuses the file",
            fc.payload() + 14);
    }

    if (p.fmt && p.fmtAt != fc.offset && f.fields) {
        add(out, Severity::Error, "scan-inside-chunk",
            "the plug-in took \"fmt \" at offset " + std::to_string(p.fmtAt) + " " + where(w, p.fmtAt) +
                " for the format: it reads " +
                fieldsText(p.format.tag, p.format.channels, p.format.sampleRate, p.format.bitsPerSample) + "; the fmt chunk at " +
                std::to_string(fc.offset) + " says " +
                fieldsText(f.tag, f.channels, f.sampleRate, f.bitsPerSample),
            p.fmtAt);
    }
    if (dataMoved) {
        const uint64_t walkSize = dc.size == 0xFFFFFFFF || dc.truncated ? fileSize - dc.payload() : dc.size;
        add(out, Severity::Error, "scan-inside-chunk",
            "the plug-in took \"data\" at offset " + std::to_string(p.dataAt) + " " + where(w, p.dataAt) +
                " for the data chunk: it hands out " + std::to_string(p.dataSize) + " bytes from " +
                std::to_string(p.dataStart) + " (" + std::to_string(p.duration) +
                " us); the data chunk at " + std::to_string(dc.offset) + " holds " +
                std::to_string(walkSize) + " bytes from " + std::to_string(dc.payload()) + " (" +
                std::to_string(durationOf(f, walkSize)) + " us)",
            p.dataAt);
    }

    const uint64_t after = fileSize > dc.payload() ? fileSize - dc.payload() : 0;
    if (dc.size == 0xFFFFFFFF) {
        add(out, Severity::Warning, "data-size-placeholder",
            "the data size is 0xFFFFFFFF, a streaming writer's placeholder: the plug-in bounds the audio by "
            "the end of the file, " +
                std::to_string(after) + " bytes",
            dc.offset + 4);
    } else if (dc.size == 0 && after > 0) {
        add(out, Severity::Warning, "data-size-placeholder",
            "the data size is 0 with " + std::to_string(after) +
                " bytes after it, a streaming writer's placeholder: the plug-in hands out no audio at all "
                "and leaves those " +
                std::to_string(after) + " bytes",
            dc.offset + 4);
    } else if (dc.truncated) {
        add(out, Severity::Warning, "data-truncated",
            "the data chunk claims " + std::to_string(dc.size) + " bytes, the file holds " +
                std::to_string(after) + ": " + std::to_string(dc.size - after) + " bytes are missing",
            dc.offset + 4);
    }

    if (p.result == WAV_OK && p.decoderType == WAV_DECODER_OTHER) {
        add(out, Severity::Warning, "coding-other",
            "the plug-in classifies " + tagText(f.fields ? f.codingTag() : p.format.tag) +
                " as decoder type 0: the host needs its own decoder for it",
            fc.payload());
    }
    return out;
}

CheckReport checkFile(const Plugin &plugin, const std::string &path, uint64_t maxStdin) {
    CheckReport r;
    r.file = path;
    Source source;
    std::string error;
    if (!source.open(path, maxStdin, error)) {
        r.plugin.error = error;
        r.findings.push_back({Severity::Error, "unreadable", error, 0});
        return r;
    }
    r.size = source.size();

    PluginReading &p = r.plugin;
    FileHost host(source, WAV_SAMPLE_READ_SIZE);
    WavParserHandle h = nullptr;
    p.result = plugin.create(0, host.files(), host.memory(), host.buffers(), host.appContext(), &h);
    const std::vector<FieldRead> reads = host.fieldReads();
    if (!reads.empty() && reads[0].offset >= 4) {
        p.riff = true;
        p.riffAt = reads[0].offset - 4;
    }
    if (reads.size() >= 2 && reads[1].offset >= 4) {
        p.fmt = true;
        p.fmtAt = reads[1].offset - 4;
        uint8_t b[16] = {};
        source.readAt(reads[1].offset + 4, b, sizeof b);
        decodeFmtFields(b, p.format);
    }
    if (p.result == WAV_OK) {
        const FieldRead &last = reads.back();
        uint8_t b[4] = {};
        source.readAt(last.offset, b, sizeof b);
        p.data = true;
        p.dataAt = last.offset - 4;
        const uint32_t sizeField = le32(b);
        p.dataStart = host.position();
        const uint64_t left = r.size > p.dataStart ? r.size - p.dataStart : 0;
        p.dataSize = sizeField < left ? sizeField : left;
        uint32_t media = 0;
        plugin.movieDuration(h, &p.duration);
        plugin.bitRate(h, 0, &p.bitRate);
        plugin.trackType(h, 0, &media, &p.decoderType, &p.decoderSubtype);
        plugin.destroy(h);
    }
    if (host.readError() != 0) {
        p.error = std::string("cannot read: ") + strerror(host.readError());
        r.findings.push_back({Severity::Error, "unreadable", p.error, host.position()});
        return r;
    }
    r.walk = walkChunks(source);
    r.findings = compareReadings(p, r.walk, r.size);
    return r;
}

nlohmann::ordered_json toJson(const CheckReport &r) {
    using json = nlohmann::ordered_json;
    json findings = json::array();
    for (const Finding &f : r.findings) {
        findings.push_back({{"severity", severityName(f.severity)},
                            {"code", f.code},
                            {"message", f.message},
                            {"offset", f.offset}});
    }
    json j = {{"file", r.file}, {"findings", findings}};
    const PluginReading &p = r.plugin;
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
        for (const WalkChunk &c : w.chunks) {
            json cj = {{"id", c.id}, {"offset", c.offset}, {"size", c.size}};
            if (c.truncated) {
                cj["truncated"] = true;
            }
            chunks.push_back(cj);
        }
        walk["chunks"] = chunks;
        if (w.fmt >= 0 && w.format.fields) {
            const WalkFormat &f = w.format;
            walk["format"] = formatJson(f);
            if (f.hasSubFormat) {
                walk["format"]["sub_format"] = f.subFormat;
            }
        }
    }
    j["walk"] = walk;
    return j;
}

}  // namespace wavprobe
