// The container: whether the file is RIFF/WAVE at all, its RIFF size, what
// trails the form, a header cut off, and identifiers the plug-in takes from
// inside other chunks.
#include "rule.h"

namespace wavprobe {
namespace rules {
namespace {

// Raised while reading the file, not by a rule of its own.
const Rule kUnreadableRule = {kUnreadable, "error, always: --select and --ignore do not leave it out",
    "the file cannot be opened or read",
    "The file could not be opened (a mistyped path, a dangling link, no permission), a directory could not be "
    "listed, standard input held more than --max-stdin, or a read failed part way. wavprobe cannot say how the "
    "plug-in reads a file it cannot read, so a gate fails on it whatever codes it selects.",
    "assets/tnoe.wav:0: error: unreadable: cannot open: No such file or directory",
    "check the path and the file's permissions", nullptr};

// Raised while writing a repaired file.
const Rule kUnwritableRule = {kUnwritable, "error, always: --select and --ignore do not leave it out",
    "wavprobe --fix cannot write the repaired file",
    "The repaired copy could not be written whole: no room on the disk, a file-size limit, no permission in its "
    "directory, or two files given whose copies would have the same name. The copy is written to a temporary "
    "file first and renamed into place only once it is whole, so the file as it was stays, with its findings.",
    "prompts/hello.wav:0: error: unwritable: cannot write the repaired file: cannot write: No space left on device",
    "make room, or write the copies elsewhere with -o", nullptr};

// Needs both readings to fail. If the plug-in does accept a file in which the walk recognises no
// container, this rule stays silent.
void notWav(const Facts &f, std::vector<Finding> &out) {
    if (f.w.container == Container::Unknown && f.p.result != WAV_OK) {
        add(out, Severity::Error, "not-wav", 0, "no RIFF/WAVE, RIFX, RF64, Wave64 or AIFF header",
            "the plug-in refuses it too (" + std::string(wavplugin::resultName(f.p.result)) + ")");
    }
}

// The initialisers of a rule go by position: code, severity in prose, summary, explanation,
// example, remedy and the function that raises it, then optionally the kind of repair and its
// words. The code here is written out again in the function's call to add, so the two have to be
// kept the same.
const Rule kNotWavRule = {"not-wav", "error: the plug-in refuses the file", "no WAV container at all",
    "Neither wavprobe's chunk walk nor the plug-in's scan finds a RIFF/WAVE header, and no RIFX, RF64, Wave64 or "
    "AIFF header either: the file is not audio the plug-in can read (a text, an MP3 stream, an empty file).",
    "notes.txt:0: error: not-wav: no RIFF/WAVE, RIFX, RF64, Wave64 or AIFF header",
    "hand the plug-in WAV files only", notWav};

// Shared by the four rules for containers the plug-in does not support. Each calls it without a
// test of its own, and since a file has one container value, at most one of them adds a finding.
// The message depends on whether the plug-in refused the file or came upon a RIFF/WAVE header
// somewhere inside; in the second case the detail says where.
void otherContainer(const Facts &f, Container c, const char *code, const char *name, std::vector<Finding> &out) {
    if (f.w.container != c) {
        return;
    }
    const PluginReading &p = f.p;
    add(out, Severity::Error, code, f.w.start,
        std::string(name) + (p.result == WAV_OK ? ": the plug-in reads a RIFF/WAVE inside it"
                                                : ": the plug-in refuses it"),
        p.result == WAV_OK ? "it takes the " + quoted("RIFF") + " at " + num(p.riffAt) + " and " + handsOut(p)
                           : "it reads only little-endian RIFF/WAVE (" + std::string(wavplugin::resultName(p.result)) + ")",
        "re-write it as little-endian RIFF/WAVE (under 4 GiB), or hand it to a demuxer that reads " +
            std::string(containerName(c)));
}

void rf64(const Facts &f, std::vector<Finding> &out) {
    otherContainer(f, Container::Rf64, "container-rf64", "RF64/BW64 container (64-bit sizes)", out);
    // Sizes that fit 32 bits: the same chunks as RIFF/WAVE, ds64 left as JUNK.
    const uint64_t form = f.fileSize - f.w.start - 8;
    // The container is tested first, and that is what makes out.back() below the finding just
    // added and not another rule's. The other tests require that the 64-bit sizes were found, that
    // both the form and the audio fit a 32-bit field, and that the audio ends within the file. A
    // file that fails one of them keeps the general advice and gets no edits.
    if (f.w.container != Container::Rf64 || !f.rf64Sizes || form > 0xFFFFFFFF || f.rf64DataSize > 0xFFFFFFFF ||
        f.rf64DataAt + 8 + f.rf64DataSize > f.fileSize) {
        return;
    }
    Finding &finding = out.back();
    finding.note = "re-write it as RIFF/WAVE: its sizes fit 32 bits (the ds64 chunk at " + num(f.ds64At) +
                   " becomes JUNK)";
    // Each edit replaces four bytes with four, so nothing shifts and the offsets hold whatever the
    // order. For a file of 1000 bytes with the form at 0, the RIFF size becomes 992. The ds64
    // chunk keeps its own size field, so a reader that walks the chunks steps over it as JUNK.
    finding.fix = {{f.w.start, 4, "RIFF"}, writeLe32(f.w.start + 4, static_cast<uint32_t>(form)),
                   {f.ds64At, 4, "JUNK"}, writeLe32(f.rf64DataAt + 4, static_cast<uint32_t>(f.rf64DataSize))};
}

// Declared Safe for --list-codes, though a particular file gets edits only when its sizes pass the
// tests in rf64.
const Rule kRf64Rule = {"container-rf64", "error: the plug-in refuses the file or reads a RIFF/WAVE inside it",
    "an RF64/BW64 file", "RF64 and BW64 are RIFF/WAVE with 64-bit sizes, for audio of 4 GiB or more. The plug-in "
    "reads only RIFF/WAVE: it refuses the file, or takes a RIFF/WAVE header it finds inside (in a JUNK chunk, in "
    "the audio) and hands out what follows that one.",
    "big.wav:0: error: container-rf64: RF64/BW64 container (64-bit sizes): the plug-in refuses it",
    "re-write it as little-endian RIFF/WAVE (under 4 GiB), or hand it to a demuxer that reads RF64", rf64,
    FixKind::Safe, "when its sizes fit 32 bits, re-writes it as RIFF/WAVE: \"RIFF\" and the RIFF size, the data "
    "size from ds64, and the ds64 chunk as JUNK"};
void w64(const Facts &f, std::vector<Finding> &out) {
    otherContainer(f, Container::Wave64, "container-w64", "Sony Wave64 container", out);
}

const Rule kW64Rule = {"container-w64",
    "error: the plug-in refuses the file or reads a RIFF/WAVE inside it", "a Sony Wave64 file",
    "Wave64 uses GUIDs and 64-bit sizes in place of RIFF's chunk identifiers. The plug-in refuses it, or takes a "
    "RIFF/WAVE header it finds inside.",
    "take.w64:0: error: container-w64: Sony Wave64 container: the plug-in refuses it",
    "re-write it as little-endian RIFF/WAVE (under 4 GiB), or hand it to a demuxer that reads Wave64", w64};
void rifx(const Facts &f, std::vector<Finding> &out) {
    otherContainer(f, Container::Rifx, "container-rifx", "big-endian RIFX container", out);
}

const Rule kRifxRule = {"container-rifx", "error: the plug-in refuses the file or reads a RIFF/WAVE inside it",
    "a big-endian RIFX file", "RIFX is RIFF with big-endian sizes and samples. The plug-in reads only "
    "little-endian RIFF/WAVE.",
    "be.wav:0: error: container-rifx: big-endian RIFX container: the plug-in refuses it",
    "re-write it as little-endian RIFF/WAVE (under 4 GiB), or hand it to a demuxer that reads RIFX", rifx};
void aiff(const Facts &f, std::vector<Finding> &out) {
    otherContainer(f, Container::Aiff, "container-aiff", "AIFF/AIFC container", out);
}

const Rule kAiffRule = {"container-aiff",
    "error: the plug-in refuses the file or reads a RIFF/WAVE inside it", "an AIFF/AIFC file",
    "AIFF and AIFC are Apple's big-endian audio containers. The plug-in reads only little-endian RIFF/WAVE.",
    "loop.aif:0: error: container-aiff: AIFF/AIFC container: the plug-in refuses it",
    "re-write it as little-endian RIFF/WAVE (under 4 GiB), or hand it to a demuxer that reads AIFF", aiff};

// Compares the end that the RIFF size implies with the length of the file, both counted from where
// the form starts, which need not be offset 0.
void riffSizeMismatch(const Facts &f, std::vector<Finding> &out) {
    const Walk &w = f.w;
    if (!f.riffWave || f.trailing || f.headerCut || w.placeholder || (f.dc != nullptr && f.dc->truncated)) {
        return;  // what trails the form, a cut or a streaming writer: their own findings
    }
    // Widened before the addition, since a size near 0xFFFFFFFF plus 8 would wrap in 32 bits and
    // seem to end near the start of the file.
    const uint64_t riffEnd = w.start + 8 + uint64_t(w.riffSize);
    // The test keeps the unsigned subtraction from wrapping when the file ends within the 8 bytes
    // of the RIFF header.
    const uint64_t holds = f.fileSize >= w.start + 8 ? f.fileSize - w.start - 8 : 0;
    // An odd size that reaches exactly one byte past the end is let pass: 101 in a file of 108
    // bytes ends at 109. A length over 32 bits is left out because the field could not hold the
    // corrected number. In the rule's example the file is 132400 bytes long, so 132392 follow the
    // header, and the 9999 found there is reported.
    if (riffEnd == f.fileSize || (riffEnd == f.fileSize + 1 && (w.riffSize & 1) != 0) || holds > 0xFFFFFFFF) {
        return;
    }
    add(out, Severity::Warning, "riff-size-mismatch", w.start + 4,
        "the RIFF size says " + bytes(w.riffSize) + ", the file holds " + num(holds) + " after the RIFF header",
        "the plug-in does not use it; other readers may stop where it says",
        "re-write the RIFF size as " + num(holds), {writeLe32(w.start + 4, static_cast<uint32_t>(holds))});
}

const Rule kRiffSizeMismatchRule = {"riff-size-mismatch", "warning: the plug-in does not use the RIFF size",
    "the RIFF size does not match the file's length",
    "The size after \"RIFF\" should count every byte of the form after it. The plug-in does not read it, but a "
    "reader that trusts it stops early or looks past the end. A streaming writer's placeholder, a file cut short "
    "and a file of 4 GiB or more get their own findings instead.",
    "tone.wav:4: warning: riff-size-mismatch: the RIFF size says 9999 bytes, the file holds 132392 after the "
    "RIFF header",
    "re-write the RIFF size as the number of bytes after it", riffSizeMismatch, FixKind::Safe,
    "re-writes the RIFF size"};

// The single edit replaces the n bytes from the form's end with nothing. With the form ending at
// 132400 in a file of 132528 bytes, n is 128. The closing `true` marks the edit as unsafe, since
// it drops bytes, which agrees with the kind given in the rule below.
void trailingBytes(const Facts &f, std::vector<Finding> &out) {
    if (!f.trailing) {
        return;
    }
    const uint64_t n = f.fileSize - f.formEnd;
    add(out, Severity::Note, "trailing-bytes", f.formEnd,
        bytes(n) + " after the end of the RIFF form at " + num(f.formEnd),
        "the RIFF size ends the form there (an ID3v1 tag or a tool's trailer follows it); the plug-in does not read "
        "them",
        "leave them, or strip them for readers that take the file's length for the form's",
        {{f.formEnd, n, {}}}, true);
}

const Rule kTrailingBytesRule = {"trailing-bytes",
    "note: the plug-in does not read them", "bytes after the end of the RIFF form",
    "The RIFF size ends the form at a chunk boundary and bytes follow it: often an ID3v1 tag (128 bytes from "
    "\"TAG\") or a tool's trailer. They are outside the form; the plug-in does not read them and the chunk list "
    "ends where the form does.",
    "song.wav:132400: note: trailing-bytes: 128 bytes after the end of the RIFF form at 132400",
    "leave them, or strip them for readers that take the file's length for the form's", trailingBytes,
    FixKind::Unsafe, "strips them"};

void padByteMissing(const Facts &f, std::vector<Finding> &out) {
    const Walk &w = f.w;
    // Where it hides the fmt or the data chunk, fmt-missing or data-missing
    // speaks for it.
    if (!f.riffWave || !w.lost || w.fmt < 0 || w.data < 0 || f.staleHeader) {
        return;
    }
    for (const WalkChunk &c : w.chunks) {
        // Looks for the chunk to blame: its size is odd and its payload ends exactly where the
        // walk lost its way. In the rule's example, a LIST chunk at 2044 has its payload at 2052,
        // and 5 bytes on is 2057. When lostAt is the end of the file, no header follows that could
        // be misread, so nothing is raised.
        if ((c.size & 1) == 0 || c.payload() + c.size != w.lostAt || w.lostAt >= f.fileSize) {
            continue;
        }
        const uint64_t grown = uint64_t(w.riffSize) + 1;
        // An edit of length 0 inserts: one zero byte goes in and everything from lostAt on moves
        // up by one. The RIFF size lies before that point, so the second edit still finds it at
        // its old offset.
        std::vector<Edit> fix = {{w.lostAt, 0, std::string(1, '\0')}};
        // The RIFF size grows only if it ends the form exactly at the end of the file now and the
        // sum still fits its field. A size that was wrong already is left as it is, since adding 1
        // would not make it right.
        if (grown <= 0xFFFFFFFF && w.start + 8 + uint64_t(w.riffSize) == f.fileSize) {
            fix.push_back(writeLe32(w.start + 4, static_cast<uint32_t>(grown)));
        }
        add(out, Severity::Warning, "pad-byte-missing", w.lostAt,
            "the " + quoted(c.id) + " chunk at " + num(c.offset) + " has the odd size " + num(c.size) +
                " and no pad byte after it",
            "the plug-in does not read past its audio; a reader that walks the chunks takes the next header a byte "
            "early, at " + num(w.lostAt) + ", and loses every chunk after it",
            "insert the missing pad byte at " + num(w.lostAt) + " and add 1 to the RIFF size", fix);
        // The walk records a single place where it got lost, so one finding is all there can be.
        return;
    }
}

const Rule kPadByteMissingRule = {"pad-byte-missing", "warning: the plug-in does not walk the chunks",
    "an odd-sized chunk after the fmt and data chunks lacks its pad byte",
    "A chunk of odd size is followed by a pad byte, which its size does not count. Without it, the next chunk's "
    "header starts a byte early, and a reader that walks the chunks by their sizes loses it and every chunk after "
    "it (tags, cue points). The plug-in searches the bytes and is not affected; where the break hides the fmt or "
    "data chunk, fmt-missing or data-missing is raised instead.",
    "odd.wav:2057: warning: pad-byte-missing: the \"LIST\" chunk at 2044 has the odd size 5 and no pad byte after "
    "it",
    "insert the pad byte and add 1 to the RIFF size", padByteMissing, FixKind::Safe,
    "inserts the pad byte and adds 1 to the RIFF size"};

void headerCut(const Facts &f, std::vector<Finding> &out) {
    if (!f.headerCut) {
        return;
    }
    // Two kinds of cut are told apart. If a chunk starts at cutAt, its header is whole and the
    // file ends in its payload; otherwise the chunk header itself is incomplete. For the rule's
    // example, a fmt chunk at 12 has its payload at 20, and a file of 30 bytes ends 10 bytes into
    // it.
    const WalkChunk *c = chunkAt(f.w, f.cutAt);
    std::string detail;
    if (c != nullptr) {
        detail = "the " + quoted(c->id) + " chunk at " + num(c->offset) + " claims " + bytes(c->size) +
                 ", the file ends " + bytes(f.fileSize - c->payload()) + " into it";
    } else {
        detail = "the file ends " + bytes(f.fileSize - f.cutAt) + " into the chunk header at " + num(f.cutAt);
    }
    // No edits are passed: the bytes that are gone cannot be worked out from those that remain.
    add(out, Severity::Error, "header-cut", f.cutAt, "the file ends inside its header, at " + num(f.fileSize),
        detail + "; the plug-in " + outcome(f.p), "the file was cut off: restore it from its source");
}

const Rule kHeaderCutRule = {"header-cut", "error: the plug-in refuses the file", "the file ends inside its header",
    "The file stops inside the fmt chunk or inside a chunk header before any data chunk: it was cut off (an "
    "interrupted copy or download). The plug-in reads its fields up to the end of the file and refuses it. "
    "Nothing in the file says what the rest held.",
    "cut.wav:12: error: header-cut: the file ends inside its header, at 30",
    "the file was cut off: restore it from its source", headerCut};

// The word at `at` made one the scan does not match: a LIST text keeps its
// sense with a capital letter; a JUNK chunk's bytes mean nothing.
std::vector<Edit> unmatch(const Walk &w, uint64_t at, const std::string &id) {
    // An empty result means that the word may not be touched, either because it lies outside every
    // chunk or because its chunk is of a kind whose bytes may matter. unmatchNote relies on this
    // to choose its words.
    const WalkChunk *in = holder(w, at);
    if (in == nullptr) {
        return {};
    }
    if (in->id == "LIST") {
        // Only the first letter changes, so "data" becomes "Data" and "fmt " becomes "Fmt ". The
        // arithmetic expects `id` to begin with a lower-case ASCII letter. Neither this edit nor
        // the one below changes the length, so the other offsets stay valid.
        return {{at, 1, std::string(1, static_cast<char>(id[0] - 'a' + 'A'))}};
    }
    if (in->id == "JUNK" || in->id == "junk" || in->id == "PAD " || in->id == "FLLR") {
        return {{at, 4, std::string(4, '\0')}};
    }
    return {};
}

// Puts into words the edit unmatch makes for the same arguments, so the two have to change
// together. The last sentence is for a word that unmatch leaves alone; `real` names the chunk that
// should have been found.
std::string unmatchNote(const Walk &w, uint64_t at, const std::string &id, const char *real) {
    const WalkChunk *in = holder(w, at);
    if (in != nullptr && in->id == "LIST") {
        return "capitalise the " + quoted(id) + " in the LIST text at " + num(at) +
               ": the plug-in takes the word wherever it meets it";
    }
    if (in != nullptr && !unmatch(w, at, id).empty()) {
        return "blank the stale " + quoted(id) + " at " + num(at) + " in the " + quoted(in->id) + " chunk";
    }
    return "re-write the file without the stray " + quoted(id) + " before the " + real;
}

// The chunk that holds the stray word, moved after the data chunk whole:
// the scan then meets the real chunk first. The fmt chunk itself cannot
// move, and a word outside every chunk has no chunk to move.
bool moveHolder(const Facts &f, uint64_t at, const std::string &id, std::string &note, std::vector<Edit> &fix) {
    const WalkChunk *in = holder(f.w, at);
    // f.dc is used without a null test, so the caller must have made sure that there is a data
    // chunk. The holder has to end before that chunk starts, or moving it would gain nothing. A
    // truncated data chunk, a size of 0xFFFFFFFF or a streaming placeholder gives no reliable end
    // of the audio, and so no place to move the holder to.
    if (in == nullptr || in == f.fc || in == f.dc || in->end() > f.dc->offset || f.dc->truncated ||
        f.dc->size == 0xFFFFFFFF || f.w.placeholder) {
        return false;
    }
    fix = moveAfter(f, *in, *f.dc);
    if (fix.empty()) {
        return false;
    }
    note = "move the " + quoted(in->id) + " chunk at " + num(in->offset) + " after the data chunk, unchanged: the " +
           quoted(id) + " at " + num(at) + " inside it is taken wherever the scan meets it";
    return true;
}

// A finding's remedy: the chunk moved where it can be, else the word edited
// (a LIST text's letter, a JUNK chunk's bytes), which --fix leaves to
// --unsafe-fixes.
void remedy(const Facts &f, uint64_t at, const std::string &id, Finding &finding) {
    // The finding comes in with the words and edits of unmatchNote and unmatch. When the chunk can
    // be moved, moveHolder puts its own in their place and the finding stays safe. Otherwise it is
    // marked unsafe, but only if it has an edit at all.
    if (!moveHolder(f, at, id, finding.note, finding.fix)) {
        finding.unsafe = !finding.fix.empty();
    }
}

// Compares where the plug-in found its two identifiers with where the chunk walk found them. The
// two tests are independent, so one file can get a finding for the format and another for the
// data. Both fc and dc have to be present, as there is otherwise nothing to compare with, and
// moveHolder depends on that check.
void scanInsideChunk(const Facts &f, std::vector<Finding> &out) {
    const PluginReading &p = f.p;
    const Walk &w = f.w;
    if (!f.riffWave || f.fc == nullptr || f.dc == nullptr || f.staleHeader) {
        return;
    }
    // readsRight decides for both findings: a stray word that leaves the plug-in's reading correct
    // is worth only a warning.
    const Severity s = f.readsRight ? Severity::Warning : Severity::Error;
    if (p.fmt && p.fmtAt != f.fc->offset && w.format.fields) {
        add(out, s, "scan-inside-chunk", p.fmtAt,
            quoted("fmt ") + " " + where(w, p.fmtAt) + " taken for the format",
            "the plug-in reads " + fieldsText(p.format) + " there" +
                (p.result == WAV_OK ? "" : " and " + outcome(p)) + "; the fmt chunk at " + num(f.fc->offset) +
                " says " + fieldsText(w.format),
            unmatchNote(w, p.fmtAt, "fmt ", "fmt chunk"), unmatch(w, p.fmtAt, "fmt "));
        // out.back() is the finding added just above, so remedy has to follow add directly, here
        // and for the data chunk below.
        remedy(f, p.fmtAt, "fmt ", out.back());
    }
    // A data chunk before fmt that the plug-in passes over for a later one
    // is data-before-fmt's; one whose identifier its fmt read took as fields
    // is fmt-short's.
    const bool dataMoved = p.result == WAV_OK && p.dataAt != f.dc->offset;
    // A chunk that starts at dataAt means the plug-in picked a real chunk from the list, if not
    // the expected one, and not a word inside another chunk.
    const bool realChunk = chunkAt(w, p.dataAt) != nullptr;
    // True when the real data chunk begins after the fmt chunk but before the place where the
    // plug-in stopped reading its format. With fmt at 12, data at 34 and a read that ended at 36,
    // the identifier was consumed as fields and the search could no longer meet it.
    const bool readAsFields =
        p.fmtAt == f.fc->offset && f.dc->offset > f.fc->offset && f.dc->offset < p.fmtReadEnd;
    if (dataMoved && !realChunk && !readAsFields) {
        // Size and duration here come from the file's own chunks, to stand beside what the plug-in
        // hands out. When no duration can be worked out from the format, the detail says so and
        // shows no number.
        const uint64_t size = walkAudioSize(*f.dc, f.fileSize);
        uint64_t us = 0;
        add(out, s, "scan-inside-chunk", p.dataAt,
            quoted("data") + " " + where(w, p.dataAt) + " taken for the data chunk",
            "the plug-in " + handsOut(p) + "; the data chunk at " + num(f.dc->offset) + " holds " + bytes(size) +
                " from " + num(f.dc->payload()) + " (" +
                (pluginDuration(w.format, size, us) ? num(us) + " us" : std::string("unknown duration")) + ")",
            unmatchNote(w, p.dataAt, "data", "data chunk"), unmatch(w, p.dataAt, "data"));
        remedy(f, p.dataAt, "data", out.back());
    }
}

// The severity begins with "error" and also mentions a warning, which is what makes --list-codes
// print "error/warning". The kind covers both outcomes of remedy: safe when the chunk is moved,
// unsafe when the word is edited.
const Rule kScanInsideChunkRule = {"scan-inside-chunk",
    "error when the plug-in's audio, coding or timing differs from the file's; a warning when it reads the same",
    "the plug-in took a \"fmt \" or \"data\" from inside another chunk",
    "The plug-in does not walk the chunk list: it searches the bytes for \"fmt \" and then \"data\". A LIST text "
    "that holds the word \"data\" (a title, a comment), or a stale fmt inside JUNK, comes first and is taken for "
    "the chunk: the plug-in reads the 4 bytes after the word as a size and hands out what follows, or decodes "
    "another format. The detail gives both readings.",
    "talk.wav:60: error: scan-inside-chunk: \"data\" inside the \"LIST\" chunk at 36 taken for the data chunk",
    "move the chunk that holds the stray word after the data chunk, unchanged; where it cannot move, make the "
    "word one the scan does not match: capitalise it in a LIST text, blank it in a JUNK chunk",
    scanInsideChunk, FixKind::SafeOrUnsafe,
    "safe: moves the chunk that holds the word (cue points, LIST, bext, a JUNK with a stale fmt) after the data "
    "chunk, its bytes unchanged; unsafe, where it cannot move: capitalises the word in a LIST text or blanks it in "
    "a JUNK chunk"};

}  // namespace

// The family, in the order --list-codes gives it.
const Rule kContainerRules[] = {kUnreadableRule, kUnwritableRule, kNotWavRule, kRf64Rule, kW64Rule, kRifxRule, kAiffRule,
    kHeaderCutRule, kRiffSizeMismatchRule, kTrailingBytesRule, kPadByteMissingRule, kScanInsideChunkRule};
// Computed from the array, so a new rule has only to be added to the list above.
const size_t kContainerRuleCount = sizeof kContainerRules / sizeof kContainerRules[0];

}  // namespace rules
}  // namespace wavprobe
