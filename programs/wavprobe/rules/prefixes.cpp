// What comes before the RIFF/WAVE header: an ID3v2 tag, junk, a "RIFF" the
// plug-in takes elsewhere than the header, a stale header before the
// complete one.
#include "rule.h"

namespace wavprobe {
namespace rules {
namespace {

// Says only that the header does not sit at offset 0. The finding is a note whether or not the
// prefix misleads the plug-in, because riffElsewhere and staleHeader judge the effect. One file
// can therefore draw this note and one of their findings as well.
void prefixBeforeRiff(const Facts &f, std::vector<Finding> &out) {
    const Walk &w = f.w;
    if (!f.riffWave || w.start == 0) {
        return;
    }
    // The order of the cases matters. An overrunning tag claims more than w.start bytes, so the
    // bytes before the header are called part of a tag. A tag is named whole only when its size
    // ends exactly at the header: size 2048 with the header at 2048. A shorter tag with junk
    // behind it falls to the plain byte count.
    const std::string prefix = w.id3Overrun                      ? bytes(w.start) + " of an ID3v2 tag"
                               : w.id3 && w.start == w.id3Size ? "an ID3v2 tag of " + bytes(w.start)
                                                               : bytes(w.start);
    // p.riffAt is looked at only when p.riff is set. A "RIFF" taken at w.start itself is the
    // header, so only a smaller offset counts as inside the prefix.
    add(out, Severity::Note, "prefix-before-riff", 0, prefix + " before the RIFF header at " + num(w.start),
        f.p.riff && f.p.riffAt < w.start
            ? "the plug-in takes " + quoted("RIFF") + " at " + num(f.p.riffAt) + " inside them"
            : "the plug-in skips them");
}

// The initialiser stops at the check function, so fixKind stays None and fix stays null. That
// agrees with the check, which passes no edits to add.
const Rule kPrefixBeforeRiffRule = {"prefix-before-riff",
    "note: a finding of its own says when it changes what the plug-in reads",
    "bytes before the RIFF header",
    "An ID3v2 tag, or other bytes, stand before \"RIFF\". The plug-in's scan skips them, unless a \"RIFF\" "
    "among them is taken first (then riff-elsewhere says what that changes).",
    "song.wav:0: note: prefix-before-riff: an ID3v2 tag of 2048 bytes before the RIFF header at 2048",
    "nothing, for the plug-in; strip them for readers that expect \"RIFF\" at the start", prefixBeforeRiff};

// The finding points at offset 6, where the four size bytes of an ID3v2 header start, after "ID3",
// two version bytes and the flags. The edit overwrites those same four bytes.
void id3SizeOverrun(const Facts &f, std::vector<Finding> &out) {
    const Walk &w = f.w;
    if (!f.riffWave || !w.id3Overrun) {
        return;
    }
    // The size field counts what follows the 10-byte header (and footer),
    // seven bits a byte.
    const uint64_t tagSize = w.start - 10 - (f.id3Footer ? 10 : 0);
    // The highest seven bits go first and the top bit of each byte stays clear. A tag size of 300
    // gives 300 >> 7 = 2 and 300 & 0x7F = 44, so the bytes are 00 00 02 2C.
    std::string syncsafe(4, '\0');
    for (int i = 0; i < 4; ++i) {
        syncsafe[i] = static_cast<char>((tagSize >> (7 * (3 - i))) & 0x7F);
    }
    // Four bytes of seven bits hold at most 2^28 - 1. For a larger size the finding still carries
    // its advice, but with an empty edit list.
    add(out, Severity::Warning, "id3-size-overrun", 6,
        "the ID3v2 tag claims " + bytes(w.id3Size) + ", past the RIFF header at " + num(w.start),
        "the plug-in's scan finds the header; a reader that skips the tag does not",
        "re-write the tag's size as " + num(tagSize) + ", to end it at the RIFF header, or strip it",
        tagSize < (1u << 28) ? std::vector<Edit>{{6, 4, syncsafe}} : std::vector<Edit>{});
}

// In the example the header is at 20 and the tag has no footer, so the size is re-written as 20 -
// 10 = 10. The edit replaces four bytes with four, so no later offset moves.
const Rule kId3SizeOverrunRule = {"id3-size-overrun",
    "warning: the plug-in finds the header", "an ID3v2 tag claims bytes past the RIFF header",
    "The ID3v2 tag's size runs past the RIFF/WAVE header behind it. The plug-in's scan finds the header anyway; "
    "a reader that skips the tag by its size lands inside the audio.",
    "song.wav:6: warning: id3-size-overrun: the ID3v2 tag claims 110 bytes, past the RIFF header at 20",
    "strip the tag, or re-write it with its true size", id3SizeOverrun, FixKind::Safe,
    "re-writes the tag's size to end it at the RIFF header"};

// Compares where the plug-in took "RIFF" with where the walk found the header, then picks one of
// four remedies: move the tag, strip the prefix, write the form type, or advice without edits.
void riffElsewhere(const Facts &f, std::vector<Finding> &out) {
    const PluginReading &p = f.p;
    const Walk &w = f.w;
    // A refused file, another container and a stale header are left out here; the last has its own
    // rule below, so one cause does not give two errors. Equal offsets count as agreement only
    // when the walk recognised a container, as w.start proves nothing otherwise.
    if (p.result != WAV_OK || f.otherContainer || f.staleHeader ||
        (w.container != Container::Unknown && w.start == p.riffAt)) {
        return;
    }
    std::string message = "the plug-in takes " + quoted("RIFF") + " at " + num(p.riffAt);
    std::string note;
    std::vector<Edit> fix;
    bool unsafe = false;
    if (f.riffWave) {
        message += ", the RIFF/WAVE header is at " + num(w.start);
        // An ID3v2 tag is kept, as the id3 chunk readers look for after the
        // audio; other bytes are only dropped.
        const std::string prefix = fileBytes(f, 0, w.start);
        // Stays empty unless the tag can be moved. That needs a data chunk whose end is known, so
        // a truncated chunk or a placeholder size rules it out. chunkAfter can also return
        // nothing, when the chunk does not end inside the file.
        std::vector<Edit> tag;
        if (prefix.compare(0, 3, "ID3") == 0 && f.dc != nullptr && !f.dc->truncated && f.dc->size != 0xFFFFFFFF &&
            !w.placeholder) {
            tag = chunkAfter(f, "id3 ", prefix, *f.dc);
        }
        if (!tag.empty()) {
            note = "move the ID3v2 tag of " + bytes(w.start) + " before the RIFF/WAVE header at " + num(w.start) +
                   " into an id3 chunk after the data chunk";
            // Added in 64 bits, so that a sum past the 32-bit size field shows up in the
            // comparison below instead of wrapping.
            const uint64_t grown = uint64_t(w.riffSize) + tag[0].insert.size();
            fix = tag;
            fix.push_back({0, w.start, {}});
            if (grown <= 0xFFFFFFFF) {
                fix.push_back(writeLe32(4, static_cast<uint32_t>(grown)));
            }
        } else {
            // Reached for junk, and also for an ID3v2 tag that could not be moved. The prefix is
            // lost either way, so the fix is marked unsafe.
            note = "strip the " + bytes(w.start) + " before the RIFF/WAVE header at " + num(w.start) +
                   ", or hand the plug-in the stream from there";
            fix = {{0, w.start, {}}};
            unsafe = true;
        }
    } else if (p.formType != "WAVE") {
        // The form type follows "RIFF" and its four size bytes, hence riffAt + 8. Four bytes
        // replace four, so nothing shifts and the fix stays safe.
        message += ", whose form type is " + quoted(p.formType);
        note = "write the form type " + quoted("WAVE") + " at " + num(p.riffAt + 8);
        fix = {{p.riffAt + 8, 4, "WAVE"}};
    } else {
        // The form type reads "WAVE" and yet the walk accepted no header, so there is no single
        // place to mend and fix stays empty.
        message += "; there is no RIFF/WAVE header";
        note = "re-write the file with a RIFF/WAVE header at its start";
    }
    // The offset is where the plug-in took "RIFF", not where the real header is. Severity hangs on
    // the outcome: a misplaced "RIFF" that still leads to the right audio, coding and timing is
    // only a warning.
    add(out, f.readsRight ? Severity::Warning : Severity::Error, "riff-elsewhere", p.riffAt, message,
        "it takes " + quoted("WAVE") + " at " + num(p.waveAt) + " and " + handsOut(p), note, fix, unsafe);
}

// In the example the tag's 10-byte header ends at 10, so its text begins with "RIFF" there, and
// ten bytes of content put the real header at 20.
const Rule kRiffElsewhereRule = {"riff-elsewhere",
    "error when the plug-in's audio, coding or timing differs from the file's; a warning when it reads the same",
    "the plug-in takes its \"RIFF\" elsewhere than the RIFF/WAVE header",
    "The plug-in takes the first \"RIFF\" in the file and the first \"WAVE\" after it, wherever they are: in an "
    "ID3v2 tag's text, in junk before the header, or in a header whose form type is not \"WAVE\" (\"wave\"), "
    "with \"WAVE\" then found in a LIST text. What it reads next may or may not be the file's fmt and data.",
    "tagged.wav:10: warning: riff-elsewhere: the plug-in takes \"RIFF\" at 10, the RIFF/WAVE header is at 20",
    "strip the bytes before the RIFF/WAVE header (an ID3v2 tag kept as an id3 chunk after the audio), or write "
    "the form type \"WAVE\"", riffElsewhere, FixKind::SafeOrUnsafe,
    "safe: moves an ID3v2 tag before the header into an id3 chunk after the data chunk, or writes the form type "
    "\"WAVE\"; unsafe: strips other bytes before the header"};

// Relies on the facts already gathered: staleHeader says that a complete form follows, and
// completeAt says where it starts.
void staleHeader(const Facts &f, std::vector<Finding> &out) {
    if (!f.staleHeader) {
        return;
    }
    const PluginReading &p = f.p;
    // Uses outcome and not handsOut, since nothing above rules out a reading that the plug-in
    // refused. The edit removes everything from offset 0 to completeAt, including bytes that stand
    // before the stale header, and is marked unsafe because it drops them.
    add(out, Severity::Error, "stale-header", f.w.start,
        "a stale header before the complete RIFF/WAVE form at " + num(f.completeAt),
        "the plug-in reads the header at " + num(f.w.start) + " and " + outcome(p),
        "strip the " + bytes(f.completeAt) + " before the RIFF/WAVE form at " + num(f.completeAt),
        {{0, f.completeAt, {}}}, true);
}

// The example's 44 is a whole minimal header: 12 bytes of RIFF/WAVE, 24 of a fmt chunk with 16
// bytes of fields, and 8 of a data chunk header.
const Rule kStaleHeaderRule = {"stale-header", "error: the plug-in reads the stale header",
    "a stale header before a complete RIFF/WAVE form",
    "A writer that restarted left the start of a header (\"RIFF\", \"WAVE\", fmt, a data chunk header) before "
    "the complete RIFF/WAVE form it wrote next. The plug-in reads the stale header and hands out what follows "
    "it, the complete form's header among it, as audio.",
    "take2.wav:0: error: stale-header: a stale header before the complete RIFF/WAVE form at 44",
    "strip the bytes before the complete RIFF/WAVE form", staleHeader, FixKind::Unsafe,
    "strips the stale header"};

}  // namespace

// The family, in the order --list-codes gives it.
const Rule kPrefixRules[] = {kPrefixBeforeRiffRule, kId3SizeOverrunRule, kRiffElsewhereRule, kStaleHeaderRule};
// rule.h declares the table without a bound, so other files need this count to walk it. It follows
// the table by itself when a rule is added.
const size_t kPrefixRuleCount = sizeof kPrefixRules / sizeof kPrefixRules[0];

}  // namespace rules
}  // namespace wavprobe
