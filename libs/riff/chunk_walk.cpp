/*
 * Walks the chunks of a WAVE file from its header to the end of the file and records where they
 * are, what the format chunk says and where the chain breaks. walkChunks first settles where the
 * header starts, past an ID3 tag or other leading bytes, then steps from one chunk header to the
 * next through a BlockReader, which keeps the reads few. The first format chunk is decoded on the
 * way, and a data chunk whose size can't be believed ends the walk as a placeholder. For such a
 * chunk, placeholderAudioEnd estimates separately where the audio stops.
 */
#include "chunk_walk.h"

#include <string.h>

#include <algorithm>

#include "le.h"

namespace riff {
namespace {

bool is(const uint8_t *p, const char *id) { return memcmp(p, id, 4) == 0; }

std::string printable(const uint8_t *p) {
    std::string s(reinterpret_cast<const char *>(p), 4);
    for (char &c : s) {
        if (c < 0x20 || c > 0x7E) {
            c = '?';
        }
    }
    return s;
}

// Wave64's "riff" GUID.
const uint8_t kWave64[16] = {0x72, 0x69, 0x66, 0x66, 0x2E, 0x91, 0xCF, 0x11,
                             0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00};

// A failed read gives a negative n, which ends as Unknown like a short one. Wave64 needs 16 bytes
// and is tried first; the other signatures need 12, four at the start and four at offset 8.
Container signature(const uint8_t *p, int64_t n) {
    if (n >= 16 && memcmp(p, kWave64, 16) == 0) {
        return Container::Wave64;
    }
    if (n < 12) {
        return Container::Unknown;
    }
    if (is(p, "RIFF") && is(p + 8, "WAVE")) {
        return Container::RiffWave;
    }
    if (is(p, "RIFX") && is(p + 8, "WAVE")) {
        return Container::Rifx;
    }
    if ((is(p, "RF64") || is(p, "BW64")) && is(p + 8, "WAVE")) {
        return Container::Rf64;
    }
    if (is(p, "FORM") && (is(p + 8, "AIFF") || is(p + 8, "AIFC"))) {
        return Container::Aiff;
    }
    return Container::Unknown;
}

// The first "RIFF" that a "WAVE" follows 8 bytes on, from `from`: where the
// plug-in's scan, which skips whatever comes first, finds its header.
bool findRiffWave(Reader &source, uint64_t from, uint64_t &at) {
    std::vector<uint8_t> buf(1 << 16);
    for (uint64_t pos = from;;) {
        const int64_t n = source.readAt(pos, buf.data(), buf.size());
        if (n < 12) {
            return false;
        }
        const uint8_t *p = buf.data();
        for (int64_t i = 0; i + 12 <= n; ++i) {
            if (p[i] == 'R' && is(p + i, "RIFF") && is(p + i + 8, "WAVE")) {
                at = pos + static_cast<uint64_t>(i);
                return true;
            }
        }
        // Blocks overlap by 11 bytes so that a 12-byte header across a boundary is still found.
        // With a full block of 65536 the last start tested is 65524, and the next block begins at
        // 65525. Since n is at least 12 here, the position always advances.
        pos += static_cast<uint64_t>(n - 11);
    }
}

// Small reads (chunk headers) served from one block read ahead: a file of
// millions of tiny chunks costs a system call per block, not per chunk.
class BlockReader {
public:
    BlockReader(Reader &source, size_t block) : source_(source), block_(std::max<size_t>(block, 8)) {}

    bool header(uint64_t at, uint8_t h[8]) {
        // A request outside the block, before or after it, reloads it starting at that very
        // offset. Going back therefore works but costs a read, as when the walk resumes after
        // chunksToTheEnd has run ahead. A failed or short read leaves a length below 8, so the
        // next request reads again.
        if (at < start_ || at + 8 > start_ + length_) {
            const int64_t n = source_.readAt(at, block_.data(), block_.size());
            start_ = at;
            length_ = n < 0 ? 0 : static_cast<uint64_t>(n);
            if (length_ < 8) {
                return false;
            }
        }
        memcpy(h, block_.data() + (at - start_), 8);
        return true;
    }

private:
    Reader &source_;
    std::vector<uint8_t> block_;
    uint64_t start_ = 0, length_ = 0;
};

// Four bytes a writer could have meant as a chunk identifier.
bool isChunkId(const uint8_t *p) {
    for (int i = 0; i < 4; ++i) {
        if (p[i] < 0x20 || p[i] > 0x7E) {
            return false;
        }
    }
    return true;
}

// Whether the bytes from `at` to the end of the file are whole chunks: what
// tells a genuine empty data chunk from a placeholder with audio after it.
bool chunksToTheEnd(BlockReader &blocks, uint64_t at, uint64_t size) {
    while (at + 8 <= size) {
        uint8_t h[8];
        if (!blocks.header(at, h) || !isChunkId(h)) {
            return false;
        }
        const uint64_t n = le32(h + 4);
        if (at + 8 + n > size) {
            return false;
        }
        // Odd sizes are padded to even. If the last chunk lacks its pad byte, the position ends
        // one past the size and still counts as whole; one to seven stray bytes at the end leave
        // it short, and the answer is false.
        at += 8 + n + (n & 1);
    }
    return at >= size;
}

void readFormat(Reader &source, const WalkChunk &c, WalkFormat &f) {
    uint8_t b[40] = {};
    const uint32_t want = static_cast<uint32_t>(std::min<uint64_t>(c.size, sizeof b));
    const int64_t n = source.readAt(c.payload(), b, want);
    const uint64_t have = n < 0 ? 0 : static_cast<uint64_t>(n);
    f.chunkSize = static_cast<uint32_t>(c.size);
    // With fewer than 16 bytes only chunkSize is set, and the fields flag is left as it was.
    if (have < 16) {
        return;
    }
    decodeFmtFields(b, f);
    if (have >= 18) {
        f.hasExtensionSize = true;
        f.extensionSize = le16(b + 16);
    }
    // The extension counts only when the chunk holds all of it.
    const bool extension = f.tag == 0xFFFE && f.hasExtensionSize &&
                           uint64_t(f.extensionSize) + 18 <= c.size;
    // Ten extension bytes cover offsets 18 to 27: two for the sample information, four for the
    // channel mask and the first four of the sub-format. That first word is a format tag only if
    // its upper half is zero, so a larger value is kept as a word but gives no subFormat.
    if (extension && f.extensionSize >= 10 && have >= 28) {
        f.hasSubFormatWord = true;
        f.subFormatWord = le32(b + 24);
        if (f.subFormatWord <= 0xFFFE) {
            f.hasSubFormat = true;
            f.subFormat = static_cast<uint16_t>(f.subFormatWord);
        }
    }
    const uint16_t coding = f.codingTag();
    // Both ADPCM codings keep their samples per block at offset 18. An extensible header must have
    // a complete extension to be believed, while for a plain tag it is enough that the bytes were
    // read.
    if (coding == 2 || coding == 17) {
        if (f.tag == 0xFFFE) {
            if (extension && f.extensionSize >= 2) {
                f.hasSamplesPerBlock = true;
                f.samplesPerBlock = le16(b + 18);
            }
        } else if (have >= 20) {
            f.hasSamplesPerBlock = true;
            f.samplesPerBlock = le16(b + 18);
        }
    }
}

// Which of the ids kept whatever their number `id` is, or -1.
int knownId(const std::string &id) {
    static const char *const kIds[] = {"fmt ", "data", "LIST", "bext", "cue ", "smpl", "id3 ", "ID3 "};
    for (size_t i = 0; i < sizeof kIds / sizeof kIds[0]; ++i) {
        if (id == kIds[i]) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

bool holdsAny(const WalkChunk &c, const std::vector<uint64_t> &offsets) {
    // The larger of the two ends keeps the chunk's own header covered even if end() comes out
    // below payload().
    const uint64_t end = std::max(c.end(), c.payload());
    return std::any_of(offsets.begin(), offsets.end(),
                       [&](uint64_t o) { return o >= c.offset && o < end; });
}

// Chunks a writer puts after the audio.
bool isTrailerId(const uint8_t *p) {
    static const char *const kIds[] = {"LIST", "id3 ", "ID3 ", "JUNK", "bext", "cue ", "smpl",
                                       "inst", "acid", "iXML", "_PMX", "fact", "PAD ", "axml"};
    return std::any_of(std::begin(kIds), std::end(kIds), [&](const char *id) { return memcmp(p, id, 4) == 0; });
}

}  // namespace

// b must hold at least 16 bytes; nothing is checked here.
void decodeFmtFields(const uint8_t *b, WalkFormat &f) {
    f.fields = true;
    f.tag = le16(b);
    f.channels = le16(b + 2);
    f.sampleRate = le32(b + 4);
    f.avgBytesPerSec = le32(b + 8);
    f.blockAlign = le16(b + 12);
    f.bitsPerSample = le16(b + 14);
}

const char *containerName(Container c) {
    switch (c) {
    case Container::RiffWave: return "RIFF/WAVE";
    case Container::Rifx: return "RIFX";
    case Container::Rf64: return "RF64";
    case Container::Wave64: return "Wave64";
    case Container::Aiff: return "AIFF";
    default: return "unknown";
    }
}

Walk walkChunks(Reader &source) { return walkChunks(source, WalkOptions{}); }

Walk walkChunks(Reader &source, const std::vector<uint64_t> &keep) {
    WalkOptions options;
    options.keep = keep;
    return walkChunks(source, options);
}

Walk walkChunks(Reader &source, const WalkOptions &options) {
    const std::vector<uint64_t> &keep = options.keep;
    Walk w;
    const uint64_t size = source.size();
    uint8_t head[16] = {};
    int64_t n = source.readAt(0, head, sizeof head);
    if (n >= 10 && memcmp(head, "ID3", 3) == 0) {
        // Syncsafe size: seven bits a byte; a footer adds ten bytes more.
        const uint64_t tag = static_cast<uint64_t>(head[6] & 0x7F) << 21 | (head[7] & 0x7F) << 14 |
                             (head[8] & 0x7F) << 7 | (head[9] & 0x7F);
        w.id3 = true;
        w.id3Size = 10 + tag + ((head[5] & 0x10) != 0 ? 10 : 0);
        w.start = w.id3Size;
        memset(head, 0, sizeof head);
        n = source.readAt(w.start, head, sizeof head);
    }
    w.container = signature(head, n);
    if (w.container == Container::Unknown) {
        uint64_t at = 0;
        bool found = findRiffWave(source, w.start, at);
        if (!found && w.id3) {
            // A tag whose size runs past the header it stands before.
            found = findRiffWave(source, 10, at);
            w.id3Overrun = found;
        }
        if (!found) {
            return w;
        }
        w.container = Container::RiffWave;
        w.start = at;
        source.readAt(at, head, sizeof head);
    }
    const bool rf64 = w.container == Container::Rf64 && options.rf64;
    if (w.container != Container::RiffWave && !rf64) {
        return w;
    }
    // The RIFF size is only recorded. The walk is bounded by the real file size, so a wrong value
    // here doesn't cut it short.
    w.riffSize = le32(head + 4);
    if (rf64) {
        // The 64-bit sizes come first, in the "ds64" chunk.
        uint8_t ds[32] = {};
        if (source.readAt(w.start + 12, ds, sizeof ds) == sizeof ds && is(ds, "ds64") && le32(ds + 4) >= 24) {
            w.ds64 = true;
            w.ds64RiffSize = le64(ds + 8);
            w.ds64DataSize = le64(ds + 16);
        }
    }

    BlockReader blocks(source, options.headerBlock);
    size_t knownKept[8] = {};
    size_t othersKept = 0;
    WalkChunk last, previous;
    bool lastLeftOut = false, wholeToTheEnd = false;
    for (uint64_t at = w.start + 12; at + 8 <= size;) {
        uint8_t h[8];
        if (!blocks.header(at, h)) {
            break;
        }
        if (!isChunkId(h)) {
            w.lost = true;
            w.lostAt = at;
            w.lostReason = "bytes that are no chunk identifier at offset " + std::to_string(at);
            uint8_t p[8];
            // After an odd chunk the walk has already stepped over a pad byte. A chunk at 100 with
            // size 5 has its last byte at 112, so the walk looks at 114, while a writer without
            // padding put the next header at 113. The walk reports that place but doesn't resume
            // from it.
            if (w.chunksSeen > 0 && (previous.size & 1) != 0 && blocks.header(at - 1, p) && isChunkId(p)) {
                // A writer that left out the pad byte: its next chunk starts here.
                w.lostAt = at - 1;
                w.lostReason = "the " + quoted(previous.id) + " chunk at " + std::to_string(previous.offset) +
                               " has the odd size " + std::to_string(previous.size) +
                               " and no pad byte: the next chunk header starts at " + std::to_string(at - 1) +
                               ", one byte early";
            }
            break;
        }
        WalkChunk c;
        c.id = printable(h);
        c.offset = at;
        c.size = le32(h + 4);
        // The 64-bit size must go in before the truncation and placeholder tests below, or an RF64
        // data chunk would be taken for one of unknown length.
        if (w.ds64 && c.size == 0xFFFFFFFF && is(h, "data")) {
            c.size = w.ds64DataSize;
        }
        c.truncated = c.payload() + c.size > size;
        ++w.chunksSeen;
        const int known = knownId(c.id);
        // The limits bound the memory used on files with huge numbers of chunks: each known id has
        // its own allowance, and all other ids share one. The next statement overrides them for
        // chunks at requested offsets and for those that fmt, data and dataAfterFmt will index.
        bool kept = known >= 0 ? knownKept[known]++ < kKeepEachKnown : othersKept++ < kKeepOthers;
        kept = kept || holdsAny(c, keep) || (c.id == "fmt " && w.fmt < 0) ||
               (c.id == "data" && (w.data < 0 || (w.fmt >= 0 && w.dataAfterFmt < 0)));
        if (kept) {
            w.chunks.push_back(c);
            const int index = static_cast<int>(w.chunks.size()) - 1;
            if (c.id == "fmt " && w.fmt < 0) {
                w.fmt = index;
                readFormat(source, c, w.format);
            }
            if (c.id == "data") {
                if (w.data < 0) {
                    w.data = index;
                }
                // For the order data, fmt, data, the indexes become data 0, fmt 1 and dataAfterFmt
                // 2. When fmt comes first, data and dataAfterFmt name the same chunk.
                if (w.fmt >= 0 && w.dataAfterFmt < 0) {
                    w.dataAfterFmt = index;
                }
            }
        } else {
            ++w.chunksLeftOut;
        }
        last = c;
        lastLeftOut = !kept;
        previous = c;
        if (c.id == "data" && c.size == 0 && !wholeToTheEnd) {
            // Once the chunks from here are whole to the end, so are those
            // from any later chunk the walk meets: one pass suffices.
            wholeToTheEnd = chunksToTheEnd(blocks, c.end(), size);
        }
        // Neither size tells where a next header would be, so the walk can't go on. An empty data
        // chunk at the very end of the file is no placeholder, because nothing follows it.
        if (c.id == "data" && (c.size == 0xFFFFFFFF || (c.size == 0 && !wholeToTheEnd))) {
            w.placeholder = true;
            break;
        }
        if (options.stopAtAudio && c.id == "data" && w.fmt >= 0) {
            break;
        }
        // A data chunk running past the end is marked truncated but not lost: the step to its end
        // then finishes the loop.
        if (c.truncated && c.id != "data") {
            w.lost = true;
            w.lostAt = c.offset;
            w.lostReason = "the " + quoted(c.id) + " chunk at " + std::to_string(c.offset) + " claims " +
                           std::to_string(c.size) + " bytes, past the end of the file at " + std::to_string(size);
            break;
        }
        at = c.end();
    }
    // The final chunk is listed even when the limits had left it out. Lowering the count keeps
    // chunks.size() plus chunksLeftOut equal to chunksSeen.
    if (lastLeftOut) {
        w.chunks.push_back(last);
        --w.chunksLeftOut;
    }
    return w;
}

// Finds the earliest place in the last tailBytes from which trailer chunks run exactly to the end
// of the file. In a file of 1000 bytes with a tail of 100, a LIST of size 32 at tail index 60 ends
// at 60 + 8 + 32 = 100, so the audio ends at 960. If there is no such run, or the tail can't be
// read in full, everything up to the end of the file counts as audio.
uint64_t placeholderAudioEnd(Reader &source, uint64_t payload, uint64_t tailBytes) {
    const uint64_t fileSize = source.size();
    if (payload >= fileSize) {
        return fileSize;
    }
    const uint64_t from = std::max(payload, fileSize > tailBytes ? fileSize - tailBytes : 0);
    std::vector<uint8_t> tail(static_cast<size_t>(fileSize - from));
    const int64_t n = source.readAt(from, tail.data(), tail.size());
    if (n != static_cast<int64_t>(tail.size())) {
        return fileSize;
    }
    for (size_t i = 0; i + 8 <= tail.size(); ++i) {
        if (!isTrailerId(&tail[i])) {
            continue;
        }
        size_t at = i;
        while (at + 8 <= tail.size()) {
            const uint64_t size = le32(&tail[at + 4]);
            const uint64_t next = at + 8 + size + (size & 1);
            if (at + 8 + size > tail.size()) {
                break;
            }
            // The cap lets the last chunk lack its pad byte. A run that breaks off earlier leaves
            // the position below the tail's size, and the search goes on one byte further.
            at = static_cast<size_t>(std::min<uint64_t>(next, tail.size()));
            if (at + 8 > tail.size() || !isTrailerId(&tail[at])) {
                break;
            }
        }
        if (at == tail.size()) {
            return from + i;
        }
    }
    return fileSize;
}

std::string quoted(const std::string &id) { return "\"" + id + "\""; }

// An unlisted tag gives an empty string, so a caller can tell it from a named one.
std::string formatTagName(uint16_t tag) {
    switch (tag) {
    case 0x0001: return "PCM";
    case 0x0002: return "Microsoft ADPCM";
    case 0x0003: return "IEEE float";
    case 0x0006: return "A-law";
    case 0x0007: return "mu-law";
    case 0x0011: return "IMA ADPCM";
    case 0x0022: return "TrueSpeech";
    case 0x0031: return "GSM 6.10";
    case 0x0040: return "G.721 ADPCM";
    case 0x0045: return "G.726 ADPCM";
    case 0x0050: return "MPEG audio";
    case 0x0055: return "MPEG layer 3";
    case 0x0064: return "G.726 ADPCM";
    case 0x0092: return "AC-3 over S/PDIF";
    case 0x00FF: return "AAC";
    case 0x0161: return "Windows Media Audio";
    case 0x2000: return "AC-3";
    case 0x2001: return "DTS";
    case 0xF1AC: return "FLAC";
    case 0xFFFE: return "extensible, sub-format not read";
    default: return "";
    }
}

}  // namespace riff
