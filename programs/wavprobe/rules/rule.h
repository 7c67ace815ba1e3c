// The rules of wavprobe --check: each code's documentation beside the
// function that finds it, one file per family of codes (container, prefixes,
// fmt, data, timing). A rule reads the facts of one file, gathered once by
// check.cpp, and adds findings of its own code only.
#ifndef WAVPROBE_RULES_RULE_H
#define WAVPROBE_RULES_RULE_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "../check.h"

namespace wavprobe {
namespace rules {

// One file, both readings, and what the comparison needs beyond them.
struct Facts {
    const PluginReading &p;
    const Walk &w;  // ends where the RIFF form ends when bytes trail it
    uint64_t fileSize = 0;
    bool riffWave = false;        // the walk found a RIFF/WAVE header
    bool otherContainer = false;  // RF64, Wave64, RIFX or AIFF
    const WalkChunk *fc = nullptr;  // the walk's fmt chunk
    const WalkChunk *dc = nullptr;  // its data chunk: the first after fmt, else the first
    // The plug-in hands out the data chunk's audio with the fmt chunk's
    // coding and timing.
    bool readsRight = false;
    // The plug-in's fmt fields are not the fmt chunk's own: a stray "fmt "
    // or bytes past the chunk.
    bool fmtMisread = false;
    // Bytes after the RIFF form's last chunk, which ends where the RIFF
    // size says.
    bool trailing = false;
    uint64_t formEnd = 0;
    // A complete RIFF/WAVE header later in the file, after a stale one.
    bool staleHeader = false;
    uint64_t completeAt = 0;
    // The file ends inside its header, and the plug-in refuses it.
    bool headerCut = false;
    uint64_t cutAt = 0;  // the chunk the end of the file cuts
    // A placeholder data size: where its audio ends (at a chunk that runs
    // to the end of the file, or at the end).
    uint64_t audioEnd = 0;
    // The ID3v2 tag has a footer (10 bytes more than its size says).
    bool id3Footer = false;
    // A data chunk before the fmt chunk: the fmt chunk's bytes, header and
    // pad byte with them, for the remedy that moves it.
    std::string fmtChunkBytes{};
    // Extensible: the 12 bytes of the sub-format identifier after its first
    // word are the standard ones, 0000-0010-8000-00AA00389B71.
    bool standardSubFormat = true;
    // ... or one of the ambisonic B-format identifiers (.amb), whose first
    // word names PCM or IEEE float as a registered tag's does.
    bool ambisonicSubFormat = false;
    // The file's bytes, for a remedy that moves them.
    riff::Reader *bytes = nullptr;
    // The audio the file holds (see CheckReport).
    bool audio = false;
    uint64_t audioStart = 0, audioSize = 0;
    // RF64/BW64: its ds64 chunk and its data chunk, where they were found.
    bool rf64Sizes = false;
    uint64_t ds64At = 0, rf64DataAt = 0, rf64DataSize = 0;
};

// What --fix can do for a code: nothing, edits that change no audio and no
// metadata's meaning (safe), edits that do (unsafe: a text edited, bytes
// dropped, audio cut to whole blocks), or either, as the file has it.
enum class FixKind { None, Safe, Unsafe, SafeOrUnsafe };
const char *fixKindName(FixKind k);  // "none", "safe", "unsafe", "safe/unsafe"


struct Rule {
    const char *code;
    const char *severity;  // when it is an error, a warning or a note
    const char *summary;   // one line
    const char *explanation;  // a paragraph: what, why it matters
    const char *example;      // a finding as wavprobe prints it
    const char *remedy;
    void (*check)(const Facts &, std::vector<Finding> &);  // null: raised while reading
    // The fix its findings carry as edits, and what it does, in words.
    FixKind fixKind = FixKind::None;
    const char *fix = nullptr;
};

// The families, in the order their findings are explained.
extern const Rule kContainerRules[];
extern const size_t kContainerRuleCount;
extern const Rule kPrefixRules[];
extern const size_t kPrefixRuleCount;
extern const Rule kFmtRules[];
extern const size_t kFmtRuleCount;
extern const Rule kDataRules[];
extern const size_t kDataRuleCount;
extern const Rule kTimingRules[];
extern const size_t kTimingRuleCount;

// Every rule, family by family; and the rule of one code, or null.
const std::vector<const Rule *> &allRules();
const Rule *findRule(const std::string &code);

// The valid code nearest to a misspelt one.
std::string closestCode(const std::string &code);

// Words shared by the rules.
std::string num(uint64_t v);
std::string bytes(uint64_t n);  // "1 byte", "2 bytes"
std::string counted(uint64_t n, const char *one, const char *many);
using riff::quoted;
std::string hex16(uint16_t v);
std::string hex32(uint32_t v);
std::string hexBytes(const void *p, size_t n);  // two lower-case digits a byte, "52494646"
std::string tagText(uint16_t tag);
std::string codingText(const WalkFormat &f);
std::string fieldsText(const WalkFormat &f);
std::string handsOut(const PluginReading &p);  // "hands out N bytes from S (D us)"
std::string outcome(const PluginReading &p);   // handsOut, or "refuses the file (CODE)"
// "inside the "LIST" chunk at 36", "at the "fmt " chunk", "outside every chunk"
std::string where(const Walk &w, uint64_t offset);
const WalkChunk *chunkAt(const Walk &w, uint64_t offset);
const WalkChunk *holder(const Walk &w, uint64_t offset);
bool isAdpcm(uint16_t tag);
// Codings whose frames are whole samples: PCM, IEEE float, A-law, mu-law.
bool isFramed(uint16_t tag);
// a x b / d, truncated, without overflow; saturated at 2^64 - 1.
uint64_t mulDiv(uint64_t a, uint64_t b, uint64_t d);
// The plug-in's duration arithmetic on a reading; false when the reading
// lacks what it needs (ADPCM without samples per block).
bool pluginDuration(const WalkFormat &f, uint64_t bytes, uint64_t &us);
// The samples an ADPCM block of `align` bytes holds; 0 when it holds no
// header.
uint32_t adpcmSamplesInBlock(const WalkFormat &f, uint32_t align);
// The audio the data chunk holds: to the end of the file for a placeholder
// size or a chunk the file cuts short.
uint64_t walkAudioSize(const WalkChunk &dc, uint64_t fileSize);

// A finding.
void add(std::vector<Finding> &out, Severity s, const char *code, uint64_t offset, std::string message,
         std::string detail = {}, std::string note = {}, std::vector<Edit> fix = {}, bool unsafe = false);

// `n` bytes of the file from `at`; empty when the file holds fewer.
std::string fileBytes(const Facts &f, uint64_t at, uint64_t n);
// The edits that move chunk `c`, header, content and pad byte unchanged, to
// just after chunk `after` (a later one); empty when `after` does not end
// inside the file. A pad byte the file lacks after `after` is added.
std::vector<Edit> moveAfter(const Facts &f, const WalkChunk &c, const WalkChunk &after);
// `bytes` as a chunk `id` put just after chunk `after`: header, bytes, pad.
std::vector<Edit> chunkAfter(const Facts &f, const char *id, const std::string &bytes, const WalkChunk &after);
// The data chunk's size re-written as the `held` bytes of audio it holds,
// in whole blocks of the coding's frame (0: any length), with the RIFF size
// to match; `cut` is set to the bytes of a last, partial frame, which the
// edits remove (an unsafe fix). A chunk after the audio keeps its place,
// behind a pad byte when the audio's length is odd. `form` is set to the
// RIFF size of the mended file.
std::vector<Edit> dataSizeEdits(const Facts &f, const WalkChunk &dc, uint64_t held, uint64_t &cut, uint64_t &form);
Edit writeLe16(uint64_t offset, uint16_t v);
Edit writeLe32(uint64_t offset, uint32_t v);

// fmt-missing and data-missing: a chunk the chunk list lacks.
void missingChunk(const Facts &f, const char *code, const char *id, bool took, uint64_t tookAt, bool fits,
                  std::vector<Finding> &out);

}  // namespace rules
}  // namespace wavprobe

#endif
