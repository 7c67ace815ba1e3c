// The words the rules share, and the table of every rule.
#include <stdio.h>
#include <string.h>

#include <algorithm>

#include "rule.h"

namespace wavprobe {
namespace rules {

// Turns numbers, format fields and plug-in readings into the phrases findings are worded with,
// works out durations and sizes to compare against, and builds the byte edits that repair a file.
// An edit is an offset, a count of bytes to take out and the bytes to put in; within one list a
// later offset counts the earlier edits as already applied. The edit builders return an empty list
// when the bytes cannot be had or the chunks do not lie as needed, so callers must read empty as
// no repair. The rule lookups walk one table, built on first use.
std::string num(uint64_t v) { return std::to_string(v); }

std::string counted(uint64_t n, const char *one, const char *many) { return num(n) + " " + (n == 1 ? one : many); }

std::string bytes(uint64_t n) { return counted(n, "byte", "bytes"); }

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

// High half first, so the byte 0x4B comes out as "4b"; the text is twice n characters long.
std::string hexBytes(const void *p, size_t n) {
    static const char digits[] = "0123456789abcdef";
    const uint8_t *b = static_cast<const uint8_t *>(p);
    std::string s;
    s.reserve(n * 2);
    for (size_t i = 0; i < n; ++i) {
        s += digits[b[i] >> 4];
        s += digits[b[i] & 15];
    }
    return s;
}

std::string tagText(uint16_t tag) {
    const std::string name = formatTagName(tag);
    return name.empty() ? "format tag " + hex16(tag) : "format tag " + hex16(tag) + " (" + name + ")";
}

// The extensible form's sub-format, and why none was taken.
std::string codingText(const WalkFormat &f) {
    if (f.tag == 0xFFFE && !f.hasSubFormat) {
        if (f.hasSubFormatWord) {
            return "format tag 0xFFFE (extensible, sub-format word " + hex32(f.subFormatWord) +
                   " above 0xFFFE, so the tag stays 0xFFFE)";
        }
        // The 18 is the sixteen bytes of basic fields plus the two-byte extension size. An
        // extension of 22 just fits a 40-byte chunk, while 24 would need 42 and is reported here.
        // The cases run from the most specific reason to the general one, so their order decides
        // the wording.
        if (f.hasExtensionSize && uint64_t(f.extensionSize) + 18 > f.chunkSize) {
            return "format tag 0xFFFE (extensible; its extension of " + bytes(f.extensionSize) +
                    " does not fit the " + num(f.chunkSize) + "-byte fmt chunk, so no sub-format is read)";
        }
        // The sub-format starts six bytes into the extension, after the valid bits and the channel
        // mask, and its leading four-byte word ends at 10.
        if (f.hasExtensionSize && f.extensionSize < 10) {
            return "format tag 0xFFFE (extensible; its extension of " + bytes(f.extensionSize) +
                   " is too short to hold a sub-format)";
        }
        return "format tag 0xFFFE (extensible, no sub-format read)";
    }
    return tagText(f.codingTag());
}

std::string fieldsText(const WalkFormat &f) {
    return codingText(f) + ", " + counted(f.channels, "channel", "channels") + ", " + num(f.sampleRate) + " Hz, " +
           counted(f.bitsPerSample, "bit", "bits");
}

std::string handsOut(const PluginReading &p) {
    return "hands out " + bytes(p.dataSize) + " from " + num(p.dataStart) + " (" + num(p.duration) + " us)";
}

std::string outcome(const PluginReading &p) {
    return p.result == WAV_OK ? handsOut(p) : std::string("refuses the file (") + wavplugin::resultName(p.result) + ")";
}

const WalkChunk *chunkAt(const Walk &w, uint64_t offset) {
    for (const WalkChunk &c : w.chunks) {
        if (c.offset == offset) {
            return &c;
        }
    }
    return nullptr;
}

// The range is half open and covers the payload alone: with a payload at 44 and a size of 10,
// offsets 44 to 53 match. An empty chunk holds nothing, and an offset in a header or on a pad byte
// finds no holder.
const WalkChunk *holder(const Walk &w, uint64_t offset) {
    for (const WalkChunk &c : w.chunks) {
        if (offset >= c.payload() && offset < c.payload() + c.size) {
            return &c;
        }
    }
    return nullptr;
}

std::string where(const Walk &w, uint64_t offset) {
    // Chunks are tried before the break, so a listed chunk whose header sits exactly at lostAt is
    // named by its identifier.
    if (const WalkChunk *c = chunkAt(w, offset)) {
        return "at the " + quoted(c->id) + " chunk's header";
    }
    if (const WalkChunk *c = holder(w, offset)) {
        return "inside the " + quoted(c->id) + " chunk at " + num(c->offset);
    }
    if (w.lost && offset == w.lostAt) {
        return "where the chunk list breaks";
    }
    if (w.lost && offset > w.lostAt) {
        return "past " + num(w.lostAt) + ", where the chunk list breaks";
    }
    return "outside every chunk";
}

bool isAdpcm(uint16_t tag) { return tag == 2 || tag == 17; }

// PCM, IEEE float, A-law and mu-law: codings where blockAlign is the size of one frame, so audio
// can be cut at any multiple of it.
bool isFramed(uint16_t tag) { return tag == 1 || tag == 3 || tag == 6 || tag == 7; }

uint64_t mulDiv(uint64_t a, uint64_t b, uint64_t d) {
    // The plug-in's own arithmetic is as wide, and saturates. The 128-bit
    // product in two halves, from 32-bit limbs (no 128-bit type on 32-bit
    // targets), then divided a bit at a time.
    const uint64_t aLo = a & 0xFFFFFFFF, aHi = a >> 32, bLo = b & 0xFFFFFFFF, bHi = b >> 32;
    const uint64_t ll = aLo * bLo, lh = aLo * bHi, hl = aHi * bLo, hh = aHi * bHi;
    // Three values below 2^32 are summed, so this cannot overflow 64 bits; its upper half is the
    // carry into hi.
    const uint64_t mid = (ll >> 32) + (lh & 0xFFFFFFFF) + (hl & 0xFFFFFFFF);
    uint64_t hi = hh + (lh >> 32) + (hl >> 32) + (mid >> 32);
    uint64_t lo = (mid << 32) | (ll & 0xFFFFFFFF);
    // Also catches d == 0, which therefore yields UINT64_MAX instead of a division. For a product
    // of 2^66, hi is 4: d = 4 saturates, since the quotient 2^64 does not fit, while d = 8 goes on
    // to give 2^63.
    if (hi >= d) {
        return UINT64_MAX;  // the quotient needs more than 64 bits
    }
    uint64_t q = 0;
    for (int i = 0; i < 64; ++i) {
        // With d above 2^63 the shift can push a bit out of hi. The remainder is then certainly at
        // least d, and the wrapping subtraction still leaves the right value, below d again for
        // the next round.
        const bool carry = (hi >> 63) != 0;
        hi = hi << 1 | lo >> 63;
        lo <<= 1;
        q <<= 1;
        if (carry || hi >= d) {
            hi -= d;
            q |= 1;
        }
    }
    return q;
}

// Returns false just for ADPCM without a samples-per-block field; a zero rate or block size
// returns true with us at 0. For ADPCM, 2560 bytes in 256-byte blocks of 505 samples at 8000 Hz
// give 631250 us.
bool pluginDuration(const WalkFormat &f, uint64_t n, uint64_t &us) {
    us = 0;
    if (isAdpcm(f.codingTag())) {
        if (!f.hasSamplesPerBlock) {
            return false;
        }
        if (f.avgBytesPerSec != 0 && f.blockAlign != 0 && f.sampleRate != 0) {
            us = mulDiv(n * f.samplesPerBlock, 1000000, uint64_t(f.blockAlign) * f.sampleRate);
        }
        return true;
    }
    // Kept to 32 bits, so a byte rate of 0x20000000 wraps to 0; the test of bitRate below is what
    // prevents a division by zero then. At 176400 bytes a second, 88200 bytes give 500000 us.
    const uint32_t bitRate = f.avgBytesPerSec * 8;
    if (f.avgBytesPerSec != 0 && bitRate != 0) {
        us = n * 8 * 1000000 / bitRate;
    }
    return true;
}

uint32_t adpcmSamplesInBlock(const WalkFormat &f, uint32_t align) {
    // A block's header a channel: IMA's predictor and index (its one
    // sample), MS's predictor, delta and two samples.
    const uint16_t tag = f.codingTag();
    const uint32_t ch = f.channels, header = (tag == 17 ? 4 : 7) * ch;
    const uint32_t bits = f.bitsPerSample == 0 ? 4 : f.bitsPerSample;
    if (ch == 0 || align < header) {
        return 0;
    }
    // IMA mono with a 256-byte block and 4 bits gives (256 - 4) * 8 / 4 + 1 = 505 samples. MS
    // stereo with 1024 bytes gives (1024 - 14) * 8 / 8 + 2 = 1012.
    return (align - header) * 8 / (bits * ch) + (tag == 17 ? 1 : 2);
}

// A size of 0xFFFFFFFF or a truncated chunk means the audio runs to the end of the file: a payload
// at 44 in a 1044-byte file then counts 1000 bytes. A payload beyond the end counts 0.
uint64_t walkAudioSize(const WalkChunk &dc, uint64_t fileSize) {
    const uint64_t left = fileSize > dc.payload() ? fileSize - dc.payload() : 0;
    return dc.size == 0xFFFFFFFF || dc.truncated ? left : dc.size;
}

void add(std::vector<Finding> &out, Severity s, const char *code, uint64_t offset, std::string message,
         std::string detail, std::string note, std::vector<Edit> fix, bool unsafe) {
    out.push_back({s, code, offset, std::move(message), std::move(detail), std::move(note), std::move(fix), unsafe});
}

const char *fixKindName(FixKind k) {
    switch (k) {
    case FixKind::Safe: return "safe";
    case FixKind::Unsafe: return "unsafe";
    case FixKind::SafeOrUnsafe: return "safe/unsafe";
    default: return "none";
    }
}

std::string fileBytes(const Facts &f, uint64_t at, uint64_t n) {
    // Testing at first keeps the subtraction from wrapping. The 1 GiB cap bounds the allocation.
    // Failure gives an empty string, as does n == 0, so callers compare the length with what they
    // asked for.
    if (f.bytes == nullptr || at > f.fileSize || n > f.fileSize - at || n > (uint64_t(1) << 30)) {
        return {};
    }
    std::string b(static_cast<size_t>(n), '\0');
    if (n > 0 && f.bytes->readAt(at, &b[0], b.size()) != static_cast<int64_t>(b.size())) {
        return {};
    }
    return b;
}

namespace {

// Where a chunk put after `after` begins, and whether `after`'s pad byte,
// which the end of the file cut off, must go in first; false when `after`
// does not end inside the file.
bool behind(const Facts &f, const WalkChunk &after, uint64_t &at, bool &pad) {
    const uint64_t body = after.payload() + after.size;
    if (after.truncated || body > f.fileSize) {
        return false;
    }
    // With a payload at 100 and a size of 5 in a 105-byte file, the pad byte is absent: at becomes
    // 105 and the caller writes a zero there first, so the new chunk starts on an even boundary.
    pad = (after.size & 1) != 0 && body == f.fileSize;
    at = pad ? body : after.end();
    return true;
}

}  // namespace

std::vector<Edit> moveAfter(const Facts &f, const WalkChunk &c, const WalkChunk &after) {
    uint64_t at = 0;
    bool pad = false;
    // The chunk must lie wholly before its new neighbour; the subtraction of its length from the
    // target offset below holds for that order alone.
    if (c.truncated || c.end() > after.offset || !behind(f, after, at, pad)) {
        return {};
    }
    const std::string chunk = fileBytes(f, c.offset, c.end() - c.offset);
    if (chunk.size() != c.end() - c.offset) {
        return {};
    }
    // Taken out first: what follows moves back by its length.
    return {{c.offset, chunk.size(), {}}, {at - chunk.size(), 0, (pad ? std::string(1, '\0') : "") + chunk}};
}

std::vector<Edit> chunkAfter(const Facts &f, const char *id, const std::string &bytes, const WalkChunk &after) {
    uint64_t at = 0;
    bool pad = false;
    if (!behind(f, after, at, pad) || bytes.size() > 0xFFFFFFF0u) {
        return {};
    }
    // Borrows writeLe32 for its four bytes, so the offset of 0 is of no account. The size field
    // follows id directly, so id must be four characters; the size leaves out both pad bytes.
    std::string chunk = (pad ? std::string(1, '\0') : "") + id + writeLe32(0, static_cast<uint32_t>(bytes.size())).insert +
                        bytes;
    if ((bytes.size() & 1) != 0) {
        chunk += '\0';
    }
    return {{at, 0, chunk}};
}

// Hands back through cut the bytes dropped from the end of the audio, and through form the new
// RIFF size, which is set even when it does not fit the field and no edit is made for it.
std::vector<Edit> dataSizeEdits(const Facts &f, const WalkChunk &dc, uint64_t held, uint64_t &cut, uint64_t &form) {
    // Only codings of whole frames are cut to them: an ADPCM file's last
    // block may be short.
    const WalkFormat &fm = f.p.fmt ? f.p.format : f.w.format;
    const uint16_t tag = fm.codingTag();
    const uint32_t frame = isFramed(tag) ? fm.blockAlign : 0;
    // With held = 1003 and 4-byte frames, whole is 1000 and cut is 3. A frame of 0 keeps all of
    // held and avoids dividing by zero.
    const uint64_t whole = frame == 0 ? held : held / frame * frame;
    cut = held - whole;
    const uint64_t end = dc.payload() + held;
    const bool pad = (whole & 1) != 0 && end < f.fileSize;
    const uint64_t newSize = f.fileSize - cut + (pad ? 1 : 0);
    std::vector<Edit> e = {writeLe32(dc.offset + 4, static_cast<uint32_t>(whole))};
    // The RIFF size counts what follows the identifier and the size field itself, hence the 8.
    form = newSize - f.w.start - 8;
    if (form != f.w.riffSize && form <= 0xFFFFFFFF) {
        e.push_back(writeLe32(f.w.start + 4, static_cast<uint32_t>(form)));
    }
    // The header writes above replace four bytes with four, so this offset still holds after them.
    if (cut != 0 || pad) {
        e.push_back({dc.payload() + whole, cut, pad ? std::string(1, '\0') : std::string()});
    }
    return e;
}

Edit writeLe16(uint64_t offset, uint16_t v) {
    return {offset, 2, std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}};
}

Edit writeLe32(uint64_t offset, uint32_t v) {
    std::string b(4, '\0');
    for (int i = 0; i < 4; ++i) {
        b[i] = static_cast<char>(v >> (8 * i));
    }
    return {offset, 4, b};
}

const std::vector<const Rule *> &allRules() {
    // Built once, on the first call. It keeps pointers into the family arrays, and its order is
    // the order in which the lookups try the rules.
    static const std::vector<const Rule *> kAll = [] {
        std::vector<const Rule *> all;
        const struct {
            const Rule *rules;
            size_t count;
        } families[] = {{kContainerRules, kContainerRuleCount},
                        {kPrefixRules, kPrefixRuleCount},
                        {kFmtRules, kFmtRuleCount},
                        {kDataRules, kDataRuleCount},
                        {kTimingRules, kTimingRuleCount}};
        for (const auto &family : families) {
            for (size_t i = 0; i < family.count; ++i) {
                all.push_back(&family.rules[i]);
            }
        }
        return all;
    }();
    return kAll;
}

const Rule *findRule(const std::string &code) {
    for (const Rule *r : allRules()) {
        if (code == r->code) {
            return r;
        }
    }
    return nullptr;
}

namespace {

// Counts the insertions, deletions and substitutions that turn a into b, keeping one row of the
// table: row[j] is the distance from the letters of a taken so far to the first j of b.
size_t editDistance(const std::string &a, const std::string &b) {
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) {
        row[j] = j;
    }
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            // The old row[j] is saved before it is overwritten, as the next column needs it as its
            // diagonal.
            const size_t up = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = up;
        }
    }
    return row[b.size()];
}

}  // namespace

std::string closestCode(const std::string &code) {
    std::string best;
    size_t bestDistance = SIZE_MAX;
    for (const Rule *r : allRules()) {
        // A code that holds what was typed (a part of it, cut short) comes
        // before one a few letters away.
        const std::string candidate = r->code;
        // The 1 added to a distance keeps 0 for codes that contain the text. An empty text would
        // be found in every code, so it goes by distance instead. On a tie the earlier rule stays.
        const size_t d = !code.empty() && candidate.find(code) != std::string::npos
                             ? 0
                             : editDistance(code, candidate) + 1;
        if (d < bestDistance) {
            best = r->code;
            bestDistance = d;
        }
    }
    return best;
}

void missingChunk(const Facts &f, const char *code, const char *id, bool took, uint64_t tookAt, bool fits,
                  std::vector<Finding> &out) {
    const PluginReading &p = f.p;
    const Walk &w = f.w;
    // One break of the chunk list that hides both is one finding.
    const bool both = strcmp(id, "fmt ") == 0 && w.lost && w.data < 0;
    const std::string name = both ? "fmt or data" : strcmp(id, "fmt ") == 0 ? "fmt" : "data";
    std::string message = "no " + name + " chunk in the chunk list";
    std::string detail;
    std::string note;
    std::vector<Edit> fix;
    if (w.lost) {
        message += ", which breaks at " + num(w.lostAt);
        detail = w.lostReason + "; ";
        // The chunk before the break: an odd size without its pad byte, or
        // a size past the end of the file.
        for (const WalkChunk &c : w.chunks) {
            // A chunk with its payload at 44 and a size of 5 ends at 49; if the list breaks there,
            // one zero byte goes in at 49. The RIFF size field lies before that point, so its
            // offset is unaffected.
            if ((c.size & 1) != 0 && c.payload() + c.size == w.lostAt) {
                note = "insert the missing pad byte after the " + quoted(c.id) + " chunk at " + num(c.offset) +
                       " (at " + num(w.lostAt) + ") and add 1 to the RIFF size";
                fix = {{w.lostAt, 0, std::string(1, '\0')}, writeLe32(w.start + 4, w.riffSize + 1)};
            } else if (c.offset == w.lostAt && c.truncated && took && tookAt > c.payload()) {
                // With the payload at 44 and the wanted chunk taken at 100, the size becomes 56,
                // which makes the walk arrive at 100.
                const uint64_t size = tookAt - c.payload();
                note = "re-write the " + quoted(c.id) + " chunk's size as " + num(size) + ", where the " +
                       quoted(id) + " chunk begins";
                fix = {writeLe32(c.offset + 4, static_cast<uint32_t>(size))};
            }
        }
        if (note.empty()) {
            note = "re-write the file so that every chunk's size matches what it holds";
        }
    }
    detail += "the plug-in ";
    if (took && p.result == WAV_OK) {
        detail += "takes " + quoted(id) + " at " + num(tookAt) + " " + where(w, tookAt) + " and " + handsOut(p);
    } else {
        detail += outcome(p);
    }
    // A warning needs the plug-in to have accepted the file and taken the chunk at or past the
    // break, with the caller's fits set; anything else is an error.
    const bool likely = p.result == WAV_OK && w.lost && took && tookAt >= w.lostAt && fits;
    // Points at the chunk the plug-in took, else at the break, else just past the 12 bytes of
    // RIFF, size and WAVE, where the first chunk belongs.
    add(out, likely ? Severity::Warning : Severity::Error, code,
        took && p.result == WAV_OK ? tookAt : w.lost ? w.lostAt : w.start + 12, message, detail, note, fix);
}

}  // namespace rules
}  // namespace wavprobe
