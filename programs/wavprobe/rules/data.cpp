// The data chunk: missing, before fmt, a streaming writer's placeholder
// size, cut short.
#include "rule.h"

namespace wavprobe {
namespace rules {
namespace {

// Reports when the walk by sizes found no data chunk. The finding is built by missingChunk from
// the plug-in's own reading: whether it met a "data", at what offset, and whether that one fits
// the file. With fmt missing as well but the list unbroken, both this rule and fmtMissing report,
// since each chunk is then absent in its own right.
void dataMissing(const Facts &f, std::vector<Finding> &out) {
    // With no fmt chunk either where the chunk list breaks, fmt-missing
    // speaks for both.
    if (!f.riffWave || f.w.data >= 0 || f.headerCut || f.staleHeader || (f.fc == nullptr && f.w.lost)) {
        return;
    }
    // The id is repeated in the rule entry below, as separate text, so a rename has to change
    // both.
    missingChunk(f, "data-missing", "data", f.p.data, f.p.dataAt, f.p.dataFits, out);
}

const Rule kDataMissingRule = {"data-missing",
    "error; a warning when the chunk list breaks and the plug-in's \"data\", past the break, starts a chunk "
    "that fits the file",
    "the chunk list has no data chunk",
    "Walked by their sizes, the chunks hold no data chunk: it is missing, or the list breaks before it (an odd "
    "chunk without its pad byte, a size past the end of the file). The plug-in searches for \"data\" anyway; "
    "the detail says where it took one and what it then hands out.",
    "odd.wav:48: warning: data-missing: no data chunk in the chunk list, which breaks at 49",
    "mend the chunk the list breaks at: its pad byte, or its size", dataMissing, FixKind::Safe,
    "adds an odd-sized chunk's missing pad byte, or re-writes a size past the end of the file to where the next "
    "chunk begins"};

// Compares places in the chunk list: w.data and w.fmt are indexes into w.chunks, so a smaller
// index means earlier in the file. A negative w.data means no data chunk was walked and has to be
// turned away before it is used as an index.
void dataBeforeFmt(const Facts &f, std::vector<Finding> &out) {
    const Walk &w = f.w;
    if (!f.riffWave || f.fc == nullptr || w.data < 0 || w.data > w.fmt || f.staleHeader) {
        return;
    }
    const PluginReading &p = f.p;
    const WalkChunk &first = w.chunks[w.data];
    // Three outcomes follow: the plug-in refuses the file, takes a "data" that starts a walked
    // chunk, or takes one that stands inside some other chunk. The result is tested first, because
    // dataAt is only worth describing when the plug-in accepted the file.
    std::string detail = "the plug-in looks for data only after fmt, and ";
    if (p.result != WAV_OK) {
        detail += outcome(p);
    } else if (chunkAt(w, p.dataAt) != nullptr) {
        detail += "takes the data chunk at " + num(p.dataAt) + ": it " + handsOut(p);
    } else {
        // scan-inside-chunk names where that "data" stands.
        detail += "passes over it";
    }
    // The fmt chunk moved to where the data chunk stands: taken out behind,
    // put in before.
    std::vector<Edit> fix;
    // Without the chunk's bytes at hand the finding still goes out, only with no edits. The same
    // number of bytes is removed and inserted, so the file's length and the RIFF size stay as they
    // are: a 24-byte fmt chunk at 84 leaves 84 to 107 and goes in at 12. The removal, at the
    // higher offset, is listed first, so it cannot shift the place of the insertion.
    if (!f.fmtChunkBytes.empty()) {
        fix = {{f.fc->offset, f.fmtChunkBytes.size(), {}}, {first.offset, 0, f.fmtChunkBytes}};
    }
    add(out, Severity::Error, "data-before-fmt", first.offset,
        "the data chunk at " + num(first.offset) + " comes before the fmt chunk at " + num(f.fc->offset), detail,
        "move the fmt chunk at " + num(f.fc->offset) + " before the data chunk at " + num(first.offset), fix);
}

const Rule kDataBeforeFmtRule = {"data-before-fmt",
    "error: the plug-in refuses the file or hands out another data chunk",
    "a data chunk comes before the fmt chunk",
    "The plug-in looks for \"data\" only after it has read the fmt chunk: a data chunk before it is passed "
    "over. The file is refused, unless a later \"data\" follows the fmt chunk, which is then read instead.",
    "late-fmt.wav:12: error: data-before-fmt: the data chunk at 12 comes before the fmt chunk at 84",
    "move the fmt chunk before the data chunk", dataBeforeFmt, FixKind::Safe,
    "moves the fmt chunk, unchanged, before the data chunk"};

// Handles two declared sizes, 0xFFFFFFFF and 0; any other size passes without a finding here. A
// size of 0 counts only when the walk flagged it as a placeholder and bytes follow, which keeps a
// valid empty data chunk quiet.
void dataSizePlaceholder(const Facts &f, std::vector<Finding> &out) {
    if (!f.riffWave || f.dc == nullptr || f.staleHeader) {
        return;
    }
    const WalkChunk &dc = *f.dc;
    const PluginReading &p = f.p;
    // Both lengths are unsigned, so a payload that starts at or past the end is clamped to 0
    // instead of wrapping to a huge number. "after" runs to the end of the file, "audio" only to
    // where the audio ends; they differ when chunks follow it.
    const uint64_t after = f.fileSize > dc.payload() ? f.fileSize - dc.payload() : 0;
    const uint64_t audio = f.audioEnd > dc.payload() ? f.audioEnd - dc.payload() : 0;
    const bool chunksAfter = f.audioEnd < f.fileSize;
    // Both sizes of the mended file, in whole frames.
    uint64_t cut = 0, form = 0;
    // Has to run before the note is put together, since it fills cut and form, which the note
    // prints.
    const std::vector<Edit> sized = dataSizeEdits(f, dc, audio, cut, form);
    // The stated size leaves out the cut tail: 302 bytes of audio in 4-byte frames would mean a
    // cut of 2 and a data size of 300.
    const std::string sizesNote = "re-write the data size as " + num(audio - cut) +
                                  (chunksAfter ? " (the audio ends where the chunk at " + num(f.audioEnd) + " begins)"
                                               : "") +
                                  (cut != 0 ? ", cutting the last " + bytes(cut) + ", less than a frame," : "") +
                                  " and the RIFF size as " + num(form);
    // Must stay ahead of the plain 0xFFFFFFFF branch, which matches the same size and would offer
    // edits. Here more than 4294967295 bytes follow the header, a length no 32-bit field can
    // state, so the finding carries advice and no edits.
    if (dc.size == 0xFFFFFFFF && after > 0xFFFFFFFF) {
        add(out, Severity::Error, "data-size-placeholder", dc.offset + 4,
            "data size 0xFFFFFFFF over " + bytes(after) + ", more than a RIFF size can hold",
            "a streaming writer's placeholder; the plug-in " + handsOut(p),
            "RIFF sizes are 32-bit: keep the audio as RF64 (which the plug-in does not read), or split it into "
            "RIFF/WAVE files of under 4 GiB");
    } else if (dc.size == 0xFFFFFFFF) {
        // The plug-in hands out to the end of the file: right unless a chunk
        // follows the audio.
        add(out, chunksAfter ? Severity::Error : Severity::Warning, "data-size-placeholder", dc.offset + 4,
            "data size 0xFFFFFFFF, a streaming writer's placeholder",
            "the plug-in " + handsOut(p) + ", to the end of the file" +
                (chunksAfter ? ", the chunk at " + num(f.audioEnd) + " among it" : ""),
            sizesNote, sized, cut != 0);
    } else if (dc.size == 0 && f.w.placeholder && after > 0) {
        // The file holds audio the plug-in never hands out.
        add(out, Severity::Error, "data-size-placeholder", dc.offset + 4,
            "data size 0 with " + bytes(audio) + " of audio after it, a streaming writer's placeholder",
            "the plug-in hands out no audio at all", sizesNote, sized, cut != 0);
    }
}

// The fix is listed as safe or unsafe because each finding decides it: the flag passed to add is
// cut != 0, so whole frames make it safe and a partial last frame makes it unsafe.
const Rule kDataSizePlaceholderRule = {"data-size-placeholder",
    "error when the plug-in hands out other bytes than the audio (none for a size of 0, a chunk after the "
    "audio, audio past 4 GiB); a warning when it hands out the audio to the end of the file",
    "a streaming writer's data size: 0 or 0xFFFFFFFF",
    "A writer that could not seek back leaves the data size at 0 or 0xFFFFFFFF. The plug-in takes 0 as no "
    "audio at all, and 0xFFFFFFFF as the audio up to the end of the file, a chunk after the audio (LIST, id3) "
    "included. No 32-bit size can bound audio of 4 GiB or more. An empty data chunk followed by whole chunks "
    "is a valid empty file, not a placeholder.",
    "rec.wav:40: error: data-size-placeholder: data size 0 with 300 bytes of audio after it, a streaming "
    "writer's placeholder",
    "re-write the data size as the audio's length, and the RIFF size as the file's", dataSizePlaceholder,
    FixKind::SafeOrUnsafe,
    "safe: re-writes the data size as the audio's length and the RIFF size to match; unsafe when the audio ends "
    "in part of a frame, which it cuts"};

// Leaves 0xFFFFFFFF to dataSizePlaceholder, since such a size also runs past the end of nearly any
// file and would otherwise be reported twice.
void dataTruncated(const Facts &f, std::vector<Finding> &out) {
    if (!f.riffWave || f.dc == nullptr || !f.dc->truncated || f.dc->size == 0xFFFFFFFF || f.staleHeader) {
        return;
    }
    const WalkChunk &dc = *f.dc;
    // A truncated chunk claims everything up to the end of the file, so what is left of the file
    // is the audio, and this length, not audioEnd, goes to dataSizeEdits.
    const uint64_t after = f.fileSize > dc.payload() ? f.fileSize - dc.payload() : 0;
    uint64_t cut = 0, form = 0;
    const std::vector<Edit> sized = dataSizeEdits(f, dc, after, cut, form);
    // The subtraction of the missing bytes relies on the truncated flag: the claimed size is
    // larger than what is held. With 1000 claimed and 300 held, 700 bytes are missing. The finding
    // points at the size field, 4 bytes into the chunk header.
    add(out, Severity::Warning, "data-truncated", dc.offset + 4,
        "the data chunk claims " + bytes(dc.size) + ", the file holds " + num(after),
        counted(dc.size - after, "byte is", "bytes are") + " missing; the plug-in " + handsOut(f.p),
        "restore the file from its source; to keep what is left, re-write the data size as " + num(after - cut) +
            (cut != 0 ? ", cutting the last " + bytes(cut) + ", less than a frame," : "") + " and the RIFF size as " +
            num(form),
        sized, cut != 0);
}

const Rule kDataTruncatedRule = {"data-truncated", "warning: the plug-in hands out the audio that is there",
    "the data chunk claims more bytes than the file holds",
    "The file ends inside the audio: it was cut off. The plug-in bounds the audio by the end of the file, so "
    "what is left plays; the rest is lost.",
    "cut.wav:40: warning: data-truncated: the data chunk claims 1000 bytes, the file holds 300",
    "restore the file from its source, or re-write the sizes to keep what is left", dataTruncated,
    FixKind::SafeOrUnsafe,
    "safe: re-writes the data size as the audio the file holds and the RIFF size to match; unsafe when that "
    "ends in part of a frame, which it cuts"};

}  // namespace

// The family, in the order --list-codes gives it.
const Rule kDataRules[] = {kDataMissingRule, kDataBeforeFmtRule, kDataSizePlaceholderRule, kDataTruncatedRule};
// Taken from the array itself, so a rule added to the list is counted without a second edit.
const size_t kDataRuleCount = sizeof kDataRules / sizeof kDataRules[0];

}  // namespace rules
}  // namespace wavprobe
