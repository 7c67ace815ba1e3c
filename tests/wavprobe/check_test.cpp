// wavprobe --check end to end: a fixture of a few bytes for every finding,
// the corpus, the JSON document, exit statuses, directories and workers.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>
#include <set>

#include "wav_builder.h"
#include "wavprobe_run.h"

namespace {

using namespace wavprobe_test;
using wavtest::canonicalWav;
using wavtest::FmtFields;
using wavtest::WavBuilder;
using wavtest::operator+;

// Copies by iterators, so zero bytes survive. The fixtures join these strings to literals, and a
// literal with a zero inside needs its length spelled out, as in std::string("\0\0\0\x40", 4), or
// it would end at the first zero.
std::string text(const wavtest::Bytes &b) { return std::string(b.begin(), b.end()); }

// "severity:code" of every finding of one file checked on its own.
std::multiset<std::string> findingsOf(const std::string &path, int *status = nullptr) {
    // The command line goes through a shell (other tests redirect standard input with <), so the
    // path is in single quotes and must not hold one itself.
    const Outcome r = wavprobe("--check --json '" + path + "'");
    if (status != nullptr) {
        *status = r.status;
    }
    // A multiset, so a finding reported twice does not pass for one reported once. The order of
    // the findings is not compared.
    std::multiset<std::string> got;
    const auto doc = nlohmann::json::parse(r.out);
    for (const auto &f : doc["files"][0]["findings"]) {
        got.insert(f["severity"].get<std::string>() + ":" + f["code"].get<std::string>());
    }
    return got;
}

// Seed 0 throughout, so two fixtures of the same length hold the same audio.
wavtest::Bytes audio(size_t n) { return wavtest::audioPattern(n); }

// `bytes` written to `path` and checked: exactly the findings `want`, and an
// exit status of 1 exactly when one of them is an error.
void expectFindings(const std::string &path, const std::string &bytes, const std::multiset<std::string> &want) {
    // The file stays on disk after the check, and callers run wavprobe on the same path again to
    // look at its text output.
    writeFile(path, bytes);
    int status = 0;
    EXPECT_EQ(findingsOf(path, &status), want);
    // Whether the run should fail is worked out from the expected set, not from what wavprobe
    // printed: rfind at position 0 tests for the prefix "error:". A set of notes and warnings
    // alone therefore expects status 0, which holds as long as --error-on is not given.
    const bool error =
        std::any_of(want.begin(), want.end(), [](const std::string &f) { return f.rfind("error:", 0) == 0; });
    EXPECT_EQ(status, error ? 1 : 0);
}

// Table-driven: each row is a whole file and the complete set of findings it must give, so an
// extra finding fails the row as surely as an absent one. The canonical row expects the empty set
// and guards against false alarms.
TEST(Check, EveryFindingFromAFixture) {
    const FmtFields floats = wavtest::floatFields();
    FmtFields twelve;
    // The block alignment and byte rate keep their 16-bit stereo defaults, so the width is the one
    // unusual field, and the row expects a single finding for it.
    twelve.bitsPerSample = 12;
    FmtFields mono;
    mono.channels = 1;
    mono.sampleRate = 8000;
    // fmt chunks of 14 bytes: the plug-in still reads 16 bytes of fields.
    wavtest::Bytes fmt14 = WavBuilder::fmtPayload(floats), pcm14 = WavBuilder::fmtPayload({});
    // Cutting at 14 drops the last field, the bits per sample. A reader that takes 16 bytes
    // regardless gets it from the id of the next chunk: before "fact" that is "fa", 0x66 0x61,
    // little-endian 0x6166 or 24934. The float row still plays, so it also gets the coding
    // warning; the PCM row is refused.
    fmt14.resize(14);
    pcm14.resize(14);
    // The two placeholder rows show how severity is decided. A data size of 0xFFFFFFFF over 300
    // bytes that run to the end of the file still yields just those bytes, a warning; a size of 0
    // yields no audio although 300 bytes follow, an error.
    const struct {
        const char *name;
        std::string bytes;
        std::multiset<std::string> want;
    } cases[] = {
        {"canonical", text(canonicalWav(audio(1000))), {}},
        {"RF64", "RF64" + std::string("\xFF\xFF\xFF\xFF", 4) + "WAVEds64" + std::string(40, '\0'),
         {"error:container-rf64"}},
        {"Wave64",
         std::string("riff\x2E\x91\xCF\x11\xA5\xD6\x28\xDB\x04\xC1\x00\x00", 16) + std::string(60, '\1'),
         {"error:container-w64"}},
        {"RIFX", "RIFX" + std::string("\0\0\0\x40", 4) + "WAVEfmt " + std::string(56, '\0'),
         {"error:container-rifx"}},
        {"AIFF", "FORM" + std::string("\0\0\0\x40", 4) + "AIFFCOMM" + std::string(56, '\0'),
         {"error:container-aiff"}},
        {"not WAV", "some text with no container at all\n", {"error:not-wav"}},
        {"data inside LIST",
         text(WavBuilder().riff().fmt({}).chunk("LIST", wavtest::Bytes{'I', 'N', 'F', 'O', 'd', 'a', 't', 'a', 1, 2, 3, 4})
                  .data(audio(400)).build()),
         {"error:scan-inside-chunk"}},
        {"fmt inside JUNK",
         text(WavBuilder().riff().chunk("JUNK", wavtest::Bytes{'f', 'm', 't', ' ', 16, 0, 0, 0} + WavBuilder::fmtPayload(mono))
                  .fmt({}).data(audio(400)).build()),
         {"error:scan-inside-chunk"}},
        {"data before fmt", text(WavBuilder().riff().data(audio(64)).fmt({}).build()), {"error:data-before-fmt"}},
        // "da" read as the bits per sample: 24932, which PCM refuses.
        {"short PCM fmt before data", text(WavBuilder().riff().chunk("fmt ", pcm14).data(audio(64)).build()),
         {"error:fmt-short"}},
        {"short float fmt before fact",
         text(WavBuilder().riff().chunk("fmt ", fmt14).chunk("fact", wavtest::le32(8)).data(audio(64)).build()),
         {"error:fmt-short", "warning:coding-other"}},
        {"12-bit PCM", text(WavBuilder().riff().fmt(twelve).data(audio(64)).build()), {"error:unsupported-width"}},
        {"data size 0xFFFFFFFF",
         text(WavBuilder().riff().fmt({}).chunkHeader("data", 0xFFFFFFFF).raw(audio(300)).build()),
         {"warning:data-size-placeholder"}},
        {"data size 0 with audio after it",
         text(WavBuilder().riff().fmt({}).chunkHeader("data", 0).raw(audio(300)).build()),
         {"error:data-size-placeholder"}},
        {"data cut short", text(WavBuilder().riff().fmt({}).chunkHeader("data", 1000).raw(audio(300)).build()),
         {"warning:data-truncated"}},
        {"RIFF size off",
         text(WavBuilder().text("RIFF").u32(9999).text("WAVE").fmt({}).data(audio(64)).build()),
         {"warning:riff-size-mismatch"}},
        {"IEEE float", text(WavBuilder().riff().fmt(floats).data(audio(64)).build()), {"warning:coding-other"}},
        // The ambisonic B-format identifier names PCM by its first word: read right.
        {"ambisonic B-format PCM",
         text(WavBuilder().riff().chunk("fmt ", [] {
             // 16 bytes of fields, the extension size, then 22 bytes: valid bits 16, channel mask
             // 3, a sub-format word of 1 and the 12 bytes that complete the identifier. Those 12
             // differ from the tail of a registered tag's identifier, which is what the note is
             // about; the decoded audio is still right.
             FmtFields extensible;
             extensible.tag = 0xFFFE;
             return WavBuilder::fmtPayload(extensible) + wavtest::le16(22) + wavtest::le16(16) + wavtest::le32(3) +
                    wavtest::le32(1) + wavtest::Bytes{0x21, 0x07, 0xD3, 0x11, 0x86, 0x44, 0xC8, 0xC1, 0xCA, 0x00, 0x00, 0x00};
         }()).data(audio(64)).build()),
         {"note:subformat-guid"}},
        {"ID3v2 tag in front",
         std::string("ID3\x04\x00\x00\x00\x00\x00\x0A", 10) + std::string(10, '\0') + text(canonicalWav(audio(64))),
         {"note:prefix-before-riff"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The rows share one path and overwrite it in turn, so a fixture left behind after a
        // failure is that of the last row run.
        expectFindings(tempPath("fixture.wav"), c.bytes, c.want);
    }
}

// Files today's verdicts got wrong, one of each kind: the findings, and a
// piece of the message that must name what the plug-in itself read.
TEST(Check, VerdictsFollowThePluginsReading) {
    // Besides the findings, these rows pin down wording with offsets and durations. They are
    // derived from the fixture's layout, so changing a chunk's length in a row means working out
    // its message again.
    const FmtFields mono12 = wavtest::mono12Fields();
    const FmtFields floats = wavtest::floatFields();
    wavtest::Bytes float14 = WavBuilder::fmtPayload(floats);
    // Placed before a LIST chunk in its row, this fmt gets its bits per sample from "LI": 0x4C
    // 0x49, which is 0x494C or 18764, the number the message must name.
    float14.resize(14);
    FmtFields extensible;
    extensible.tag = 0xFFFE;
    FmtFields ima = wavtest::imaFields();
    FmtFields imaExtensible = ima;
    imaExtensible.tag = 0xFFFE;
    // The last eight bytes look like a chunk header to a scan that searches for ids: "data" and
    // the size 1, 2, 3, 4, that is 0x04030201. The LIST itself is well formed, so a walk from
    // chunk to chunk steps over it.
    const wavtest::Bytes listWithData{'I', 'N', 'F', 'O', 'd', 'a', 't', 'a', 1, 2, 3, 4};
    // A well-formed INFO list whose INAM text is the word WAVE, so the four letters turn up
    // outside the form header.
    const wavtest::Bytes listWithWave{'I', 'N', 'F', 'O', 'I', 'N', 'A', 'M', 4, 0, 0, 0, 'W', 'A', 'V', 'E'};
    // Extensible headers: 22 bytes of extension, the first word, the channel
    // mask and the sub-format identifier: its first word, then the rest of a
    // registered tag's identifier.
    const auto extension = [](uint16_t first, uint32_t subFormat) {
        return wavtest::le16(22) + wavtest::le16(first) + wavtest::le32(4) + wavtest::le32(subFormat) +
               wavtest::Bytes{0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    };
    wavtest::Bytes lowerCase = WavBuilder().riff().chunk("LIST", listWithWave).fmt({}).data(audio(100)).build();
    // Offsets 8 to 11 hold the form type, after "RIFF" and the size. The edit is made after
    // build(), as riff() writes the upper-case form type itself.
    lowerCase[8] = 'w', lowerCase[9] = 'a', lowerCase[10] = 'v', lowerCase[11] = 'e';
    const std::string wav = text(canonicalWav(audio(200)));
    // The ID3v2 tag claims 110 bytes with its header: the RIFF header at 20 lies inside.
    const std::string id3Overrun = std::string("ID3\x04\x00\x00\x00\x00\x00\x64", 10) + std::string(10, '\0') + wav;
    // Trace of the 16-byte ADPCM row: the samples per block sit 18 bytes into the fmt payload, so
    // with 16 bytes present they come from the "ct" of "fact", 0x7463 or 29795. The 1024 bytes of
    // audio are 2 blocks of 512, and 2 * 29795 / 22050 s is 2702494 us.
    const struct {
        const char *name;
        std::string bytes;
        std::multiset<std::string> want;
        // A piece of the text output. In the RF64 row, the outer header, the JUNK id and its size
        // take 20 bytes, so the inner RIFF is at 20 and its audio at 20 + 44 = 64.
        std::string says;
    } cases[] = {
        {"form type in lower case, WAVE in a LIST text", text(lowerCase), {"error:riff-elsewhere"},
         "takes \"RIFF\" at 0, whose form type is \"wave\""},
        {"ID3v2 size past the RIFF header", id3Overrun, {"note:prefix-before-riff", "warning:id3-size-overrun"},
         "claims 110 bytes, past the RIFF header at 20"},
        {"RIFF in the prefix", "RIFF junk " + wav, {"note:prefix-before-riff", "warning:riff-elsewhere"},
         "the plug-in takes \"RIFF\" at 0 inside them"},
        {"empty data chunk before a LIST",
         text(WavBuilder().riff().fmt({}).data({}).chunk("LIST", listWithWave).build()), {}, ""},
        {"RIFF/WAVE inside RF64",
         "RF64" + std::string("\xFF\xFF\xFF\xFF", 4) + "WAVEJUNK" + text(wavtest::le32(uint32_t(wav.size()))) + wav,
         {"error:container-rf64"}, "takes the \"RIFF\" at 20 and hands out 200 bytes from 64"},
        {"extensible with a GUID sub-format",
         text(WavBuilder().riff().chunk("fmt ", WavBuilder::fmtPayload(extensible) + extension(16, 0xA7FB87AF))
                  .data(audio(64)).build()),
         {"warning:coding-other"}, "format tag 0xFFFE (extensible, sub-format word 0xA7FB87AF above 0xFFFE"},
        {"stale 12-bit fmt inside JUNK",
         text(WavBuilder().riff().chunk("JUNK", wavtest::Bytes{'f', 'm', 't', ' ', 16, 0, 0, 0} + WavBuilder::fmtPayload(mono12))
                  .fmt({}).data(audio(64)).build()),
         {"error:scan-inside-chunk"}, "1 channel, 8000 Hz, 12 bits there and refuses the file"},
        {"fmt cut off by the end of the file", "RIFF" + text(wavtest::le32(22)) + "WAVEfmt " + text(wavtest::le32(40)) + std::string(10, '\1'),
         {"error:header-cut"}, "the file ends 10 bytes into it"},
        {"extensible IMA ADPCM, data in a LIST text",
         text(WavBuilder().riff().chunk("fmt ", WavBuilder::fmtPayload(imaExtensible) + extension(1017, 17))
                  .chunk("LIST", listWithData).data(audio(16384)).build()),
         {"error:scan-inside-chunk"}, "16384 bytes from 88 (1475918 us)"},
        {"ADPCM fmt without samples per block, data in a LIST text",
         text(WavBuilder().riff().fmt(ima).chunk("LIST", listWithData).data(audio(1024)).build()),
         {"error:fmt-short", "error:scan-inside-chunk"}, "1024 bytes from 64 (unknown duration)"},
        {"data, fmt, data", text(WavBuilder().riff().data(audio(64)).fmt({}).data(audio(400)).build()),
         {"error:data-before-fmt"}, "takes the data chunk at 108: it hands out 400 bytes from 116"},
        {"16-byte ADPCM fmt before fact",
         text(WavBuilder().riff().fmt(ima).chunk("fact", wavtest::le32(2034)).data(audio(1024)).build()),
         {"error:fmt-short"}, "its duration: 2702494 us from samples per block 29795"},
        {"14-byte fmt before LIST",
         text(WavBuilder().riff().chunk("fmt ", float14).chunk("LIST", listWithWave).data(audio(64)).build()),
         {"error:fmt-short", "warning:coding-other"}, "its bits per sample: 18764 from what follows"},
        {"LIST of odd size without its pad byte",
         text(WavBuilder().riff().fmt({}).chunkHeader("LIST", 5).text("INFOx").data(audio(400)).build()),
         {"warning:data-missing"}, "which breaks at 49\n"},
        {"LIST whose size runs past the end",
         text(WavBuilder().riff().fmt({}).chunkHeader("LIST", 100000).text("INFO").data(audio(400)).build()),
         {"warning:data-missing"}, "the \"LIST\" chunk at 36 claims 100000 bytes, past the end of the file at 456; the plug-in takes \"data\" at 48"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = tempPath("verdict.wav");
        // The findings are compared through the JSON output; the same file is then checked once
        // more for the text output, so the row covers both forms.
        expectFindings(path, c.bytes, c.want);
        const Outcome r = wavprobe("--check '" + path + "'");
        EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
    }
}

// A finding is an error exactly where the plug-in's audio, coding or timing
// differs from what the file holds, or it refuses the file; where the file
// is malformed but read right, a warning. Each row: the file, what the
// plug-in reads from it (its result, where its audio starts, how much, the
// tag it resolved), and the finding's severity.
TEST(Check, SeverityFollowsWhatThePluginReads) {
    // A consistent format of its own, 8000 * 2 = 16000 bytes a second, so that the stale copy of
    // it differs from the real fmt chunk without being malformed.
    FmtFields mono;
    mono.channels = 1;
    mono.sampleRate = 8000;
    mono.avgBytesPerSec = 16000;
    mono.blockAlign = 2;
    // The same fields as the real fmt chunk of the row: a scan that picks up this copy reads the
    // right format from the wrong place, hence a warning. With staleOther in its stead the format
    // read is wrong, hence an error.
    const wavtest::Bytes staleSame = wavtest::Bytes{'f', 'm', 't', ' ', 16, 0, 0, 0} + WavBuilder::fmtPayload({});
    const wavtest::Bytes staleOther = wavtest::Bytes{'f', 'm', 't', ' ', 16, 0, 0, 0} + WavBuilder::fmtPayload(mono);
    const wavtest::Bytes listWithData{'I', 'N', 'F', 'O', 'd', 'a', 't', 'a', 1, 2, 3, 4};
    const std::string wav = text(canonicalWav(audio(200)));
    // Trace of "data inside LIST": fmt ends at 36, the LIST takes 36 to 56, and the "data" inside
    // it is at 48, so audio is taken from 56. Its size of 0x04030201 is cut at the end of the
    // file, 464, which leaves 408 bytes: the real chunk's 8-byte header and its 400 bytes.
    const struct {
        const char *name;
        std::string bytes;
        const char *result;
        uint64_t dataStart, dataSize;
        unsigned tag;
        std::string finding;
    } cases[] = {
        {"ID3v2 tag whose text holds RIFF", std::string("ID3\x04\x00\x00\x00\x00\x00\x0A", 10) + "RIFF" +
                                                std::string(6, '\0') + wav,
         "WAV_OK", 64, 200, 1, "warning:riff-elsewhere"},
        {"RIFF form type in lower case", [&] {
             // Layout: the header ends at 12, the LIST of 8 + 16 bytes at 36 and fmt at 60, so the
             // audio starts at 68. It is read correctly, yet the severity expected is error.
             wavtest::Bytes b = WavBuilder().riff().chunk("LIST", wavtest::Bytes{'I', 'N', 'F', 'O', 'I', 'N', 'A', 'M', 4, 0, 0, 0, 'W', 'A', 'V', 'E'})
                                    .fmt({}).data(audio(100)).build();
             // One changed letter is enough: the form type becomes "wAVE" and no longer matches.
             b[8] = 'w';
             return text(b);
         }(),
         "WAV_OK", 68, 100, 1, "error:riff-elsewhere"},
        {"stale fmt inside JUNK, the same as the real one",
         text(WavBuilder().riff().chunk("JUNK", staleSame).fmt({}).data(audio(400)).build()), "WAV_OK", 76, 400, 1,
         "warning:scan-inside-chunk"},
        {"stale fmt inside JUNK, another format",
         text(WavBuilder().riff().chunk("JUNK", staleOther).fmt({}).data(audio(400)).build()), "WAV_OK", 76, 400, 1,
         "error:scan-inside-chunk"},
        {"data inside LIST", text(WavBuilder().riff().fmt({}).chunk("LIST", listWithData).data(audio(400)).build()),
         "WAV_OK", 56, 408, 1, "error:scan-inside-chunk"},
        {"data size 0 with audio after it",
         text(WavBuilder().riff().fmt({}).chunkHeader("data", 0).raw(audio(300)).build()), "WAV_OK", 44, 0, 1,
         "error:data-size-placeholder"},
        {"data size 0xFFFFFFFF", text(WavBuilder().riff().fmt({}).chunkHeader("data", 0xFFFFFFFF).raw(audio(300)).build()),
         "WAV_OK", 44, 300, 1, "warning:data-size-placeholder"},
        {"data cut short", text(WavBuilder().riff().fmt({}).chunkHeader("data", 1000).raw(audio(300)).build()), "WAV_OK",
         44, 300, 1, "warning:data-truncated"},
        {"12-bit PCM", [] {
             // The row's start and size of 0 are not compared, as the file is refused before there
             // is audio to hand out; its result and resolved tag are.
             FmtFields f;
             f.bitsPerSample = 12;
             return text(WavBuilder().riff().fmt(f).data(audio(64)).build());
         }(),
         "WAV_ERR_BAD_SAMPLE_WIDTH", 0, 0, 1, "error:unsupported-width"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = tempPath("severity.wav");
        writeFile(path, c.bytes);
        const auto file = nlohmann::json::parse(wavprobe("--check --json '" + path + "'").out)["files"][0];
        const auto &plugin = file["plugin"];
        EXPECT_EQ(plugin["result"], c.result);
        // A refused file has no audio range to compare. The format check below runs for refused
        // files too, so the JSON must give the tag that was read even when the parser could not be
        // created.
        if (std::string(c.result) == "WAV_OK") {
            EXPECT_EQ(plugin["data_start"], c.dataStart);
            EXPECT_EQ(plugin["data_size"], c.dataSize);
        }
        EXPECT_EQ(plugin["format"]["resolved_tag"], c.tag);
        std::set<std::string> got;
        for (const auto &f : file["findings"]) {
            got.insert(f["severity"].get<std::string>() + ":" + f["code"].get<std::string>());
        }
        // Tests that the row's finding is present and leaves others unchecked; the tests built on
        // expectFindings compare the full set.
        EXPECT_EQ(got.count(c.finding), 1u) << file["findings"].dump();
    }
}

// A remedy's edits, as the JSON gives them, applied to the file's bytes in
// order.
std::string applyFix(std::string bytes, const nlohmann::json &fix) {
    // Edits run one after another on the same string, so an offset counts in the bytes as the
    // earlier edits left them. An edit at offset 8 that deletes 4 and inserts "57415645" writes
    // WAVE over the form type; an empty insert just deletes, and a delete of 0 just inserts.
    for (const auto &e : fix) {
        const std::string hex = e["insert"];
        std::string insert;
        for (size_t i = 0; i + 1 < hex.size(); i += 2) {
            // Two hex digits make one byte. The loop condition drops a lone digit at the end, and
            // the cast keeps bytes from 0x80 up as they are.
            insert += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
        }
        // replace() throws when the offset lies past the end of the string, which fails the test;
        // a delete count that runs past the end is cut there.
        bytes.replace(e["offset"].get<size_t>(), e["delete"].get<size_t>(), insert);
    }
    return bytes;
}

// The faults an integrator meets, one fixture each: the findings, a piece
// of their text, and the remedy. Where the remedy is a change to the bytes,
// it is applied and the file checked again: the plug-in must then read it
// as the file holds it, with nothing left to find. Every message fits one
// line of a build log and speaks of the file, not of wavprobe's insides.
TEST(Check, RemediesMendTheFile) {
    // At 1000 bytes a second, 16000 bytes seem to last 16 s and give 8000 bit/s; at the true
    // 176400 they last 90702 us. The message must give both durations.
    FmtFields slow;  // 44.1 kHz stereo 16-bit, but 1000 bytes a second
    slow.avgBytesPerSec = 1000;
    FmtFields noRate;
    noRate.avgBytesPerSec = 0;
    // 16-bit stereo needs 2 * 2 = 4 bytes a frame. The byte rate here agrees with the wrong
    // alignment, 44100 * 3 = 132300, so the remedy has to rewrite both fields.
    FmtFields align3;
    align3.blockAlign = 3;
    align3.avgBytesPerSec = 44100 * 3;
    FmtFields imaAlign0 = wavtest::imaFields();
    imaAlign0.blockAlign = 0;
    const FmtFields mono12 = wavtest::mono12Fields();
    FmtFields extensible;
    extensible.tag = 0xFFFE;
    // A complete 24-byte fmt chunk as plain bytes, to be hidden in the payload of another chunk.
    const auto fmtChunk = [](const FmtFields &f) { return wavtest::Bytes{'f', 'm', 't', ' ', 16, 0, 0, 0} + WavBuilder::fmtPayload(f); };
    // 16 bytes of even length holding neither "data" nor "fmt ", so as a trailing chunk it gives
    // the scan nothing to mistake for a chunk it wants.
    const wavtest::Bytes info{'I', 'N', 'F', 'O', 'I', 'N', 'A', 'M', 4, 0, 0, 0, 'T', 'a', 'k', 'e'};
    const std::string wav = text(canonicalWav(audio(400)));
    // An ID3v1 tag is 128 bytes: "TAG" and 125 more. After the 444-byte stream it lies outside the
    // RIFF form, as the RIFF size was patched before the tag was added.
    std::string id3v1 = "TAG" + std::string(125, ' ');
    // A writer that restarted: its first header, with a data size of 8, then
    // the complete file.
    const std::string stale = "RIFF" + text(wavtest::le32(36)) + "WAVEfmt " + text(wavtest::le32(16)) +
                              text(WavBuilder::fmtPayload({})) + "data" + text(wavtest::le32(8)) + wav;
    // In the stale-header row the first header is a valid 44 bytes with a data size of 8, so the 8
    // bytes handed out as audio are the "RIFF" and the size of the second, complete form.
    const struct {
        const char *name;
        std::string bytes;
        std::multiset<std::string> want;
        std::string says;  // in the text output
        // False where no edit of bytes brings the file to a right reading, such as a file cut off
        // in its header. Those rows also require that no finding offers edits.
        bool mended;       // the remedy is edits, checked by applying them
    } cases[] = {
        {"stale 12-bit fmt in JUNK: the misread, not the width",
         text(WavBuilder().riff().chunk("JUNK", fmtChunk(mono12)).fmt({}).data(audio(64)).build()),
         {"error:scan-inside-chunk"}, "note: move the \"JUNK\" chunk at 12 after the data chunk, unchanged", true},
        {"data size 0, a LIST after the audio",
         text(WavBuilder().riff().fmt({}).chunkHeader("data", 0).raw(audio(300)).chunk("LIST", info).build()),
         {"error:data-size-placeholder"}, "re-write the data size as 300 (the audio ends where the chunk at 344 begins)",
         true},
        {"data size 0xFFFFFFFF, an id3 chunk after the audio",
         text(WavBuilder().riff().fmt({}).chunkHeader("data", 0xFFFFFFFF).raw(audio(300)).chunk("id3 ", info).build()),
         {"error:data-size-placeholder"}, "the chunk at 344 among it", true},
        {"data size 0xFFFFFFFF to the end", text(WavBuilder().riff().fmt({}).chunkHeader("data", 0xFFFFFFFF).raw(audio(300)).build()),
         {"warning:data-size-placeholder"}, "re-write the data size as 300", true},
        {"an ID3v1 tag after the form", wav + id3v1, {"note:trailing-bytes"},
         "128 bytes after the end of the RIFF form at 444", true},
        {"LIST of odd size without its pad byte",
         text(WavBuilder().riff().fmt({}).chunkHeader("LIST", 5).text("INFOx").data(audio(400)).build()),
         {"warning:data-missing"}, "insert the missing pad byte after the \"LIST\" chunk at 36 (at 49)", true},
        {"LIST whose size runs past the end",
         text(WavBuilder().riff().fmt({}).chunkHeader("LIST", 100000).text("INFO").data(audio(400)).build()),
         {"warning:data-missing"}, "re-write the \"LIST\" chunk's size as 4", true},
        {"LIST of odd size without its pad byte before fmt: one cause, one finding",
         text(WavBuilder().riff().chunkHeader("LIST", 5).text("INFOx").fmt({}).data(audio(400)).build()),
         {"warning:fmt-missing"}, "no fmt or data chunk in the chunk list, which breaks at 25", true},
        {"14-byte PCM fmt: the bits per sample read from \"da\"",
         text(WavBuilder().riff().chunk("fmt ", [] {
             // The default PCM fields less the last one. The remedy can restore 16 because the
             // other fields still imply it: a block alignment of 4 over 2 channels is 2 bytes a
             // sample.
             wavtest::Bytes b = WavBuilder::fmtPayload({});
             b.resize(14);
             return b;
         }()).data(audio(64)).build()),
         {"error:fmt-short"}, "add the bits per sample, 16, to the fmt chunk", true},
        {"16-byte IMA ADPCM fmt: samples per block read from \"fact\"",
         text(WavBuilder().riff().fmt(wavtest::imaFields()).chunk("fact", wavtest::le32(2034)).data(audio(1024)).build()),
         {"error:fmt-short"}, "add the extension size, 2, and the samples per block, 1017, to the fmt chunk", true},
        {"RIFF size off", text(WavBuilder().text("RIFF").u32(9999).text("WAVE").fmt({}).data(audio(64)).build()),
         {"warning:riff-size-mismatch"}, "re-write the RIFF size as 100", true},
        {"data cut short", text(WavBuilder().riff().fmt({}).chunkHeader("data", 1000).raw(audio(300)).build()),
         {"warning:data-truncated"}, "restore the file from its source", true},
        {"cut inside the fmt chunk", "RIFF" + text(wavtest::le32(22)) + "WAVEfmt " + text(wavtest::le32(16)) + std::string(10, '\1'),
         {"error:header-cut"}, "note: the file was cut off: restore it from its source\n", false},
        {"cut inside the data chunk's header", wav.substr(0, 40),
         {"error:header-cut"}, ":36: error: header-cut: the file ends inside its header, at 40", false},
        {"an ID3v2 tag whose size runs past the RIFF header",
         std::string("ID3\x04\x00\x00\x00\x00\x00\x64", 10) + std::string(10, '\0') + wav,
         {"note:prefix-before-riff", "warning:id3-size-overrun"}, "re-write the tag's size as 10, to end it at the RIFF header", true},
        {"a stale header before the complete form", stale, {"error:stale-header"},
         "hands out 8 bytes from 44", true},
        {"RIFF form type in lower case", [&] {
             // The LIST carries the word WAVE, which stands in the file after the form type has
             // lost its capitals. The chunks themselves are intact, so the four letters at offset
             // 8 are the whole remedy.
             std::string b = text(WavBuilder().riff().chunk("LIST", wavtest::Bytes{'I', 'N', 'F', 'O', 'I', 'N', 'A', 'M', 4, 0, 0, 0, 'W', 'A', 'V', 'E'})
                                      .fmt({}).data(audio(100)).build());
             b.replace(8, 4, "wave");
             return b;
         }(),
         {"error:riff-elsewhere"}, "write the form type \"WAVE\" at 8", true},
        {"junk before the header", "RIFF junk " + wav, {"note:prefix-before-riff", "warning:riff-elsewhere"},
         "strip the 10 bytes before the RIFF/WAVE header at 10", true},
        {"byte rate 1000 on 44.1 kHz stereo", text(WavBuilder().riff().fmt(slow).data(audio(16000)).build()),
         {"error:byte-rate-mismatch"}, "the plug-in reports 16000000 us and 8000 bit/s; the 16000 bytes of audio last 90702 us",
         true},
        {"byte rate 0", text(WavBuilder().riff().fmt(noRate).data(audio(16000)).build()), {"error:byte-rate-mismatch"},
         "the plug-in reports 0 us and 0 bit/s", true},
        {"block alignment 3 on 16-bit stereo", text(WavBuilder().riff().fmt(align3).data(audio(17640)).build()),
         {"error:block-align-mismatch"}, "re-write the block alignment as 4 and the byte rate as 176400", true},
        {"IMA ADPCM, block alignment 0", text(wavtest::adpcmWav(audio(16384), imaAlign0)), {"error:adpcm-block-geometry"},
         "re-write the block alignment as 512", true},
        {"IMA ADPCM, 0 samples per block", text(wavtest::adpcmWav(audio(16384), wavtest::imaFields(), 0)),
         {"error:adpcm-block-geometry"}, "re-write the samples per block as 1017", true},
        {"IMA ADPCM, 50000 samples per block", text(wavtest::adpcmWav(audio(16384), wavtest::imaFields(), 50000)),
         {"error:adpcm-block-geometry"}, "the plug-in reports 72562358 us", true},
        {"a byte rate whose bit rate wraps the plug-in's 32 bits", [] {
             // Mono, 8-bit, one byte a frame: the byte rate equals the sample rate and the header
             // is consistent. The bit rate is 0x20000000 * 8 = 2^32, which wraps to 0 in 32 bits,
             // while 2^20 bytes at 2^29 a second really last 1953 us. The header is right, so no
             // edit is expected.
             FmtFields fast;
             fast.channels = 1;
             fast.bitsPerSample = 8;
             fast.blockAlign = 1;
             fast.sampleRate = fast.avgBytesPerSec = 0x20000000;
             return text(WavBuilder().riff().fmt(fast).data(audio(1 << 20)).build());
         }(),
         {"error:duration-mismatch"}, "duration-mismatch: the plug-in's duration is 0 us, the audio lasts 1953 us", false},
        {"a vendor's sub-format identifier decoded as PCM",
         text(WavBuilder().riff().chunk("fmt ", WavBuilder::fmtPayload(extensible) + wavtest::le16(22) + wavtest::le16(16) +
                                                    wavtest::le32(3) + wavtest::le32(1) + wavtest::Bytes(12, 0x5A))
                  .data(audio(64)).build()),
         {"error:subformat-guid"}, ":44: error: subformat-guid:", true},
        {"extensible float: the finding at the sub-format",
         text(WavBuilder().riff().chunk("fmt ", WavBuilder::fmtPayload(extensible) + wavtest::le16(22) + wavtest::le16(32) +
                                                    wavtest::le32(3) + wavtest::le32(3) +
                                                    wavtest::Bytes{0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71})
                  .data(audio(64)).build()),
         {"warning:coding-other"}, ":44: warning: coding-other:", false},
        {"extensible with an extension that does not fit its chunk",
         text(WavBuilder().riff().chunk("fmt ", WavBuilder::fmtPayload(extensible) + wavtest::le16(22)).data(audio(64)).build()),
         {"warning:coding-other"}, "its extension of 22 bytes does not fit the 18-byte fmt chunk", false},
        {"data before fmt", text(WavBuilder().riff().data(audio(64)).fmt({}).build()), {"error:data-before-fmt"},
         "the plug-in looks for data only after fmt, and refuses the file (WAV_END_OF_TRACK)", true},
        {"data, fmt, data", text(WavBuilder().riff().data(audio(64)).fmt({}).data(audio(400)).build()),
         {"error:data-before-fmt"}, "move the fmt chunk at 84 before the data chunk at 12", true},
        {"data before fmt, a \"data\" in a LIST after fmt",
         text(WavBuilder().riff().data(audio(64)).fmt({}).chunk("LIST", wavtest::Bytes{'I', 'N', 'F', 'O', 'd', 'a', 't', 'a', 1, 2, 3, 4}).build()),
         {"error:data-before-fmt", "error:scan-inside-chunk"}, "\"data\" inside the \"LIST\" chunk at 108 taken", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = tempPath("remedy.wav");
        // Runs first because it writes the file that the two wavprobe calls below read.
        expectFindings(path, c.bytes, c.want);
        const Outcome textOut = wavprobe("--check '" + path + "'");
        EXPECT_NE(textOut.out.find(c.says), std::string::npos) << textOut.out;
        const auto findings = nlohmann::json::parse(wavprobe("--check --json '" + path + "'").out)["files"][0]["findings"];
        for (const auto &f : findings) {
            const std::string message = f["message"];
            // Applies to each finding of the row, not just the one whose text is given.
            EXPECT_LE(message.size(), 100u) << message;
            for (const char *internal : {"the walk", "lost at", "walked"}) {
                // detail and note are joined through dump(), as either may be null and a null does
                // not convert to a string. dump() escapes quotes and line breaks, which does not
                // matter for these phrases.
                EXPECT_EQ((message + f["detail"].dump() + f["note"].dump()).find(internal), std::string::npos)
                    << f.dump();
            }
        }
        // The remedy that mends the file: the first finding's with edits. Where
        // none mends it, no finding has edits.
        nlohmann::json fix;
        for (const auto &f : findings) {
            // Takes the first finding with edits and leaves the later ones. Edits from two
            // findings would not combine, since each set has its offsets worked out for the file
            // as it stands now; the first must therefore be enough to mend the file.
            if (fix.is_null() && !f["fix"].is_null()) {
                fix = f["fix"];
            }
        }
        // Checks both directions: a row marked as mended must have edits, and a row not so marked
        // must have none. Being an ASSERT, it ends the whole test, so later rows are not run after
        // a failure here.
        ASSERT_EQ(!fix.is_null(), c.mended) << findings.dump();
        if (!c.mended) {
            continue;
        }
        const std::string mended = tempPath("mended.wav");
        // The mended file gets a path of its own, and the edits are applied to the row's bytes in
        // memory, so the faulty file stays on disk for comparison.
        writeFile(mended, applyFix(c.bytes, fix));
        const auto again = nlohmann::json::parse(wavprobe("--check --json '" + mended + "'").out)["files"][0];
        // Nothing left to mend: notes at most (an ID3v2 tag before the header).
        for (const auto &f : again["findings"]) {
            // A note may remain, as it does where a well-formed tag still stands in front of the
            // header; a warning or an error means the remedy was incomplete or broke something
            // else.
            EXPECT_EQ(f["severity"], "note") << again["findings"].dump();
        }
        // Read as the file holds it: the plug-in's audio is the data chunk's.
        const auto &plugin = again["plugin"];
        ASSERT_EQ(plugin["result"], "WAV_OK");
        // The plug-in's reading is compared with the walk's, the two independent views of the file
        // that --check reports. A chunk's offset is that of its header, hence the 8 added to reach
        // the audio.
        bool found = false;
        for (const auto &chunk : again["walk"]["chunks"]) {
            // Stops at the first data chunk: later ones are not what the plug-in is expected to
            // play.
            if (chunk["id"] == "data" && !found) {
                EXPECT_EQ(plugin["data_start"], chunk["offset"].get<uint64_t>() + 8);
                EXPECT_EQ(plugin["data_size"], chunk["size"]);
                found = true;
            }
        }
        // Without this, a mended file whose walk lists no data chunk would pass, as the
        // comparisons in the loop would not run.
        EXPECT_TRUE(found);
    }
}

// A streaming writer's 0xFFFFFFFF over 5 GiB of audio: the plug-in hands out
// what the size field says, and no 32-bit size can hold the rest. The file
// is sparse: its audio takes no room on disk.
TEST(Check, AudioBeyondFourGiB) {
    const std::string path = tempPath("five-gib.wav");
    // A plain 44-byte header, both of its size fields at the 32-bit maximum. The audio is added by
    // extending the file, so it reads as zeros.
    writeFile(path, "RIFF" + text(wavtest::le32(0xFFFFFFFF)) + "WAVEfmt " + text(wavtest::le32(16)) +
                        text(WavBuilder::fmtPayload({})) + "data" + text(wavtest::le32(0xFFFFFFFF)));
    // The ll suffix matters: 5 << 30 does not fit a 32-bit int. The file becomes 5368709120 bytes,
    // of which 5368709076 follow the header; a size of 4294967295 leaves the last 1073741781 out
    // of reach.
    ASSERT_EQ(truncate(path.c_str(), 5ll << 30), 0);
    const Outcome r = wavprobe("--check --json '" + path + "'");
    // The same placeholder is a warning when the audio ends within its reach; here audio is lost,
    // so the run fails.
    EXPECT_EQ(r.status, 1);
    const auto file = nlohmann::json::parse(r.out)["files"][0];
    EXPECT_EQ(file["plugin"]["data_size"], 0xFFFFFFFFu);
    ASSERT_EQ(file["findings"].size(), 1u) << file["findings"].dump();
    const auto &f = file["findings"][0];
    EXPECT_EQ(f["code"], "data-size-placeholder");
    EXPECT_EQ(f["severity"], "error");
    // Converting to std::string doubles as a check that none of the three is null: the conversion
    // throws on a null.
    const std::string message = f["message"], detail = f["detail"], note = f["note"];
    EXPECT_NE(message.find("more than a RIFF size can hold"), std::string::npos) << message;
    EXPECT_NE(detail.find("hands out 4294967295 bytes from 44"), std::string::npos) << detail;
    EXPECT_EQ(note.find("re-write the data size"), std::string::npos) << note;  // no 32-bit size can say it
    EXPECT_NE(note.find("RF64"), std::string::npos) << note;
    unlink(path.c_str());
}

// Both readings in the message, with their offsets, and the remedy on a note
// line: what a person needs to see why the file plays wrong and to mend it.
TEST(Check, ScanInsideChunkGivesBothReadings) {
    // The path is relative, so the test must run from the source tree's root. The output repeats
    // the path as it was given, which is why the whole text can be compared.
    const Outcome r = wavprobe("--check tests/corpus/files/ffmpeg-pcm_s16le-22k-mono-data-in-list.wav");
    EXPECT_EQ(r.status, 1);
    // The numbers belong together: the false "data" at 60 starts the audio at 68, 12 bytes before
    // the real start at 80, so 8832 bytes are handed out instead of 8820. At 22050 Hz, 16-bit
    // mono, that is 44100 bytes a second, hence 200272 us against 200000.
    EXPECT_EQ(r.out,
              "tests/corpus/files/ffmpeg-pcm_s16le-22k-mono-data-in-list.wav:60: error: scan-inside-chunk: \"data\" "
              "inside the \"LIST\" chunk at 36 taken for the data chunk\n"
              "tests/corpus/files/ffmpeg-pcm_s16le-22k-mono-data-in-list.wav:60: note: the plug-in hands out 8832 "
              "bytes from 68 (200272 us); the data chunk at 72 holds 8820 bytes from 80 (200000 us)\n"
              "tests/corpus/files/ffmpeg-pcm_s16le-22k-mono-data-in-list.wav:60: note: move the \"LIST\" chunk at "
              "36 after the data chunk, unchanged: the \"data\" at 60 inside it is taken wherever the scan meets it\n"
              "1 file: 0 clean, 0 with warnings, 1 with errors\n");
}

// Every corpus file the expected values record as read differently by the
// scan gets scan-inside-chunk, and no other does; RF64 and Wave64 files get
// their container codes.
TEST(Check, CorpusFindingsMatchItsRecord) {
    // Unlike the corpus argument on the next line, this path is built on WAV_SOURCE_DIR, as the
    // test itself opens the file.
    const auto expected = nlohmann::json::parse(slurp(WAV_SOURCE_DIR "/tests/corpus/expected.json"));
    const Outcome r = wavprobe("--check --json tests/corpus/files");
    EXPECT_EQ(r.status, 1);
    const auto doc = nlohmann::json::parse(r.out);
    // An ASSERT, since the loop pairs the two lists by index and would read past the shorter one.
    // It also means that expected.json must list its files in the order the directory walk gives
    // them.
    ASSERT_EQ(doc["files"].size(), expected["files"].size());
    for (size_t i = 0; i < doc["files"].size(); ++i) {
        const auto &got = doc["files"][i];
        const auto &want = expected["files"][i];
        const std::string name = want["file"];
        SCOPED_TRACE(name);
        EXPECT_EQ(got["file"], "tests/corpus/files/" + name);
        // A set of codes without severities: this test is about which files get a code, and one
        // code may be reported more than once for a file.
        std::set<std::string> codes;
        for (const auto &f : got["findings"]) {
            codes.insert(f["code"]);
        }
        // The presence of the key scan_differs is what counts, not its value. Both outcomes are
        // tested, so a false alarm on an ordinary file fails as well.
        EXPECT_EQ(codes.count("scan-inside-chunk"), want.contains("scan_differs") ? 1u : 0u);
        // The container is told from the file's name, so a corpus file added in either format
        // needs "-rf64" or "-w64" in its name, and other files must not have it.
        const bool rf64 = name.find("-rf64") != std::string::npos, w64 = name.find("-w64") != std::string::npos;
        EXPECT_EQ(codes.count("container-rf64"), rf64 ? 1u : 0u);
        EXPECT_EQ(codes.count("container-w64"), w64 ? 1u : 0u);
    }
    // Adding a file to the corpus changes this count and those in JsonHasOneShape and
    // WorkersKeepTheOrder.
    EXPECT_EQ(doc["summary"]["files"], 52);
}

TEST(Check, JsonMatchesTheExample) {
    // Three files, one for each kind of outcome: an ordinary file, one misread by the scan, and a
    // container the plug-in does not take.
    const Outcome r = wavprobe(
        "--check --json samples/tone.wav tests/corpus/files/ffmpeg-pcm_s16le-22k-mono-data-in-list.wav "
        "tests/corpus/files/sndfile-pcm16-rf64.wav");
    EXPECT_EQ(r.status, 1);
    // Both sides are parsed before they are compared, so indentation and key order in the expected
    // file are free, while values, array order and the set of keys must match exactly.
    EXPECT_EQ(nlohmann::json::parse(r.out),
              nlohmann::json::parse(slurp(WAV_SOURCE_DIR "/tests/wavprobe/check.expected.json")));
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr long kSanitizerFactor = 4;  // shadow memory and allocator quarantine
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
// The feature test stands in an #if of its own, because a compiler without __has_feature could not
// parse it in the same condition that asks whether it is defined.
constexpr long kSanitizerFactor = 4;
#else
constexpr long kSanitizerFactor = 1;
#endif
#else
constexpr long kSanitizerFactor = 1;
#endif

// 64 MiB of empty JUNK chunks between fmt and data: millions of chunks, and
// the walk's memory must not grow with them, in text or JSON. The peak
// resident size of the children run here is read from the kernel; the
// bound is generous (the walk needs a few MB).
TEST(Check, ManyChunksInBoundedMemory) {
    // 64 MiB / 8 bytes a chunk / 4096 is 2048 blocks, less one to leave room for the other chunks:
    // 2047 blocks, or 8384512 empty chunks.
    const std::string path = tempPath("many-chunks.wav");
    // Just under 64 MiB in blocks of 4096 chunks.
    const uint32_t blocks = (64u << 20) / 8 / 4096 - 1, junkChunks = blocks * 4096;
    {
        // Written in pieces: the test's own memory is inherited by the
        // children it forks, and would count against them.
        const wavtest::Bytes fmt = WavBuilder::fmtPayload({});
        const wavtest::Bytes audio400 = audio(400);
        // The form type, the fmt chunk, the JUNK headers and the data chunk, without the 8 bytes
        // of "RIFF" and the size itself: 4 + 24 + 67076096 + 408 = 67076532. It must be exact, or
        // the file would get a size finding and no longer count as clean.
        const uint32_t riffSize = 4 + (8 + 16) + junkChunks * 8 + (8 + 400);
        // The stream is closed, and with that flushed, at the end of this block, before wavprobe
        // opens the file.
        std::ofstream out(path, std::ios::binary);
        out << "RIFF" << text(wavtest::le32(riffSize)) << "WAVEfmt " << text(wavtest::le32(16)) << text(fmt);
        // One block of 4096 headers, 32 KiB, is built once and written 2047 times. The explicit
        // length of 8 keeps the four zero bytes of the size, which a plain literal would lose.
        const std::string junk = [] {
            std::string block;
            for (int i = 0; i < 4096; ++i) {
                block += std::string("JUNK\0\0\0\0", 8);
            }
            return block;
        }();
        for (uint32_t i = 0; i < blocks; ++i) {
            out << junk;
        }
        out << "data" << text(wavtest::le32(400)) << text(audio400);
    }
    // ru_maxrss counts in kilobytes on Linux, so this is 64 MiB, times four under a sanitizer. The
    // file is about as large, so a run that kept all of it in memory would have next to no room
    // left for itself.
    const long boundKb = 64 * 1024 * kSanitizerFactor;
    for (const char *mode : {"--check", "--check --json"}) {
        SCOPED_TRACE(mode);
        const Outcome r = wavprobe(std::string(mode) + " '" + path + "'");
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        // RUSAGE_CHILDREN gives the peak of the largest child waited for so far, not a sum and not
        // just the last run. Children of earlier tests in the same process count too, and a
        // failure in the first mode carries over to the second.
        rusage children{};
        ASSERT_EQ(getrusage(RUSAGE_CHILDREN, &children), 0);
        EXPECT_LT(children.ru_maxrss, boundKb);
        if (std::string(mode) == "--check") {
            EXPECT_EQ(r.out, "1 file: 1 clean, 0 with warnings, 0 with errors\n");
        } else {
            // A fixed number of chunks listed, and the rest counted.
            const auto walk = nlohmann::json::parse(r.out)["files"][0]["walk"];
            const uint64_t listed = walk["chunks"].size();
            // 64 entries for 8384514 chunks, so 8384450 are counted as left out. The sum is
            // checked below, so a chunk can be neither lost nor counted twice.
            EXPECT_EQ(listed, 64u);
            // The list never leaves out the fmt chunk or the data chunk.
            EXPECT_EQ(walk["chunks"][0]["id"], "fmt ");
            // The data chunk is the very last of the file, long after the list has filled up, so a
            // place has to be kept for it.
            EXPECT_EQ(walk["chunks"][63]["id"], "data");
            EXPECT_EQ(listed + walk["chunks_left_out"].get<uint64_t>(), junkChunks + 2u);
        }
    }
    unlink(path.c_str());
}

// Every file's JSON has the same keys, whatever was found: a key that does
// not apply is null. A file that cannot be read has a null walk and a
// plug-in result of null.
TEST(Check, JsonHasOneShape) {
    // Nothing is written to this path, and it goes last on the command line, which is where its
    // entry is looked for below.
    const std::string missing = tempPath("gone.wav");
    const Outcome r = wavprobe("--check --json tests/corpus/files samples '" + missing + "'");
    const auto doc = nlohmann::json::parse(r.out);
    // nlohmann::json iterates an object in sorted key order, so equal vectors mean equal sets of
    // keys; the order in which wavprobe printed them is not tested.
    const auto keys = [](const nlohmann::json &o) {
        std::vector<std::string> k;
        for (auto it = o.begin(); it != o.end(); ++it) {
            k.push_back(it.key());
        }
        return k;
    };
    const auto &files = doc["files"];
    // 52 corpus files, one sample and the path that does not exist.
    ASSERT_EQ(files.size(), 54u);
    const auto &canonical = files[0];
    const auto &gone = files[files.size() - 1];
    ASSERT_EQ(gone["file"], missing);
    EXPECT_TRUE(gone["walk"].is_null());
    // Looked up with contains() first, as operator[] on a const object needs the key to exist. A
    // key that is null and a key that is absent are different outcomes here, and only the former
    // is right.
    EXPECT_TRUE(gone["plugin"].contains("result"));
    EXPECT_TRUE(gone["plugin"]["result"].is_null());
    EXPECT_EQ(gone["plugin"]["error"], "cannot open: No such file or directory");
    std::vector<std::string> findingKeys;
    // The first file, a readable one, serves as the model for the rest, the unreadable one
    // included. The walk's keys are compared where there is a walk.
    for (const auto &file : files) {
        SCOPED_TRACE(file["file"].get<std::string>());
        EXPECT_EQ(keys(file), keys(canonical));
        EXPECT_EQ(keys(file["plugin"]), keys(canonical["plugin"]));
        if (!file["walk"].is_null()) {
            EXPECT_EQ(keys(file["walk"]), keys(canonical["walk"]));
        }
        for (const auto &f : file["findings"]) {
            // The first finding met sets the keys for those after it. The comparison with a
            // literal list at the end also fails if no file had a finding.
            if (findingKeys.empty()) {
                findingKeys = keys(f);
            }
            EXPECT_EQ(keys(f), findingKeys);
        }
    }
    // (parsed into sorted keys)
    EXPECT_EQ(findingKeys, (std::vector<std::string>{"code", "detail", "fix", "message", "note", "offset", "severity"}));
}

// The JSON's plugin.format gives the tag as read and as the plug-in resolved
// it: an extensible sub-format counts only when its word is at most 0xFFFE.
TEST(Check, JsonGivesTheResolvedTag) {
    // The tag is set to extensible while the other fields stay those of IMA ADPCM, so the
    // sub-format word alone decides what the file resolves to: 17 resolves to 17, and 0xA7FB87AF
    // leaves the tag at 0xFFFE.
    FmtFields f = wavtest::imaFields();
    f.tag = 0xFFFE;
    const struct {
        const char *name;
        uint32_t subFormat;
        unsigned resolved;
    } cases[] = {{"IMA ADPCM sub-format", 17, 17}, {"a GUID's word above 0xFFFE", 0xA7FB87AF, 0xFFFE}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = tempPath("extensible.wav");
        writeFile(path, text(WavBuilder().riff()
                                 .chunk("fmt ", WavBuilder::fmtPayload(f) + wavtest::le16(22) + wavtest::le16(1017) +
                                                    wavtest::le32(4) + wavtest::le32(c.subFormat) + wavtest::Bytes(12, 0))
                                 .data(audio(512)).build()));
        const auto file = nlohmann::json::parse(wavprobe("--check --json '" + path + "'").out)["files"][0];
        EXPECT_EQ(file["plugin"]["format"]["tag"], 0xFFFE);
        // The plug-in's side and the walk's side are checked apart, as the verdicts compare the
        // two and need them to resolve a tag by the same rule.
        EXPECT_EQ(file["plugin"]["format"]["resolved_tag"], c.resolved);
        EXPECT_EQ(file["walk"]["format"]["resolved_tag"], c.resolved);
        EXPECT_EQ(file["walk"]["format"]["sub_format"], c.subFormat);
    }
}

// A build step gates on what it cares about: findings left out by --select
// or --ignore are neither printed nor counted, and --error-on warning makes
// a warning fail the run.
TEST(Check, SelectIgnoreAndErrorOn) {
    // The fixture gives exactly two findings, both warnings, so a row can drop one and keep the
    // other, and --error-on alone decides the status.
    const FmtFields floats = wavtest::floatFields();
    const std::string path = tempPath("float.wav");
    // IEEE float (coding-other) with a data chunk cut short (data-truncated).
    writeFile(path, text(WavBuilder().riff().fmt(floats).chunkHeader("data", 1000).raw(audio(300)).build()));
    const std::string warned = "1 file: 0 clean, 1 with warnings, 0 with errors\n";
    const std::string clean = "1 file: 1 clean, 0 with warnings, 0 with errors\n";
    // The third row writes the option with an equals sign, so both spellings are covered. In the
    // fifth, a code both selected and ignored is left out; in the last, nothing remains, so the
    // file counts as clean and even --error-on warning passes.
    const struct {
        std::string options;
        int status;
        std::vector<std::string> codes;
        std::string summary;
    } cases[] = {
        {"", 0, {"coding-other", "data-truncated"}, warned},
        {"--error-on warning", 1, {"coding-other", "data-truncated"}, warned},
        {"--error-on=error", 0, {"coding-other", "data-truncated"}, warned},
        {"--select coding-other", 0, {"coding-other"}, warned},
        {"--select data-truncated,coding-other --ignore coding-other", 0, {"data-truncated"}, warned},
        {"--ignore coding-other,data-truncated --error-on warning", 0, {}, clean},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.options);
        const Outcome r = wavprobe("--check " + c.options + " '" + path + "'");
        EXPECT_EQ(r.status, c.status);
        std::vector<std::string> codes;
        std::istringstream lines(r.out);
        for (std::string line; std::getline(lines, line);) {
            const std::string warning = path + ":";
            // Wants the path at the start of the line and the severity after it, which leaves out
            // the note lines and the summary.
            if (line.rfind(warning, 0) == 0 && line.find(": warning: ") != std::string::npos) {
                // 11 is the length of ": warning: ". In a line such as "x.wav:44: warning:
                // coding-other: text" the code runs from there to the next colon, which gives
                // "coding-other".
                const size_t at = line.find(": warning: ") + 11;
                codes.push_back(line.substr(at, line.find(':', at) - at));
            }
        }
        // Compares vectors, so the order of printing counts as well: coding-other, which belongs
        // to the header, comes before data-truncated.
        EXPECT_EQ(codes, c.codes) << r.out;
        EXPECT_NE(r.out.find(c.summary), std::string::npos) << r.out;
    }
    // Status 2 marks wrong usage, apart from 1 for a file with errors: a code that does not exist,
    // a severity that --error-on does not take, and --select without --check.
    EXPECT_EQ(wavprobe("--check --select no-such-code '" + path + "'").status, 2);
    EXPECT_EQ(wavprobe("--check --error-on note '" + path + "'").status, 2);
    EXPECT_EQ(wavprobe("--select coding-other '" + path + "'").status, 2);
}

// A mistyped path fails the gate whatever --select and --ignore leave: a
// file that cannot be read is always an error.
TEST(Check, UnreadableIsAlwaysAnError) {
    const std::string missing = tempPath("no-such.wav");
    // None of the selections names the unreadable code, so each would drop the finding if it were
    // filtered like the others.
    for (const char *options : {"", "--select scan-inside-chunk,fmt-short --error-on warning",
                                "--select coding-other", "--ignore scan-inside-chunk,coding-other"}) {
        // The offset in the expected line is 0, as there is no place in the file to point at, and
        // the system's reason is passed on in the text.
        SCOPED_TRACE(options);
        const Outcome r = wavprobe(std::string("--check ") + options + " '" + missing + "'");
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.out.find(missing + ":0: error: unreadable: cannot open: No such file or directory\n"),
                  std::string::npos)
            << r.out;
        EXPECT_NE(r.out.find("1 file: 0 clean, 0 with warnings, 1 with errors\n"), std::string::npos) << r.out;
    }
    // Naming the code in --ignore is refused as wrong usage, status 2, instead of being accepted
    // without effect.
    const Outcome ignored = wavprobe("--check --ignore unreadable '" + missing + "'");
    EXPECT_EQ(ignored.status, 2);
    EXPECT_NE(ignored.err.find("a file that cannot be read is always an error"), std::string::npos) << ignored.err;
}

TEST(Check, BadUsageIsTwo) {
    // In order: an option that does not go with --check, a worker count of zero, standard input
    // named twice though it can be read once, and no file at all.
    EXPECT_EQ(wavprobe("--check --pieces samples/tone.wav").status, 2);
    EXPECT_EQ(wavprobe("--check --jobs 0 samples/tone.wav").status, 2);
    EXPECT_EQ(wavprobe("--check - - < samples/tone.wav").status, 2);
    EXPECT_EQ(wavprobe("--check").status, 2);
    // --jobs goes with --check, as --select does.
    const Outcome jobs = wavprobe("--jobs 2 samples/tone.wav");
    // The status alone would not show that the option was refused for want of --check, so the
    // message is checked too.
    EXPECT_EQ(jobs.status, 2);
    EXPECT_NE(jobs.err.find("--jobs, --select, --ignore and --error-on go with --check"), std::string::npos) << jobs.err;
}

// Nested folders in name order, a symbolic link back up that is not
// followed round, a file that cannot be opened, and a FIFO that is skipped.
TEST(Check, DirectoriesAreWalked) {
    const std::string top = tempPath("tree");
    // The old tree is removed first: symlink() and mkfifo() fail when the name exists, so a second
    // run in the same place would stop at the ASSERTs below.
    ASSERT_EQ(system(("rm -rf '" + top + "' && mkdir -p '" + top + "/b/deeper' '" + top + "/a'").c_str()), 0);
    const std::string wav = text(canonicalWav(audio(500)));
    writeFile(top + "/b/deeper/z.wav", wav);
    writeFile(top + "/a/one.wav", wav);
    // The name has no .wav ending, yet it must be listed: a directory's files are checked whatever
    // they are called.
    writeFile(top + "/b/not-a-wav.txt", "plain text\n");
    // The target is relative to the link's own folder, b, so it points at the top of the tree;
    // following it would come back to b without end.
    ASSERT_EQ(symlink("..", (top + "/b/loop").c_str()), 0);
    // A link to nothing: it is listed under its name and then fails to open, which is the
    // unreadable entry expected first.
    ASSERT_EQ(symlink("nowhere", (top + "/a/gone.wav").c_str()), 0);
    // Opening a FIFO to read blocks until something opens it to write, so a walk that did not skip
    // it would hang this test.
    ASSERT_EQ(mkfifo((top + "/a/pipe").c_str(), 0600), 0);
    const Outcome r = wavprobe("--check --json '" + top + "'");
    EXPECT_EQ(r.status, 1);
    const auto doc = nlohmann::json::parse(r.out);
    std::vector<std::string> files;
    for (const auto &f : doc["files"]) {
        files.push_back(f["file"]);
    }
    // Neither the loop nor the pipe appears. An ASSERT, as the lines below rely on gone.wav being
    // the first entry.
    ASSERT_EQ(files, (std::vector<std::string>{top + "/a/gone.wav", top + "/a/one.wav",
                                               top + "/b/deeper/z.wav", top + "/b/not-a-wav.txt"}));
    EXPECT_EQ(doc["files"][0]["findings"][0]["code"], "unreadable");
    EXPECT_EQ(doc["files"][0]["findings"][0]["message"], "cannot open: No such file or directory");
    // Clean are one.wav and z.wav; the errors are the dangling link and the text file, which is
    // not WAV.
    EXPECT_EQ(doc["summary"], nlohmann::json::parse(R"({"files": 4, "clean": 2, "warnings": 0, "errors": 2})"));
}

// Workers share nothing and the output keeps the order the files were given.
TEST(Check, WorkersKeepTheOrder) {
    // The run with one worker is the reference, so any difference in order or content comes from
    // running several. The files differ in size and findings, which gives workers the chance to
    // finish out of order.
    const Outcome one = wavprobe("--check --jobs 1 tests/corpus/files samples");
    const Outcome many = wavprobe("--check --jobs 8 tests/corpus/files samples");
    EXPECT_EQ(many.status, one.status);
    EXPECT_EQ(many.out, one.out);
    // Tests that the reference itself is right, as two equally empty outputs would match too. 37 +
    // 11 + 5 makes up the 53 files.
    EXPECT_NE(one.out.find("53 files: 37 clean, 11 with warnings, 5 with errors\n"), std::string::npos) << one.out;
}

TEST(Check, StandardInputIsReadIntoMemory) {
    // Standard input cannot be relied on to seek, while the plug-in's host must offer seeking,
    // hence the reading into memory; the limit tried next bounds what that takes.
    const Outcome r = wavprobe("--check - < samples/tone.wav");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "1 file: 1 clean, 0 with warnings, 0 with errors\n");
    // The sample holds more than 1000 bytes, so the limit is exceeded. That is reported as a
    // finding on a file named "-" with status 1, not as wrong usage.
    const Outcome big = wavprobe("--check --max-stdin 1000 - < samples/tone.wav");
    EXPECT_EQ(big.status, 1);
    EXPECT_NE(big.out.find("-:0: error: unreadable: standard input holds more than 1000 bytes (--max-stdin "
                           "raises the limit)"),
              std::string::npos)
        << big.out;
    // The plain report, without --check, takes "-" in the same way.
    const Outcome plain = wavprobe("- < samples/tone.wav");
    EXPECT_EQ(plain.status, 0) << plain.err;
    EXPECT_NE(plain.out.find("duration         3000000 us"), std::string::npos);
}

// The refusal says what is actually missing when the walk knows it.
TEST(Check, RefusalsNameWhatIsMissing) {
    // The plug-in answers WAV_END_OF_TRACK in all four cases, so its result alone would not tell a
    // user which chunk or container is the trouble; the sentence before it has to.
    const struct {
        const char *name;
        std::string bytes;
        std::string message;
    } cases[] = {
        {"no fmt", text(WavBuilder().riff().data(audio(64)).build()), "no fmt chunk in the RIFF/WAVE stream"},
        {"no data", text(WavBuilder().riff().fmt({}).build()), "no data chunk in the RIFF/WAVE stream"},
        {"RF64", "RF64" + std::string("\xFF\xFF\xFF\xFF", 4) + "WAVEds64" + std::string(40, '\0'),
         "an RF64 file: the plug-in reads only little-endian RIFF/WAVE"},
        {"text", "hello\n", "not a WAV stream: no RIFF/WAVE header found"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = tempPath("refused.wav");
        writeFile(path, c.bytes);
        // No --check here: a refusal in the plain mode goes to standard error and is compared
        // whole, so nothing else may be printed there.
        const Outcome r = wavprobe("'" + path + "'");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "wavprobe: " + path + ": " + c.message + " (WAV_END_OF_TRACK)\n");
    }
}

}  // namespace
