// wavprobe --check: both readings of a file, the facts the rules share, and
// the findings of every rule in the order of the bytes they are about.
#include "check.h"

#include <string.h>

#include <algorithm>
#include <functional>

#include "file_host.h"
#include "le.h"
#include "rules/rule.h"

namespace wavprobe {
namespace {

using riff::le16;
using riff::le32;

// The JSON lists at most this many chunks of a walk and counts the rest.
constexpr size_t kJsonChunks = 64;
// A complete RIFF/WAVE header after a stale one is looked for in this many
// bytes from where the plug-in's audio starts: the stale header's data
// chunk, if any, is what a writer began before it restarted.
constexpr uint64_t kStaleSearch = 4 << 10;

// The plug-in's format decoder, replayed on the bytes it read from the
// "fmt " identifier at `fmtAt`: the same fields in the same order, the
// sub-format taken only when its word is at most 0xFFFE, and for ADPCM the
// extension size and samples per block as the next fields (from the
// extension's first word in the extensible form).
WalkFormat decodeAsPlugin(Source &source, uint64_t fmtAt) {
    WalkFormat f;
    uint8_t b[20] = {};
    source.readAt(fmtAt + 4, b, sizeof b);
    f.chunkSize = le32(b);
    decodeFmtFields(b + 4, f);
    uint64_t pos = fmtAt + 24;
    if (f.tag == 0xFFFE) {
        uint8_t e[2] = {};
        source.readAt(pos, e, 2);
        pos += 2;
        f.hasExtensionSize = true;
        f.extensionSize = le16(e);
        if (uint64_t(f.extensionSize) + 18 <= f.chunkSize) {
            uint8_t ext[10] = {};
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
            if (rules::isAdpcm(f.codingTag()) && filled >= 2) {
                f.hasSamplesPerBlock = true;
                f.samplesPerBlock = le16(ext);
            }
        }
    } else if (rules::isAdpcm(f.tag)) {
        uint8_t e[4] = {};
        if (source.readAt(pos, e, 4) == 4) {
            f.hasExtensionSize = f.hasSamplesPerBlock = true;
            f.extensionSize = le16(e);
            f.samplesPerBlock = le16(e + 2);
        }
    }
    return f;
}

// The first "RIFF" from `from` (before `to`) with "WAVE" after its size and
// a RIFF size that ends it at the end of the file; 0 when there is none.
uint64_t findCompleteForm(Source &source, uint64_t from, uint64_t to, uint64_t fileSize) {
    std::vector<uint8_t> b(to > from ? to - from + 12 : 0);
    const int64_t n = source.readAt(from, b.data(), b.size());
    for (int64_t i = 0; i + 12 <= n; ++i) {
        if (memcmp(&b[i], "RIFF", 4) == 0 && memcmp(&b[i + 8], "WAVE", 4) == 0) {
            // A writer's complete file runs to the end (or to an ID3v1 tag
            // there): audio that merely holds a WAV does not.
            const uint64_t at = from + uint64_t(i), end = at + 8 + le32(&b[i + 4]);
            if (end <= fileSize + 1 && end + 128 >= fileSize) {
                return at;
            }
        }
    }
    return 0;
}

// The first data chunk a reader that needs the format first would take.
const WalkChunk *walkData(const Walk &w) {
    if (w.dataAfterFmt >= 0) {
        return &w.chunks[w.dataAfterFmt];
    }
    return w.data >= 0 ? &w.chunks[w.data] : nullptr;
}

// The walk ends where the RIFF form ends, when its size ends it at a chunk
// boundary and bytes follow: those are outside the form, not its chunks.
uint64_t endTheForm(Walk &w, uint64_t fileSize) {
    if (w.container != Container::RiffWave || w.placeholder) {
        return fileSize;
    }
    const uint64_t formEnd = w.start + 8 + uint64_t(w.riffSize);
    if (formEnd >= fileSize) {
        return fileSize;
    }
    const bool boundary = formEnd == w.start + 12 ||
                          std::any_of(w.chunks.begin(), w.chunks.end(), [&](const WalkChunk &c) {
                              return c.end() == formEnd || c.payload() + c.size == formEnd;
                          });
    const bool straddles = std::any_of(w.chunks.begin(), w.chunks.end(), [&](const WalkChunk &c) {
        return c.offset < formEnd && c.payload() + c.size > formEnd;
    });
    if (!boundary || straddles) {
        return fileSize;
    }
    const auto outside = [&](int i) { return i >= 0 && w.chunks[i].offset >= formEnd; };
    if (outside(w.fmt) || outside(w.data)) {
        return fileSize;  // the form's own chunks run past its size: not a trailer
    }
    if (outside(w.dataAfterFmt)) {
        w.dataAfterFmt = -1;
    }
    const size_t before = w.chunks.size();
    w.chunks.erase(std::remove_if(w.chunks.begin(), w.chunks.end(),
                                  [&](const WalkChunk &c) { return c.offset >= formEnd; }),
                   w.chunks.end());
    w.chunksSeen -= before - w.chunks.size();
    if (w.lost && w.lostAt >= formEnd) {
        w.lost = false;
        w.lostAt = 0;
        w.lostReason.clear();
    }
    return formEnd;
}

// Whether the plug-in hands out the audio of the walk's data chunk with the
// coding and timing of its fmt chunk.
bool readsAsTheFileHolds(const PluginReading &p, const Walk &w, const WalkChunk *dc, uint64_t fileSize) {
    if (p.result != WAV_OK || w.container != Container::RiffWave || w.fmt < 0 || !w.format.fields || dc == nullptr) {
        return false;
    }
    if (p.dataStart != dc->payload() || p.dataSize != rules::walkAudioSize(*dc, fileSize)) {
        return false;
    }
    const WalkFormat &a = p.format, &b = w.format;
    uint64_t us = 0;
    return a.codingTag() == b.codingTag() && a.channels == b.channels && a.sampleRate == b.sampleRate &&
           a.avgBytesPerSec == b.avgBytesPerSec && a.blockAlign == b.blockAlign &&
           a.bitsPerSample == b.bitsPerSample && rules::pluginDuration(b, p.dataSize, us) && us == p.duration;
}

// The bytes of a file from `base` on, as a file of their own.
class OffsetReader final : public riff::Reader {
public:
    OffsetReader(Source &source, uint64_t base) : source_(&source), base_(base) {}
    int64_t readAt(uint64_t offset, void *dst, size_t n) override { return source_->readAt(base_ + offset, dst, n); }
    uint64_t size() const override { return source_->size() > base_ ? source_->size() - base_ : 0; }

private:
    Source *source_;
    uint64_t base_;
};

// The longest fmt chunk whose bytes are kept for the fmt rules' fixes.
constexpr uint64_t kMostFmtBytes = 1 << 20;

// An RF64/BW64 file's ds64 chunk and data chunk, walked by their 32-bit
// sizes; the data's size from ds64 where its own is 0xFFFFFFFF.
void rf64Sizes(rules::Facts &f, Source &source) {
    const uint64_t start = f.w.start, size = f.fileSize;
    uint8_t h[36] = {};
    if (source.readAt(start + 12, h, sizeof h) != sizeof h || memcmp(h, "ds64", 4) != 0 || le32(h + 4) < 24) {
        return;
    }
    const uint64_t data64 = riff::le64(h + 16);
    for (uint64_t at = start + 20 + le32(h + 4) + (le32(h + 4) & 1); at + 8 <= size;) {
        uint8_t c[8];
        if (source.readAt(at, c, 8) != 8) {
            return;
        }
        const uint32_t chunkSize = le32(c + 4);
        if (memcmp(c, "data", 4) == 0) {
            const uint64_t held = chunkSize == 0xFFFFFFFF ? data64 : chunkSize;
            f.rf64Sizes = true;
            f.ds64At = start + 12;
            f.rf64DataAt = at;
            f.rf64DataSize = held;
            f.audio = true;
            f.audioStart = at + 8;
            f.audioSize = std::min(held, size - at - 8);
            return;
        }
        at += 8 + uint64_t(chunkSize) + (chunkSize & 1);
    }
}

// The facts every rule reads, from both readings.
void gatherFacts(rules::Facts &f, Source &source) {
    const PluginReading &p = f.p;
    const Walk &w = f.w;
    const uint64_t size = f.fileSize;
    f.riffWave = w.container == Container::RiffWave;
    f.otherContainer = w.container != Container::Unknown && !f.riffWave;
    f.fc = w.fmt >= 0 ? &w.chunks[w.fmt] : nullptr;
    f.dc = walkData(w);
    f.readsRight = readsAsTheFileHolds(p, w, f.dc, size);
    f.fmtMisread = p.fmt && (f.fc == nullptr || p.fmtAt != f.fc->offset ||
                             p.fmtReadEnd > f.fc->payload() + f.fc->size);
    f.trailing = f.formEnd < size;
    if (w.container == Container::Rf64) {
        rf64Sizes(f, source);
    }
    if (!f.riffWave) {
        return;
    }
    // A complete RIFF/WAVE whose header the plug-in's audio begins with or
    // holds near its start: the header it read is a stale one before it.
    if (p.result == WAV_OK && p.dataStart > w.start + 12) {
        f.completeAt = findCompleteForm(source, p.dataStart, std::min(size, p.dataStart + kStaleSearch), size);
        f.staleHeader = f.completeAt != 0;
    }
    // The end of the file inside the header, which the plug-in refuses.
    if (p.result != WAV_OK && w.data < 0 && !w.placeholder) {
        const WalkChunk *last = w.chunks.empty() ? nullptr : &w.chunks.back();
        const uint64_t lastEnd = last == nullptr ? w.start + 12 : last->end();
        if (last != nullptr && last->truncated) {
            f.headerCut = true;
            f.cutAt = last->offset;
        } else if (!w.lost && size > lastEnd && size < lastEnd + 8) {
            f.headerCut = true;
            f.cutAt = lastEnd;
        }
    }
    if (f.dc != nullptr && (f.dc->size == 0xFFFFFFFF || (f.dc->size == 0 && w.placeholder))) {
        f.audioEnd = riff::placeholderAudioEnd(source, f.dc->payload());
    } else {
        f.audioEnd = size;
    }
    uint8_t id3Flags = 0;
    f.id3Footer = w.id3 && source.readAt(5, &id3Flags, 1) == 1 && (id3Flags & 0x10) != 0;
    if (f.fc != nullptr && w.data >= 0 && w.data < w.fmt && !f.fc->truncated && f.fc->end() <= size &&
        f.fc->size <= kMostFmtBytes) {
        f.fmtChunkBytes.resize(static_cast<size_t>(f.fc->end() - f.fc->offset));
        if (source.readAt(f.fc->offset, &f.fmtChunkBytes[0], f.fmtChunkBytes.size()) !=
            static_cast<int64_t>(f.fmtChunkBytes.size())) {
            f.fmtChunkBytes.clear();
        }
    }
    if (p.format.hasSubFormat && p.format.chunkSize >= 40) {
        static const uint8_t kTail[12] = {0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
        // The ambisonic B-format identifiers, 0000000x-0721-11D3-8644-C8C1CA000000.
        static const uint8_t kAmbisonic[12] = {0x21, 0x07, 0xD3, 0x11, 0x86, 0x44, 0xC8, 0xC1, 0xCA, 0x00, 0x00, 0x00};
        uint8_t tail[12] = {};
        const bool read = source.readAt(p.fmtAt + 8 + 28, tail, sizeof tail) == 12;
        f.standardSubFormat = read && memcmp(tail, kTail, sizeof tail) == 0;
        f.ambisonicSubFormat = read && memcmp(tail, kAmbisonic, sizeof tail) == 0 &&
                               (p.format.subFormat == 1 || p.format.subFormat == 3);
    }
    // The audio the file holds: behind a stale header, the complete form's.
    if (f.staleHeader) {
        OffsetReader view(source, f.completeAt);
        const Walk cw = walkChunks(view);
        if (const WalkChunk *c = walkData(cw)) {
            f.audio = true;
            f.audioStart = f.completeAt + c->payload();
            f.audioSize = rules::walkAudioSize(*c, size - f.completeAt);
        }
    } else if (f.dc != nullptr) {
        f.audio = true;
        f.audioStart = f.dc->payload();
        f.audioSize = f.audioEnd < size && f.audioEnd >= f.audioStart ? f.audioEnd - f.audioStart
                                                                       : rules::walkAudioSize(*f.dc, size);
    }
}

std::vector<Finding> runRules(const rules::Facts &f) {
    std::vector<Finding> out;
    for (const rules::Rule *r : rules::allRules()) {
        // A stale header's chunks are not the file's: only what stands
        // before the complete form is judged.
        const std::less<const rules::Rule *> before;
        const bool prefix = !before(r, rules::kPrefixRules) && before(r, rules::kPrefixRules + rules::kPrefixRuleCount);
        if (r->check != nullptr && (!f.staleHeader || prefix)) {
            r->check(f, out);
        }
    }
    std::stable_sort(out.begin(), out.end(), [](const Finding &a, const Finding &b) { return a.offset < b.offset; });
    return out;
}

nlohmann::ordered_json formatJson(const WalkFormat &f) {
    using json = nlohmann::ordered_json;
    return {{"tag", f.tag},
            {"resolved_tag", f.codingTag()},
            {"channels", f.channels},
            {"sample_rate", f.sampleRate},
            {"avg_bytes_per_sec", f.avgBytesPerSec},
            {"block_align", f.blockAlign},
            {"bits_per_sample", f.bitsPerSample},
            {"sub_format", f.hasSubFormatWord ? json(f.subFormatWord) : json()},
            {"samples_per_block", f.hasSamplesPerBlock ? json(f.samplesPerBlock) : json()}};
}

}  // namespace

const std::vector<std::string> &findingCodes() {
    static const std::vector<std::string> kCodes = [] {
        std::vector<std::string> codes;
        for (const rules::Rule *r : rules::allRules()) {
            codes.push_back(r->code);
        }
        return codes;
    }();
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
        // "an AIFF file", "an RF64 file", "a RIFX file", as they are said.
        return std::string(w.container == Container::Aiff || w.container == Container::Rf64 ? "an " : "a ") +
               containerName(w.container) + " file: the plug-in reads only little-endian RIFF/WAVE";
    }
}

CheckReport checkFile(const wavplugin::Plugin &plugin, const std::string &path, uint64_t maxStdin) {
    Source source;
    std::string error;
    if (!source.open(path, maxStdin, error)) {
        CheckReport r;
        r.file = path;
        r.plugin.error = error;
        r.findings.push_back({Severity::Error, kUnreadable, 0, error, {}, {}, {}});
        return r;
    }
    return checkSource(plugin, path, source);
}

CheckReport checkSource(const wavplugin::Plugin &plugin, const std::string &name, Source &source) {
    CheckReport r;
    r.file = name;
    r.size = source.size();

    PluginReading &p = r.plugin;
    FileHost host(source, WAV_SAMPLE_READ_SIZE);
    WavParserHandle h = nullptr;
    p.result = plugin.create(0, host.files(), host.memory(), host.buffers(), host.appContext(), &h);
    r.ran = true;
    const std::vector<FieldRead> reads = host.fieldReads();
    if (!reads.empty() && reads[0].offset >= 4) {
        p.riff = true;
        p.riffAt = reads[0].offset - 4;
        uint8_t form[4] = {};
        source.readAt(p.riffAt + 8, form, sizeof form);
        for (uint8_t c : form) {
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
        for (size_t i = 2; i < reads.size() && reads[i].offset == p.fmtReadEnd; ++i) {
            p.fmtReadEnd += reads[i].count;
        }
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
            at += uint64_t(n) - 3;
        }
    }
    if (p.result == WAV_OK) {
        const FieldRead &last = reads.back();
        uint8_t b[4] = {};
        source.readAt(last.offset, b, sizeof b);
        p.data = true;
        p.dataAt = last.offset - 4;
        p.dataSizeField = le32(b);
        p.dataStart = host.position();
        const uint64_t left = r.size > p.dataStart ? r.size - p.dataStart : 0;
        p.dataSize = p.dataSizeField < left ? p.dataSizeField : left;
        // Its data chunk ends at the end of the file, or where another chunk begins.
        const uint64_t end = last.offset + 4 + uint64_t(p.dataSizeField);
        const uint64_t padded = end + (p.dataSizeField & 1);
        uint8_t next[4] = {};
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
        plugin.destroy(h);
    }
    if (host.readError() != 0) {
        p.error = std::string("cannot read: ") + strerror(host.readError());
        r.findings.push_back({Severity::Error, kUnreadable, host.position(), p.error, {}, {}, {}});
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
    r.walk = walkChunks(source, keep);
    r.walked = true;
    rules::Facts facts{p, r.walk};
    facts.bytes = &source;
    facts.fileSize = r.size;
    facts.formEnd = endTheForm(r.walk, r.size);
    gatherFacts(facts, source);
    r.findings = runRules(facts);
    r.audio = facts.audio;
    r.audioStart = facts.audioStart;
    r.audioSize = facts.audioSize;
    return r;
}

nlohmann::ordered_json editsJson(const std::vector<Edit> &edits) {
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    for (const Edit &e : edits) {
        out.push_back({{"offset", e.offset}, {"delete", e.remove}, {"insert", rules::hexBytes(e.insert.data(), e.insert.size())}});
    }
    return out;
}

nlohmann::ordered_json toJson(const CheckReport &r) {
    using json = nlohmann::ordered_json;
    const auto orNull = [](const std::string &s) { return s.empty() ? json() : json(s); };
    json findings = json::array();
    for (const Finding &f : r.findings) {
        const json fix = f.fix.empty() ? json() : json(editsJson(f.fix));
        findings.push_back({{"severity", severityName(f.severity)},
                            {"code", f.code},
                            {"message", f.message},
                            {"offset", f.offset},
                            {"detail", orNull(f.detail)},
                            {"note", orNull(f.note)},
                            {"fix", fix}});
    }
    const PluginReading &p = r.plugin;
    const bool ran = r.ran;
    const bool ok = ran && p.result == WAV_OK;
    const auto when = [](bool known, json v) { return known ? v : json(); };
    json plugin = {{"result", ran ? json(wavplugin::resultName(p.result)) : json()},
                   {"error", orNull(p.error)},
                   {"riff_offset", when(p.riff, p.riffAt)},
                   {"fmt_offset", when(p.fmt, p.fmtAt)},
                   {"format", p.fmt ? formatJson(p.format) : json()},
                   {"data_offset", when(p.data, p.dataAt)},
                   {"data_start", when(ok, p.dataStart)},
                   {"data_size", when(ok, p.dataSize)},
                   {"duration_us", when(ok, p.duration)},
                   {"bit_rate", when(ok, p.bitRate)},
                   {"decoder_type", when(ok, p.decoderType)},
                   {"decoder_subtype", when(ok, p.decoderSubtype)}};
    json j = {{"file", r.file}, {"findings", findings}, {"plugin", plugin}};
    if (!r.walked) {
        j["walk"] = nullptr;
        return j;
    }
    const Walk &w = r.walk;
    const bool riffWave = w.container == Container::RiffWave;
    json chunks;
    uint64_t leftOut = 0;
    if (riffWave) {
        // The fmt and data chunks, and those a finding names, are always
        // listed; the others fill the list in file order.
        std::vector<bool> listed(w.chunks.size(), false);
        size_t count = 0;
        const auto mark = [&](size_t i) {
            if (i < listed.size() && !listed[i]) {
                listed[i] = true;
                ++count;
            }
        };
        for (int i : {w.fmt, w.data, w.dataAfterFmt}) {
            if (i >= 0) {
                mark(static_cast<size_t>(i));
            }
        }
        for (size_t i = 0; i < w.chunks.size(); ++i) {
            const WalkChunk &c = w.chunks[i];
            if (std::any_of(r.findings.begin(), r.findings.end(), [&](const Finding &f) {
                    return f.offset >= c.offset && f.offset < std::max(c.end(), c.payload());
                })) {
                mark(i);
            }
        }
        for (size_t i = 0; i < w.chunks.size() && count < kJsonChunks; ++i) {
            mark(i);
        }
        chunks = json::array();
        for (size_t i = 0; i < w.chunks.size(); ++i) {
            if (listed[i]) {
                const WalkChunk &c = w.chunks[i];
                chunks.push_back({{"id", c.id}, {"offset", c.offset}, {"size", c.size}, {"truncated", c.truncated}});
            }
        }
        leftOut = w.chunksLeftOut + (w.chunks.size() - count);
    }
    j["walk"] = {{"container", containerName(w.container)},
                 {"start", w.start},
                 {"id3_size", when(w.id3, w.id3Size)},
                 {"riff_size", when(riffWave, w.riffSize)},
                 {"chunks", chunks},
                 {"chunks_left_out", leftOut},
                 {"lost", w.lost ? json{{"offset", w.lostAt}, {"reason", w.lostReason}} : json()},
                 {"format", riffWave && w.fmt >= 0 && w.format.fields ? formatJson(w.format) : json()}};
    return j;
}

}  // namespace wavprobe
