// The fmt chunk: missing, shorter than what the plug-in reads, a width it
// refuses, a coding it leaves to the host, a sub-format it takes wrongly.
#include <string.h>

#include "le.h"
#include "rule.h"

namespace wavprobe {
namespace rules {
namespace {

// Reports when the walk found no fmt chunk, and hands missingChunk what the plug-in's own search
// came up with. A broken chunk list does not silence it, unlike dataMissing, which stays quiet
// when fmt is missing too and the list is lost.
void fmtMissing(const Facts &f, std::vector<Finding> &out) {
    const PluginReading &p = f.p;
    if (!f.riffWave || f.fc != nullptr || f.headerCut || f.staleHeader) {
        return;
    }
    // The "fmt " the plug-in took counts as a real chunk only if it claims at least the 16 bytes
    // of fields and ends within the file. One at 60 with size 16 ends at 84, so the file must be
    // 84 bytes or longer. The sum is done in 64 bits, so a claimed size near 4 GiB cannot wrap
    // round and seem to fit.
    const bool fits = p.format.chunkSize >= 16 && p.fmtAt + 8 + uint64_t(p.format.chunkSize) <= f.fileSize;
    missingChunk(f, "fmt-missing", "fmt ", p.fmt, p.fmtAt, fits, out);
}

const Rule kFmtMissingRule = {"fmt-missing",
    "error; a warning when the chunk list breaks and the plug-in's \"fmt \", past the break, starts a chunk "
    "that fits the file",
    "the chunk list has no fmt chunk",
    "Walked by their sizes, the chunks hold no fmt chunk: it is missing, or the list breaks before it (an odd "
    "chunk without its pad byte, a size past the end of the file, bytes that are no chunk). The plug-in "
    "searches for \"fmt \" anyway; the detail says where it took one and what it then hands out.",
    "odd.wav:25: warning: fmt-missing: no fmt or data chunk in the chunk list, which breaks at 25",
    "mend the chunk the list breaks at: its pad byte, or its size", fmtMissing, FixKind::Safe,
    "adds an odd-sized chunk's missing pad byte, or re-writes a size past the end of the file to where the next "
    "chunk begins"};

// The plug-in read past the end of its fmt chunk: which fields it took from
// what follows, and what that changed in what it reports.
void fmtShort(const Facts &f, std::vector<Finding> &out) {
    const PluginReading &p = f.p;
    const Walk &w = f.w;
    // A file that is not RIFF/WAVE is not turned away here; that is checked only before the edits
    // are built.
    if (!p.fmt || f.headerCut) {
        return;
    }
    // Looked up by the offset the plug-in used, not taken from f.fc, because the question is what
    // lay behind the chunk it really read.
    const WalkChunk *fc = chunkAt(w, p.fmtAt);
    if (fc == nullptr || fc->id != "fmt ") {
        return;  // an identifier inside another chunk: scan-inside-chunk says so
    }
    // The end of the declared payload, without any pad byte. A fmt chunk at 12 holding 14 bytes
    // ends at 34; the plug-in reads to 36, so two bytes come from what follows.
    const uint64_t chunkEnd = fc->payload() + fc->size;
    if (p.fmtReadEnd <= chunkEnd) {
        return;
    }
    const uint64_t held = fc->size;
    const WalkFormat &fm = p.format;
    // Each entry gives where the field ends within the payload. A field counts as taken from
    // outside as soon as its end lies past the bytes held, even if its first byte is still inside:
    // 15 held bytes still put bits per sample on the list.
    static const struct {
        uint64_t end;
        const char *name;
    } kFields[] = {{2, "format tag"},        {4, "channels"},        {8, "sample rate"},
                   {12, "average byte rate"}, {14, "block alignment"}, {16, "bits per sample"}};
    std::vector<std::string> taken;
    // These sort the taken fields by what they can alter in the report, so that the second half of
    // the method can name the effect and not just the field.
    bool tag = false, layout = false, rate = false;
    for (const auto &k : kFields) {
        if (k.end > held) {
            taken.push_back(k.name);
            tag = tag || k.end == 2;
            // Everything except the sample rate and the average byte rate sets this, the format
            // tag included.
            layout = layout || (k.end != 8 && k.end != 12);
            rate = rate || k.end == 8 || k.end == 12;
        }
    }
    const bool adpcm = isAdpcm(fm.tag);
    // The extension size ends at byte 18 and samples per block at byte 20. The tag tested is the
    // one the plug-in read, which may itself have come from past the chunk.
    if ((fm.tag == 0xFFFE || adpcm) && held < 18) {
        taken.push_back("extension size");
    }
    const bool samplesPerBlock = adpcm && held < 20;
    if (samplesPerBlock) {
        taken.push_back("samples per block");
    }
    std::string fields;
    for (size_t i = 0; i < taken.size(); ++i) {
        // Joins the names as a sentence would: "a", "a and b", "a, b and c".
        fields += (i == 0 ? "" : i + 1 == taken.size() ? " and " : ", ") + taken[i];
    }
    std::vector<std::string> changed;
    // Once the plug-in refuses the file there is no coding, rate or audio left to describe, so the
    // result is the only change listed.
    if (p.result != WAV_OK) {
        changed.push_back(std::string("its result: ") + wavplugin::resultName(p.result) + ", it refuses the file");
        if (p.result == WAV_ERR_BAD_SAMPLE_WIDTH) {
            changed.back() += " for " + counted(fm.bitsPerSample, "bit", "bits") + " per sample";
        }
    } else {
        if (tag) {
            changed.push_back("its coding: decoder type " + num(p.decoderType) + " from " + codingText(fm));
        }
        if (layout) {
            changed.push_back("its bits per sample: " + num(fm.bitsPerSample) + " from what follows");
        }
        if (rate) {
            changed.push_back("its bit rate and duration: " + num(p.bitRate) + " bit/s and " + num(p.duration) +
                              " us from what follows");
        }
        if (samplesPerBlock) {
            changed.push_back("its duration: " + num(p.duration) + " us from samples per block " +
                              num(fm.samplesPerBlock) + " read from what follows");
        }
        // The plug-in's search for "data" starts after the bytes it read as fields. With data at
        // 34 and fields read up to 36, the identifier's first two letters are already consumed,
        // and the search can only find a later one.
        if (f.dc != nullptr && p.dataAt != f.dc->offset && f.dc->offset < p.fmtReadEnd) {
            changed.push_back("its audio: it read the data chunk's identifier at " + num(f.dc->offset) +
                              " as fields, so it takes " + quoted("data") + " at " + num(p.dataAt) + " and " +
                              handsOut(p));
        }
    }
    std::string detail = "it reads " + fields + " from the " + bytes(p.fmtReadEnd - chunkEnd) + " after it";
    // Reached when only the extension size was read from outside, as with an extensible chunk of
    // 16 bytes whose data chunk is still found. An empty list also lowers the finding to a warning
    // further down.
    if (changed.empty()) {
        detail += ", which changes nothing it reports";
    } else {
        detail += ", which sets ";
        for (size_t i = 0; i < changed.size(); ++i) {
            detail += (i == 0 ? "" : "; ") + changed[i];
        }
    }
    // The order matters: a chunk under 16 bytes lacks basic fields whatever its coding. Past that,
    // only ADPCM and the extensible form read further, so the last case is the extensible one.
    std::string note = held < 16 ? "re-write the fmt chunk with its 16 bytes of fields"
                       : adpcm  ? "re-write the ADPCM fmt chunk with its extension size and samples per block (20 "
                                  "bytes or more)"
                                : "re-write the extensible fmt chunk with its extension size and extension";
    // The fields the chunk lacks, where the ones it holds tell them: a PCM
    // sample's width from its block, ADPCM's samples per block from its
    // block's geometry. They go in at the chunk's end, the sizes grow.
    std::string missing;
    // The fields inside the chunk, as the plug-in read them.
    const WalkFormat &own = p.format;
    const uint16_t ownTag = own.tag;
    // Exactly 14 bytes means that the tag, channels and block alignment are the file's own and
    // only the bits per sample are missing. The tags let through store one sample per channel in
    // each block, so the width follows from the block; the channel test also guards the division.
    if (held == 14 && (ownTag == 1 || ownTag == 3 || ownTag == 6 || ownTag == 7) && own.channels != 0 &&
        own.blockAlign % own.channels == 0) {
        // Two channels with a block of 4 bytes give 4 / 2 * 8 = 16 bits.
        const uint16_t bits = static_cast<uint16_t>(own.blockAlign / own.channels * 8);
        // Only the encoded bytes of the helper's edit are used; its offset of 0 is dropped.
        missing = writeLe16(0, bits).insert;
        note = "add the bits per sample, " + num(bits) + ", to the fmt chunk";
    } else if (held == 16 && isAdpcm(ownTag)) {
        // A result of 0, or one too large for the 16-bit field, leaves the general note in place
        // and offers no edits.
        const uint32_t per = adpcmSamplesInBlock(own, own.blockAlign);
        if (per != 0 && per <= 0xFFFF) {
            // The extension size of 2 counts the samples-per-block field that follows it. Together
            // they add 4 bytes, taking the chunk from 16 to 20.
            missing = writeLe16(0, 2).insert + writeLe16(0, static_cast<uint16_t>(per)).insert;
            note = "add the extension size, 2, and the samples per block, " + num(per) + ", to the fmt chunk";
        }
    }
    std::vector<Edit> fix;
    // One of the edits writes the RIFF size, so the file must have that header.
    if (!missing.empty() && f.riffWave) {
        // The chunk size, the RIFF size and the inserted bytes go together; leaving one out would
        // break the chunk list. A chunk of 14 grows to 16 and the RIFF size by 2. The held size
        // and the addition are both even here, so no pad byte is needed.
        fix = {writeLe32(fc->offset + 4, static_cast<uint32_t>(held + missing.size())),
               writeLe32(w.start + 4, static_cast<uint32_t>(w.riffSize + missing.size())), {chunkEnd, 0, missing}};
    }
    add(out, changed.empty() ? Severity::Warning : Severity::Error, "fmt-short", chunkEnd,
        "the fmt chunk at " + num(fc->offset) + " holds " + bytes(held) + ", the plug-in reads " +
            bytes(p.fmtReadEnd - fc->payload()),
        detail, note, fix);
}

const Rule kFmtShortRule = {"fmt-short",
    "error when what the plug-in reads past the chunk changes its result, coding, bits per sample, bit rate, "
    "duration or audio; else a warning",
    "the plug-in reads fields from past the end of the fmt chunk",
    "The plug-in always reads 16 bytes of fields, and for ADPCM and the extensible form the extension size and "
    "samples per block, whatever the chunk's size. From a fmt chunk shorter than that it takes the missing "
    "fields from the bytes after it: the next chunk's identifier can become the bits per sample (\"da\" is "
    "24932), and the \"data\" so consumed is not found again.",
    "short.wav:34: error: fmt-short: the fmt chunk at 12 holds 14 bytes, the plug-in reads 16 bytes",
    "re-write the fmt chunk with all its fields", fmtShort, FixKind::Safe,
    "adds the fields its other fields tell: a PCM sample's width from its block, ADPCM's samples per block from "
    "its block's size"};

// Explains a refusal for sample width and, where the samples fill whole words of a width the
// plug-in reads, offers to declare that width. The sample bytes are never touched, only fields in
// the fmt chunk.
void unsupportedWidth(const Facts &f, std::vector<Finding> &out) {
    const PluginReading &p = f.p;
    // A width read from a stray fmt or from past the chunk is that
    // misread's fault, not the file's coding.
    if (p.result != WAV_ERR_BAD_SAMPLE_WIDTH || !p.fmt || f.fmtMisread) {
        return;
    }
    // Samples of 12 bits in 16-bit words (20 in 24): the words are PCM of the
    // container's width, their low bits zero. The extensible form keeps the
    // valid bits in a field of their own; the plain form loses them.
    const WalkFormat &fm = p.format;
    // Asks for the coding and not the bare tag, because the extensible form, whose tag is 0xFFFE,
    // has to pass as PCM too.
    const bool pcm = fm.codingTag() == 1;
    // Bits each sample takes up in the block: 6 bytes over 2 channels give 24. It is 0 when the
    // block does not divide evenly or there are no channels, and then no edit is offered.
    const uint32_t container = fm.channels != 0 && fm.blockAlign % fm.channels == 0
                                   ? uint32_t(fm.blockAlign) / fm.channels * 8 : 0;
    std::string note = "re-encode it as PCM of 16 or 24 bits";
    std::vector<Edit> fix;
    bool unsafe = true;
    // The second comparison demands that the width need every byte of its word: 12 in 16 passes
    // (20 > 16) and 20 in 24 passes (28 > 24), but 10 in 24 does not (18), as a smaller word would
    // have held it.
    if (pcm && (container == 16 || container == 24 || container == 32) && fm.bitsPerSample < container &&
        uint32_t(fm.bitsPerSample) + 8 > container) {
        fix = {writeLe16(p.fmtAt + 8 + 14, static_cast<uint16_t>(container))};
        note = "declare the samples' " + num(container) + "-bit words as their width: the plug-in then reads them "
               "as " + num(container) + "-bit PCM";
        uint8_t valid[2] = {};
        // The valid bits sit 18 bytes into the payload, and a full extensible chunk has 40. If the
        // chunk is shorter or the read falls short, the width edit stays but remains unsafe.
        if (fm.tag == 0xFFFE && fm.chunkSize >= 40 && f.bytes != nullptr &&
            f.bytes->readAt(p.fmtAt + 8 + 18, valid, 2) == 2) {
            const uint16_t v = riff::le16(valid);
            // A zero or an equal value can take the old width without contradicting the file, so
            // nothing is lost and the fix becomes safe: 20 in 24 ends up as width 24 with 20 valid
            // bits. Any other value is left alone and the fix stays unsafe.
            if (v == 0 || v == fm.bitsPerSample) {
                fix.push_back(writeLe16(p.fmtAt + 8 + 18, fm.bitsPerSample));
                note += ", with " + num(fm.bitsPerSample) + " valid bits";
                unsafe = false;
            }
        }
    }
    // Points at the bits-per-sample field: 8 bytes of chunk header and 14 of payload, so 34 for a
    // fmt chunk at 12.
    add(out, Severity::Error, "unsupported-width", p.fmtAt + 22,
        "PCM of " + counted(p.format.bitsPerSample, "bit", "bits") + " per sample: the plug-in refuses it",
        "it reads PCM of 8, 16, 24 or 32 bits only", note, fix, unsafe);
}

const Rule kUnsupportedWidthRule = {"unsupported-width",
    "error: the plug-in refuses the file", "PCM of a sample width the plug-in refuses",
    "The plug-in reads PCM of 8, 16, 24 or 32 bits per sample and refuses any other width, as the fmt chunk "
    "states it. A width read from a stray fmt or from past a short chunk is reported as that misread instead.",
    "odd.wav:34: error: unsupported-width: PCM of 12 bits per sample: the plug-in refuses it",
    "declare samples of 12 bits in 16-bit words (20 in 24) as the words' width; else re-encode it as PCM of 16 "
    "or 24 bits", unsupportedWidth, FixKind::SafeOrUnsafe,
    "declares the bits per sample as the samples' container (12 in 16, 20 in 24): safe in the extensible form, "
    "which keeps the valid bits; unsafe in the plain one, which has nowhere to keep them"};

// The extensible form's sub-format, where the plug-in takes it from.
uint64_t subFormatAt(const PluginReading &p) { return p.fmtAt + 8 + 24; }

// Needs a file the plug-in accepted: a refused one has no decoder type worth reporting.
void codingOther(const Facts &f, std::vector<Finding> &out) {
    const PluginReading &p = f.p;
    if (p.result != WAV_OK || p.decoderType != WAV_DECODER_OTHER) {
        return;
    }
    // The finding points at whichever field decided the coding: the sub-format, 32 bytes from the
    // chunk's start, if its word was read, otherwise the format tag at 8.
    const bool subFormat = p.format.tag == 0xFFFE && p.format.hasSubFormatWord;
    add(out, Severity::Warning, "coding-other", subFormat ? subFormatAt(p) : p.fmtAt + 8,
        "decoder type 0 for " + tagText(p.format.codingTag()) + ": the host must decode it",
        "the plug-in classifies " + codingText(p.format) + " as no coding of its own",
        "decode it in the host, or re-encode it as PCM");
}

// The entry ends with its function and names no fix, as codingOther passes no edits to add.
const Rule kCodingOtherRule = {"coding-other", "warning: the plug-in reads the file, the host decodes it",
    "the plug-in leaves the coding to the host (decoder type 0)",
    "The plug-in classifies PCM, A-law, mu-law, the two ADPCMs and MPEG audio; any other format tag (IEEE "
    "float, GSM, an extensible sub-format whose first word is above 0xFFFE) gets decoder type 0, and the host "
    "needs a decoder of its own for it. For the extensible form the finding points at the sub-format.",
    "float.wav:20: warning: coding-other: decoder type 0 for format tag 0x0003 (IEEE float): the host must "
    "decode it",
    "decode it in the host, or re-encode it as PCM", codingOther};

// A registered tag's sub-format identifier: the tag, then these 12 bytes.
const uint8_t kGuidTail[12] = {0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// Checks the rest of the identifier, which the plug-in does not look at. Registered identifiers
// leave at once, ambisonic ones get a note, and the remainder are errors.
void subFormatGuid(const Facts &f, std::vector<Finding> &out) {
    const PluginReading &p = f.p;
    if (p.result != WAV_OK || !p.format.hasSubFormat || f.standardSubFormat) {
        return;
    }
    const uint16_t tag = p.format.subFormat;
    // Returns after the note, because these identifiers also fail the registered-tag test and
    // would go on to be reported as errors.
    if (f.ambisonicSubFormat) {
        add(out, Severity::Note, "subformat-guid", subFormatAt(p),
            "an ambisonic B-format sub-format identifier, decoded as " + tagText(tag),
            "the identifier's first word, " + num(tag) + ", names the coding as a registered tag's does: the "
            "plug-in reads it right",
            "nothing, for the plug-in: the channels are B-format signals, for a player that renders them");
        return;
    }
    // The edit replaces 12 bytes from the fifth on and keeps the first four, which hold the tag.
    // It is marked unsafe because the file alone cannot show that the audio really is in that
    // coding. The string is built with an explicit length, since the tail begins with a zero byte
    // and would otherwise come out empty.
    add(out, Severity::Error, "subformat-guid", subFormatAt(p),
        "a sub-format identifier that is no registered tag's, decoded as " + tagText(tag),
        "the plug-in takes the identifier's first word, " + num(tag) +
            ", for the tag; its other 12 bytes are not those of a registered tag's identifier",
        "if the audio is " + tagText(tag) + ", write the registered identifier " + hex32(tag).substr(2) +
            "-0000-0010-8000-00AA00389B71; else re-encode it",
        {{subFormatAt(p) + 4, 12, std::string(reinterpret_cast<const char *>(kGuidTail), sizeof kGuidTail)}}, true);
}

const Rule kSubFormatGuidRule = {"subformat-guid",
    "error: the plug-in decodes a coding the identifier does not name; a note for the ambisonic B-format "
    "identifiers (.amb), which it reads right",
    "an extensible sub-format identifier that is no registered tag's",
    "The extensible form names its coding by a 16-byte identifier; a registered tag's is the tag followed by "
    "0000-0010-8000-00AA00389B71. The plug-in reads only the first 4 bytes: a vendor's identifier whose first "
    "word happens to be small (1, 3) is decoded as PCM or float although it names another coding. The ambisonic "
    "B-format identifiers (.amb files) name PCM or float by that word: for them it is a note.",
    "vendor.wav:44: error: subformat-guid: a sub-format identifier that is no registered tag's, decoded as "
    "format tag 0x0001 (PCM)",
    "write the registered identifier if the audio is that coding; else re-encode it", subFormatGuid,
    FixKind::Unsafe, "writes the registered identifier of the tag the plug-in decodes, in place of the vendor's"};

}  // namespace

// The family, in the order --list-codes gives it.
const Rule kFmtRules[] = {kFmtMissingRule, kFmtShortRule, kUnsupportedWidthRule, kCodingOtherRule,
    kSubFormatGuidRule};
// Follows the array's length, so adding a rule above needs no change here.
const size_t kFmtRuleCount = sizeof kFmtRules / sizeof kFmtRules[0];

}  // namespace rules
}  // namespace wavprobe
