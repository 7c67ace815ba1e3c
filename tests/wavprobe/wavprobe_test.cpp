// wavprobe end to end: the real program on the shipped sample and on bad
// input, as a person runs it.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>

#include "wavprobe_run.h"

namespace {

using namespace wavprobe_test;

// The payload of the sample's data chunk, found by walking its chunks.
std::string dataChunk(const std::string &wav) {
    // The first chunk header follows the 12 bytes of "RIFF", the RIFF size and "WAVE".
    size_t at = 12;
    while (at + 8 <= wav.size()) {
        // Each byte goes through uint8_t because a plain char may be signed and would smear its
        // sign over the higher bytes. The top byte is widened to 32 bits before its shift, so a
        // value of 0x80 or more does not shift into an int's sign bit.
        const uint32_t size = uint8_t(wav[at + 4]) | uint8_t(wav[at + 5]) << 8 |
                              uint8_t(wav[at + 6]) << 16 | uint32_t(uint8_t(wav[at + 7])) << 24;
        if (wav.compare(at, 4, "data") == 0) {
            return wav.substr(at + 8, size);
        }
        // A chunk with an odd size is followed by one pad byte that its size does not count: a
        // size of 5 moves on by 8 + 5 + 1 = 14 bytes.
        at += 8 + size + (size & 1);
    }
    // Without a data chunk the payload is empty, so a caller has to check the size before it
    // compares anything with it.
    return {};
}

const char kSample[] = "samples/tone.wav";

TEST(Wavprobe, JsonReportOfTheSample) {
    const Outcome r = wavprobe("--json samples/tone.wav");
    ASSERT_EQ(r.status, 0) << r.err;
    nlohmann::json got = nlohmann::json::parse(r.out);
    const std::string version = got["files"][0]["plugin_version"];
    // The version ends in a build stamp that differs from build to build. It is matched by pattern
    // here and then erased, so that the rest of the report can be compared whole with the stored
    // one.
    EXPECT_TRUE(std::regex_match(version, std::regex("KTR_DOV-AVSTACK_WAVPARSER_03\\.01\\.05_LINUX  build on .+")));
    got["files"][0].erase("plugin_version");
    EXPECT_EQ(got, nlohmann::json::parse(slurp(WAV_SOURCE_DIR "/tests/wavprobe/tone.expected.json")));
}

TEST(Wavprobe, TextReportNamesTheCoding) {
    const Outcome r = wavprobe(kSample);
    ASSERT_EQ(r.status, 0) << r.err;
    // 132300 bytes at 44100 bytes a second are exactly 3 seconds, so nothing is rounded in this
    // total, unlike in the sum of the pieces below.
    EXPECT_NE(r.out.find("duration         3000000 us (0:00:03.000000)"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("PCM 16-bit (decoder type 1, subtype 2)"), std::string::npos) << r.out;
}

TEST(Wavprobe, PiecesAndTheirTotals) {
    const Outcome r = wavprobe("--pieces samples/tone.wav");
    ASSERT_EQ(r.status, 0) << r.err;
    // 132300 bytes at 44100 bytes a second: 8 full pieces and one of 1228.
    EXPECT_NE(r.out.find("9 pieces, 132300 bytes, ends at 2999997 us of 3000000 us"), std::string::npos)
        << r.out;
    // The expected times are sums of durations cut to whole microseconds. A full piece of 16384
    // bytes lasts 371519 us, eight of them put the last piece at 2972152 us, and its 27845 us end
    // the list at 2999997 us, 3 us short of the file's duration.
    EXPECT_NE(r.out.find("piece      8  timestamp      2972152 us  duration     27845 us  size     1228"),
              std::string::npos) << r.out;
    const Outcome big = wavprobe("--json --pieces --grant 65536 samples/tone.wav");
    ASSERT_EQ(big.status, 0);
    const auto j = nlohmann::json::parse(big.out)["files"][0];
    // A larger grant makes larger pieces: 65536 + 65536 + 1228 = 132300 bytes, so three pieces
    // with the same total as before.
    EXPECT_EQ(j["pieces"].size(), 3u);
    EXPECT_EQ(j["pieces"][0]["size"], 65536);
    EXPECT_EQ(j["totals"]["bytes"], 132300);
}

TEST(Wavprobe, ExtractWritesTheDataChunk) {
    const std::string want = dataChunk(slurp(WAV_SOURCE_DIR "/samples/tone.wav"));
    // Checked before the program runs: if the walk above found nothing, an empty output file would
    // otherwise compare equal to an empty expectation.
    ASSERT_EQ(want.size(), 132300u);
    const std::string out = tempPath("payload.raw");
    const Outcome r = wavprobe("--extract '" + out + "' samples/tone.wav");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(slurp(out), want);
    // To standard output, the payload alone; the report goes to stderr.
    const Outcome piped = wavprobe("--extract - samples/tone.wav");
    ASSERT_EQ(piped.status, 0);
    EXPECT_EQ(piped.out, want);
    EXPECT_NE(piped.err.find("PCM 16-bit"), std::string::npos);
}

TEST(Wavprobe, PayloadThatCannotBeWrittenFails) {
    // On Linux /dev/full opens normally and fails each write for lack of space, so this covers an
    // error that shows up after the output was opened. The nonexistent directory below covers a
    // failing open.
    const Outcome full = wavprobe("--extract /dev/full samples/tone.wav");
    EXPECT_EQ(full.status, 1);
    EXPECT_EQ(full.err, "wavprobe: samples/tone.wav: cannot write the payload: No space left on device\n");
    const Outcome nowhere = wavprobe("--extract /nonexistent/payload.raw samples/tone.wav");
    EXPECT_EQ(nowhere.status, 1);
    EXPECT_NE(nowhere.err.find("cannot write"), std::string::npos);
}

TEST(Wavprobe, SeekStartsOnTheWholeSecond) {
    const Outcome r = wavprobe("--json --pieces --seek 1.5 samples/tone.wav");
    ASSERT_EQ(r.status, 0) << r.err;
    const auto j = nlohmann::json::parse(r.out)["files"][0];
    EXPECT_EQ(j["seek_us"], 1500000);
    // The request for 1.5 s is reported unchanged as seek_us, but the pieces begin at 1 s. Only
    // the first second's 44100 bytes are skipped, which leaves 88200.
    EXPECT_EQ(j["pieces"][0]["timestamp_us"], 1000000);
    EXPECT_EQ(j["totals"]["bytes"], 132300 - 44100);
}

TEST(Wavprobe, FailuresAreOneLineEach) {
    const std::string notWav = tempPath("notes.txt");
    writeFile(notWav, "just some text, no RIFF here\n");
    const struct {
        const char *name;
        std::string file;
        std::string message;
    } cases[] = {
        {"not a WAV stream", notWav, "not a WAV stream: no RIFF/WAVE header found (WAV_END_OF_TRACK)"},
        {"missing", "no-such-file.wav", "cannot open: No such file or directory (WAV_ERR_OPEN_FAILED)"},
        {"a directory", "samples", "is a directory (--check walks directories) (WAV_ERR_OPEN_FAILED)"},
        // A device never ends: the scan would read it for ever.
        {"a device", "/dev/zero",
         "not a regular file: a device or a pipe is read with '-' from standard input (WAV_ERR_OPEN_FAILED)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome r = wavprobe("'" + c.file + "'");
        EXPECT_EQ(r.status, 1);
        // The whole of stderr is compared, so a second line or a changed prefix fails as surely as
        // a wrong message.
        EXPECT_EQ(r.err, "wavprobe: " + c.file + ": " + c.message + "\n");
        EXPECT_EQ(r.out, "");
    }
}

TEST(Wavprobe, OneBadFileAmongGoodOnes) {
    const Outcome r = wavprobe("samples/tone.wav no-such-file.wav samples/tone.wav");
    EXPECT_EQ(r.status, 1);
    // A missing file in the middle must not stop the run: it costs one error line and the exit
    // status, while the good files before and after it are still reported.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1);
    size_t reports = 0;
    // The loop's step moves one past each match, since searching again from the match itself would
    // find it for ever.
    for (size_t at = 0; (at = r.out.find("samples/tone.wav\n", at)) != std::string::npos; ++at) {
        ++reports;
    }
    EXPECT_EQ(reports, 2u);
    const Outcome j = wavprobe("--json samples/tone.wav no-such-file.wav");
    EXPECT_EQ(j.status, 1);
    const auto doc = nlohmann::json::parse(j.out);
    // The failed file keeps its entry, in the order of the arguments, with its result in place of
    // a report.
    ASSERT_EQ(doc["files"].size(), 2u);
    EXPECT_EQ(doc["files"][1]["result"], "WAV_ERR_OPEN_FAILED");
}

TEST(Wavprobe, FileNamesAreEscapedInJson) {
    // The quote, backslash and tab pass through the shell untouched inside single quotes. Parsing
    // the report has to give back the very same name.
    const std::string odd = tempPath("quote\"back\\slash\ttab.wav");
    writeFile(odd, slurp(WAV_SOURCE_DIR "/samples/tone.wav"));
    const Outcome r = wavprobe("--json '" + odd + "'");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(nlohmann::json::parse(r.out)["files"][0]["file"], odd);
}

TEST(Wavprobe, GrantBelowThePieceSizeIsRefused) {
    const Outcome r = wavprobe("--pieces --grant 100 samples/tone.wav");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("(WAV_ERR_NO_OUTPUT_BUFFER)"), std::string::npos) << r.err;
}

TEST(Wavprobe, Options) {
    const Outcome v = wavprobe("--version");
    EXPECT_EQ(v.status, 0);
    // Searching backwards from position 0 can match only at the start, so this checks a prefix and
    // leaves the build stamp after it open.
    EXPECT_EQ(v.out.rfind("wavprobe " WAV_PACKAGE_VERSION "\nplug-in  KTR_DOV-AVSTACK_WAVPARSER_03.01.05_LINUX  build on ", 0), 0u)
        << v.out;
    const Outcome h = wavprobe("--help");
    EXPECT_EQ(h.status, 0);
    EXPECT_NE(h.out.find("--extract=OUT"), std::string::npos);
    // Errors in the command line exit with 2, while a file that cannot be read or parsed exits
    // with 1.
    EXPECT_EQ(wavprobe("--no-such-option samples/tone.wav").status, 2);
    EXPECT_EQ(wavprobe("").status, 2);
    EXPECT_EQ(wavprobe("--grant 0 samples/tone.wav").status, 2);
    EXPECT_EQ(wavprobe("--seek -1 samples/tone.wav").status, 2);
    // A bad option is one error line and the hint, whatever getopt thinks.
    const struct {
        const char *args, *error;
    } bad[] = {
        {"--bogus samples/tone.wav", "wavprobe: unrecognized option '--bogus'"},
        {"--bogus=3 samples/tone.wav", "wavprobe: unrecognized option '--bogus'"},
        {"-z samples/tone.wav", "wavprobe: unrecognized option '-z'"},
        {"samples/tone.wav --grant", "wavprobe: option '--grant' needs a value"},
        {"samples/tone.wav -g", "wavprobe: option '-g' needs a value"},
    };
    for (const auto &c : bad) {
        const Outcome r = wavprobe(c.args);
        EXPECT_EQ(r.status, 2) << c.args;
        // An exact comparison, so a message printed by getopt itself would show up here as an
        // extra line.
        EXPECT_EQ(r.err, std::string(c.error) + "\nTry 'wavprobe --help' for more information.\n") << c.args;
    }
    const Outcome missingPlugin = wavprobe("--plugin /nonexistent/plugin.so samples/tone.wav");
    EXPECT_EQ(missingPlugin.status, 2);
    EXPECT_NE(missingPlugin.err.find("cannot load the plug-in"), std::string::npos);
}

}  // namespace
