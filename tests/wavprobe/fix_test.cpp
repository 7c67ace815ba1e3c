// wavprobe --fix end to end: a fixture for every code, fixed and unfixed;
// the repaired file checked again, its audio as the plug-in hands it out
// set against the audio the fixture holds, its other chunks looked for;
// --in-place under a file-size limit that fails the write part way; the
// corpus repaired.
#include <gtest/gtest.h>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>

#include <nlohmann/json.hpp>

#include "wav_builder.h"
#include "wavprobe_run.h"

namespace {

using namespace wavprobe_test;
using wavtest::canonicalWav;
using wavtest::FmtFields;
using wavtest::WavBuilder;
using wavtest::operator+;

std::string text(const wavtest::Bytes &b) { return std::string(b.begin(), b.end()); }
std::string audio(size_t n) { return text(wavtest::audioPattern(n)); }
wavtest::Bytes bytesOf(const std::string &s) { return wavtest::Bytes(s.begin(), s.end()); }
std::string chunk(const std::string &id, const std::string &payload) {
    return text(WavBuilder().chunk(id, bytesOf(payload)).build());
}
std::string le32(uint32_t v) { return text(wavtest::le32(v)); }
std::string le64(uint64_t v) { return le32(static_cast<uint32_t>(v)) + le32(static_cast<uint32_t>(v >> 32)); }

// The names in a directory, but . and ..
std::set<std::string> listing(const std::string &dir) {
    std::set<std::string> names;
    if (DIR *d = opendir(dir.c_str())) {
        while (const dirent *e = readdir(d)) {
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") {
                names.insert(e->d_name);
            }
        }
        closedir(d);
    }
    return names;
}

std::string freshDir(const std::string &name) {
    const std::string dir = tempPath(name);
    EXPECT_EQ(system(("rm -rf '" + dir + "' && mkdir -p '" + dir + "'").c_str()), 0);
    return dir;
}

// The codes --check finds in a file, and its exit status.
std::multiset<std::string> codesOf(const std::string &path, int *status = nullptr) {
    const Outcome r = wavprobe("--check --json '" + path + "'");
    if (status != nullptr) {
        *status = r.status;
    }
    std::multiset<std::string> codes;
    const auto doc = nlohmann::json::parse(r.out);
    for (const auto &f : doc["files"][0]["findings"]) {
        codes.insert(f["code"].get<std::string>());
    }
    return codes;
}

// The audio the plug-in hands out from a file.
std::string pluginAudio(const std::string &path) {
    const std::string raw = path + ".raw";
    const Outcome r = wavprobe("-x '" + raw + "' '" + path + "'");
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string out = slurp(raw);
    unlink(raw.c_str());
    return out;
}

// wavprobe under a file-size limit of one block: its first write past 512
// bytes (1024 where the shell counts in KiB) fails with EFBIG.
Outcome limited(const std::string &args) {
    const std::string out = tempPath("limited.out"), err = tempPath("limited.err");
    const std::string cmd = "cd '" WAV_SOURCE_DIR "' && sh -c \"ulimit -f 1 && exec " WAV_LAUNCHER " '" WAVPROBE
                            "' " + args + "\" >'" + out + "' 2>'" + err + "'";
    const int raw = system(cmd.c_str());
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(out), slurp(err)};
}

mode_t modeOf(const std::string &path) {
    struct stat st {};
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

struct Row {
    const char *name;
    std::string bytes;
    const char *code;
    enum { None, Safe, Unsafe } fix;
    std::string audio;              // what the file holds, as the repaired file must hand it out
    std::vector<std::string> keep;  // bytes of the original the repaired file holds unchanged
};

std::vector<Row> rows() {
    FmtFields twelve;  // 12-bit samples in 16-bit words
    twelve.bitsPerSample = 12;
    FmtFields slow;
    slow.avgBytesPerSec = 1000;
    FmtFields align3;
    align3.blockAlign = 3;
    align3.avgBytesPerSec = 44100 * 3;
    FmtFields imaAlign0 = wavtest::imaFields();
    imaAlign0.blockAlign = 0;
    const FmtFields mono12 = wavtest::mono12Fields();
    const FmtFields floats = wavtest::floatFields();
    FmtFields extensible;
    extensible.tag = 0xFFFE;
    // An extensible header: extension size 22, valid bits, channel mask 3,
    // the sub-format's first word and the rest of its identifier.
    const auto ext = [](uint16_t valid, uint32_t first, const std::string &rest) {
        return text(wavtest::le16(22) + wavtest::le16(valid) + wavtest::le32(3) + wavtest::le32(first)) + rest;
    };
    const std::string registered("\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 12);
    const std::string fmt16 = text(WavBuilder::fmtPayload({}));
    const std::string a = audio(2000);
    const std::string wav = text(canonicalWav(bytesOf(a)));
    const std::string info = "INFOINAM" + le32(5) + "Take" + std::string(2, '\0');
    const std::string listData = "INFOdata" + le32(0x04030201);
    const std::string list = chunk("LIST", info);
    const auto riff = [](const std::string &body) { return "RIFF" + le32(uint32_t(body.size() + 4)) + "WAVE" + body; };
    // 20-bit samples in 24-bit words, extensible.
    FmtFields w20;
    w20.tag = 0xFFFE;
    w20.blockAlign = 6;
    w20.avgBytesPerSec = 44100 * 6;
    w20.bitsPerSample = 20;
    const std::string fmt20 = text(WavBuilder::fmtPayload(w20)) + ext(20, 1, registered);
    // An RF64 file whose sizes fit 32 bits.
    const std::string rf64Body = "WAVE" + std::string("ds64") + le32(28) + le64(4 + 36 + 24 + 8 + 2000) + le64(2000) +
                                 le64(500) + le32(0) + chunk("fmt ", fmt16) + "data" + le32(0xFFFFFFFF) + a;
    // A writer that restarted: its first header, then the complete file.
    const std::string stale = "RIFF" + le32(36) + "WAVEfmt " + le32(16) + fmt16 + "data" + le32(8) + wav;
    const std::string id3Riff = std::string("ID3\x04\x00\x00\x00\x00\x00\x0A", 10) + "RIFF" + std::string(6, '\0');
    std::string lowerCase = riff(chunk("LIST", "INFOINAM" + le32(4) + "WAVE") + chunk("fmt ", fmt16) + chunk("data", a));
    lowerCase.replace(8, 4, "wave");
    const std::string fmt14 = fmt16.substr(0, 14);
    const std::string vendor = text(WavBuilder::fmtPayload(extensible)) + ext(16, 1, std::string(12, '\x5A'));
    const std::string ambisonic =
        text(WavBuilder::fmtPayload(extensible)) + ext(16, 1, std::string("\x21\x07\xD3\x11\x86\x44\xC8\xC1\xCA\x00\x00\x00", 12));
    const std::string adpcm = text(wavtest::adpcmWav(wavtest::audioPattern(16384), imaAlign0));
    FmtFields fast;  // a byte rate whose bit rate wraps the plug-in's 32 bits
    fast.channels = 1;
    fast.bitsPerSample = 8;
    fast.blockAlign = 1;
    fast.sampleRate = fast.avgBytesPerSec = 0x20000000;
    return {
        // The fixes.
        {"RIFF size off", "RIFF" + le32(9999) + wav.substr(8), "riff-size-mismatch", Row::Safe, a, {}},
        {"an ID3v1 tag after the form", wav + "TAG" + std::string(125, ' '), "trailing-bytes", Row::Unsafe, a, {}},
        {"\"data\" in a LIST text", riff(chunk("fmt ", fmt16) + chunk("LIST", listData) + chunk("data", a) + list),
         "scan-inside-chunk", Row::Safe, a, {chunk("LIST", listData), list}},
        {"\"data\" in a bext before the data chunk", riff(chunk("fmt ", fmt16) + chunk("bext", "desc data here") + chunk("data", a)),
         "scan-inside-chunk", Row::Safe, a, {chunk("bext", "desc data here")}},
        {"cue points whose bytes spell \"data\"",
         riff(chunk("fmt ", fmt16) + chunk("cue ", le32(1) + le32(1) + le32(0) + "data" + le32(0) + le32(0) + le32(7)) +
              chunk("data", a)),
         "scan-inside-chunk", Row::Safe, a,
         {chunk("cue ", le32(1) + le32(1) + le32(0) + "data" + le32(0) + le32(0) + le32(7))}},
        {"a stale 12-bit fmt in JUNK", riff(chunk("JUNK", "fmt " + le32(16) + text(WavBuilder::fmtPayload(mono12))) +
                                            chunk("fmt ", fmt16) + chunk("data", a)),
         "scan-inside-chunk", Row::Safe, a, {chunk("JUNK", "fmt " + le32(16) + text(WavBuilder::fmtPayload(mono12)))}},
        {"an ID3v2 tag whose text holds RIFF", id3Riff + wav, "riff-elsewhere", Row::Safe, a, {id3Riff}},
        {"junk before the header", "RIFF junk " + wav, "riff-elsewhere", Row::Unsafe, a, {}},
        {"form type in lower case", lowerCase, "riff-elsewhere", Row::Safe, a,
         {chunk("LIST", "INFOINAM" + le32(4) + "WAVE")}},
        {"a stale header", stale, "stale-header", Row::Unsafe, a, {}},
        {"an ID3v2 size past the RIFF header", std::string("ID3\x04\x00\x00\x00\x00\x00\x64", 10) + std::string(10, '\0') + wav,
         "id3-size-overrun", Row::Safe, a, {}},
        {"an odd LIST without its pad byte before fmt",
         riff("LIST" + le32(5) + "INFOx" + chunk("fmt ", fmt16) + chunk("data", a)), "fmt-missing", Row::Safe, a,
         {"LIST" + le32(5) + "INFOx"}},
        {"an odd LIST without its pad byte before data",
         riff(chunk("fmt ", fmt16) + "LIST" + le32(5) + "INFOx" + chunk("data", a)), "data-missing", Row::Safe, a,
         {"LIST" + le32(5) + "INFOx"}},
        {"an odd LIST without its pad byte after the data",
         riff(chunk("fmt ", fmt16) + chunk("data", a) + "LIST" + le32(5) + "INFOx" + chunk("id3 ", "abcd")),
         "pad-byte-missing", Row::Safe, a, {"LIST" + le32(5) + "INFOx", chunk("id3 ", "abcd")}},
        {"a LIST whose size runs past the end", riff(chunk("fmt ", fmt16) + "LIST" + le32(100000) + "INFO" + chunk("data", a)),
         "data-missing", Row::Safe, a, {"INFO"}},
        {"a 14-byte PCM fmt", riff(chunk("fmt ", fmt14) + chunk("data", a)), "fmt-short", Row::Safe, a, {}},
        {"12-bit PCM in 16-bit words", text(canonicalWav(bytesOf(a), twelve)), "unsupported-width", Row::Unsafe, a, {}},
        {"20-bit extensible PCM in 24-bit words", riff(chunk("fmt ", fmt20) + chunk("data", audio(2400))),
         "unsupported-width", Row::Safe, audio(2400), {}},
        {"a vendor's sub-format identifier", riff(chunk("fmt ", vendor) + list + chunk("data", a)), "subformat-guid",
         Row::Unsafe, a, {list}},
        {"data before fmt", riff(chunk("data", a) + list + chunk("fmt ", fmt16)), "data-before-fmt", Row::Safe, a, {list}},
        {"data size 0, a LIST after the audio", riff(chunk("fmt ", fmt16) + "data" + le32(0) + a + list),
         "data-size-placeholder", Row::Safe, a, {list}},
        {"data size 0xFFFFFFFF, audio ending in part of a frame",
         riff(chunk("fmt ", fmt16) + "data" + le32(0xFFFFFFFF) + audio(2001)), "data-size-placeholder", Row::Unsafe,
         audio(2000), {}},
        {"data cut short", riff(chunk("fmt ", fmt16) + "data" + le32(5000) + a), "data-truncated", Row::Safe, a, {}},
        {"block alignment 3 on 16-bit stereo", text(canonicalWav(bytesOf(a), align3)), "block-align-mismatch", Row::Safe,
         a, {}},
        {"byte rate 1000", text(canonicalWav(bytesOf(a), slow)), "byte-rate-mismatch", Row::Safe, a, {}},
        {"IMA ADPCM, block alignment 0", adpcm, "adpcm-block-geometry", Row::Safe, text(wavtest::audioPattern(16384)), {}},
        {"RF64 whose sizes fit 32 bits", "RF64" + le32(0xFFFFFFFF) + rf64Body, "container-rf64", Row::Safe, a,
         {chunk("fmt ", fmt16)}},
        {"BW64 whose sizes fit 32 bits", "BW64" + le32(0xFFFFFFFF) + rf64Body, "container-rf64", Row::Safe, a,
         {chunk("fmt ", fmt16)}},
        // No fix.
        {"not WAV", "some text with no container at all\n" + a, "not-wav", Row::None, {}, {}},
        {"Wave64", std::string("riff\x2E\x91\xCF\x11\xA5\xD6\x28\xDB\x04\xC1\x00\x00", 16) + a, "container-w64", Row::None,
         {}, {}},
        {"RIFX", "RIFX" + std::string("\0\0\0\x40", 4) + "WAVEfmt " + a, "container-rifx", Row::None, {}, {}},
        {"AIFF", "FORM" + std::string("\0\0\0\x40", 4) + "AIFFCOMM" + a, "container-aiff", Row::None, {}, {}},
        {"RF64 with no ds64", "RF64" + le32(0xFFFFFFFF) + "WAVEJUNK" + le32(uint32_t(wav.size())) + wav, "container-rf64",
         Row::None, {}, {}},
        {"cut inside the fmt chunk", "RIFF" + le32(22) + "WAVEfmt " + le32(16) + std::string(10, '\1'), "header-cut",
         Row::None, {}, {}},
        {"IEEE float", text(canonicalWav(bytesOf(a), floats)), "coding-other", Row::None, {}, {}},
        {"an ID3v2 tag in front", std::string("ID3\x04\x00\x00\x00\x00\x00\x0A", 10) + std::string(10, '\0') + wav,
         "prefix-before-riff", Row::None, {}, {}},
        {"an ambisonic B-format identifier", riff(chunk("fmt ", ambisonic) + chunk("data", a)), "subformat-guid",
         Row::None, {}, {}},
        {"a byte rate whose bit rate wraps", text(canonicalWav(wavtest::audioPattern(1 << 20), fast)),
         "duration-mismatch", Row::None, {}, {}},
    };
}

TEST(Fix, EveryCodeFromAFixture) {
    int index = 0;
    for (const Row &row : rows()) {
        SCOPED_TRACE(row.name);
        const std::string dir = freshDir("row" + std::to_string(index++));
        const std::string in = dir + "/in.wav", fixed = dir + "/in.fixed.wav";
        writeFile(in, row.bytes);
        // The fault shows before the fix.
        int checkStatus = 0;
        ASSERT_EQ(codesOf(in, &checkStatus).count(row.code), 1u);
        const std::string unsafe = row.fix == Row::Unsafe ? "--unsafe-fixes " : "";

        // --diff says what would change, and which kind, and writes nothing.
        const Outcome diff = wavprobe("--diff " + unsafe + "'" + in + "'");
        const std::string kind = row.fix == Row::Unsafe ? ": unsafe fix: " : ": fix: ";
        EXPECT_EQ(diff.out.find(kind + row.code + ": ") != std::string::npos, row.fix != Row::None) << diff.out;
        EXPECT_EQ(listing(dir), std::set<std::string>{"in.wav"});
        EXPECT_TRUE(slurp(in) == row.bytes);

        if (row.fix == Row::None) {
            const Outcome r = wavprobe("--fix --unsafe-fixes '" + in + "'");
            EXPECT_EQ(r.status, checkStatus) << r.out;
            EXPECT_NE(r.out.find(row.code), std::string::npos) << r.out;
            EXPECT_NE(r.out.find("0 fixes applied to 0 files"), std::string::npos) << r.out;
            EXPECT_EQ(listing(dir), std::set<std::string>{"in.wav"});
            continue;
        }
        if (row.fix == Row::Unsafe) {
            // Without --unsafe-fixes it is left, and wavprobe says so.
            const Outcome safe = wavprobe("--fix '" + in + "'");
            EXPECT_NE(safe.out.find("more with --unsafe-fixes"), std::string::npos) << safe.out;
            EXPECT_EQ(codesOf(access(fixed.c_str(), F_OK) == 0 ? fixed : in).count(row.code), 1u);
            unlink(fixed.c_str());
        }

        const Outcome r = wavprobe("--fix " + unsafe + "'" + in + "'");
        EXPECT_NE(r.out.find(": fixed: " + std::string(row.code) + ": "), std::string::npos) << r.out;
        EXPECT_TRUE(slurp(in) == row.bytes);
        ASSERT_EQ(listing(dir), (std::set<std::string>{"in.wav", "in.fixed.wav"}));
        int after = 0;
        const std::multiset<std::string> left = codesOf(fixed, &after);
        EXPECT_EQ(left.count(row.code), 0u) << r.out;
        EXPECT_EQ(r.status, after);
        // The plug-in hands out the audio the original holds, byte for byte,
        // and every other chunk is there with its bytes.
        const std::string repaired = slurp(fixed);
        EXPECT_TRUE(pluginAudio(fixed) == row.audio);
        for (const std::string &k : row.keep) {
            EXPECT_NE(repaired.find(k), std::string::npos) << "lost: " << k;
        }
        // ... and so is the content of every chunk the original's walk lists,
        // but fmt (whose fields a fix re-writes) and data (the audio above).
        const auto walk = nlohmann::json::parse(wavprobe("--check --json '" + in + "'").out)["files"][0]["walk"];
        for (const auto &c : walk["chunks"].is_null() ? nlohmann::json::array() : walk["chunks"]) {
            if (c["id"] == "fmt " || c["id"] == "data" || c["truncated"].get<bool>()) {
                continue;
            }
            const std::string content = row.bytes.substr(c["offset"].get<size_t>() + 8, c["size"].get<size_t>());
            EXPECT_NE(repaired.find(content), std::string::npos) << "lost: " << c.dump();
        }

        // --in-place: a write that fails part way leaves the original whole,
        // and no temporary file; one that succeeds leaves the repaired file
        // with the original's mode.
        const std::string target = dir + "/q.wav";
        writeFile(target, row.bytes);
        ASSERT_EQ(chmod(target.c_str(), 0640), 0);
        ASSERT_GT(row.bytes.size(), 1024u);
        const Outcome failed = limited("--fix --in-place " + unsafe + "'" + target + "'");
        EXPECT_EQ(failed.status, 1) << failed.out;
        EXPECT_NE(failed.out.find(": error: unwritable: cannot write the repaired file"), std::string::npos)
            << failed.out;
        EXPECT_TRUE(slurp(target) == row.bytes);
        EXPECT_EQ(listing(dir), (std::set<std::string>{"in.wav", "in.fixed.wav", "q.wav"}));
        const Outcome inPlace = wavprobe("--fix --in-place " + unsafe + "'" + target + "'");
        EXPECT_EQ(inPlace.status, after);
        EXPECT_TRUE(slurp(target) == repaired);
        EXPECT_EQ(modeOf(target), 0640u);
        EXPECT_EQ(listing(dir), (std::set<std::string>{"in.wav", "in.fixed.wav", "q.wav"}));
    }
}

// --in-place on a disk that fills up part way through the repaired copy:
// a tmpfs of three pages holding a file of two. Mounting needs root; without
// it the file-size limit above stands in for a full disk.
TEST(Fix, InPlaceOnAFullDisk) {
    const std::string dir = freshDir("tmpfs");
    if (geteuid() != 0 || system(("mount -t tmpfs -o size=12k tmpfs '" + dir + "' 2>/dev/null").c_str()) != 0) {
        GTEST_SKIP() << "mounting a small tmpfs needs root";
    }
    struct Unmount {
        std::string dir;
        ~Unmount() { EXPECT_EQ(system(("umount '" + dir + "'").c_str()), 0); }
    } unmount{dir};
    std::string b = text(canonicalWav(wavtest::audioPattern(4956)));
    b.replace(4, 4, le32(1234));
    ASSERT_EQ(b.size(), 5000u);
    const std::string target = dir + "/x.wav";
    writeFile(target, b);
    ASSERT_TRUE(slurp(target) == b);
    const Outcome r = wavprobe("--fix --in-place '" + target + "'");
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find(": error: unwritable: cannot write the repaired file: cannot write: No space left on device"),
              std::string::npos)
        << r.out;
    EXPECT_TRUE(slurp(target) == b);
    EXPECT_EQ(listing(dir), std::set<std::string>{"x.wav"});
}

// The audio a RIFF/WAVE or RF64 file holds, by its chunks, as the test reads
// them: the first data chunk after fmt, bounded by the file; an RF64 size of
// 0xFFFFFFFF from ds64.
std::string heldAudio(const std::string &b) {
    const auto u32 = [&](size_t at) {
        return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 | uint32_t(uint8_t(b[at + 2])) << 16 |
               uint32_t(uint8_t(b[at + 3])) << 24;
    };
    uint64_t ds64Data = 0;
    bool fmt = false;
    for (size_t at = 12; at + 8 <= b.size();) {
        const std::string id = b.substr(at, 4);
        const uint64_t size = u32(at + 4);
        if (id == "ds64") {
            ds64Data = u32(at + 16) | uint64_t(u32(at + 20)) << 32;
        }
        fmt = fmt || id == "fmt ";
        if (id == "data" && fmt) {
            const uint64_t n = size == 0xFFFFFFFF ? ds64Data : size;
            return b.substr(at + 8, static_cast<size_t>(std::min<uint64_t>(n, b.size() - at - 8)));
        }
        at += 8 + size + (size & 1);
    }
    return {};
}

// Every file of the corpora with a fix: repaired into a folder, as a build
// step does, then checked there. What was fixed is gone, and the plug-in
// hands out the audio the original holds.
TEST(Fix, TheCorporaRepaired) {
    const std::string out = freshDir("repaired");
    const Outcome r = wavprobe("--fix --json -o '" + out + "' tests/corpus/files samples");
    const auto doc = nlohmann::json::parse(r.out);
    size_t repaired = 0;
    for (const auto &file : doc["files"]) {
        const std::string name = file["file"];
        SCOPED_TRACE(name);
        if (file["fixes"].empty()) {
            EXPECT_TRUE(file["written"].is_null());
            continue;
        }
        ++repaired;
        const std::string written = file["written"];
        EXPECT_EQ(written, out + name.substr(name.find_last_of('/')));
        const std::multiset<std::string> left = codesOf(written);
        for (const auto &fix : file["fixes"]) {
            EXPECT_EQ(left.count(fix["code"].get<std::string>()), 0u);
        }
        const std::string original = slurp(WAV_SOURCE_DIR "/" + name);
        const std::string held = heldAudio(original);
        ASSERT_FALSE(held.empty());
        EXPECT_TRUE(pluginAudio(written) == held);
    }
    // The LIST holding "data" and the two RF64 files.
    EXPECT_EQ(repaired, 3u);
    EXPECT_EQ(doc["summary"]["fixed"], 3);
    EXPECT_EQ(listing(out).size(), 3u);
}

// A folder repaired the way a build step does it: copied, fixed in place,
// the gate on what cannot be fixed. Files beneath it keep their places.
TEST(Fix, AFolderInPlace) {
    const std::string dir = freshDir("folder");
    ASSERT_EQ(mkdir((dir + "/jingles").c_str(), 0755), 0);
    const std::string a = audio(3000);
    const std::string good = text(canonicalWav(bytesOf(a)));
    std::string badSize = good;
    badSize.replace(4, 4, le32(1234));
    writeFile(dir + "/prompt.wav", good);
    writeFile(dir + "/jingles/off.wav", badSize);
    const Outcome r = wavprobe("--fix --in-place '" + dir + "'");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find(dir + "/jingles/off.wav:4: fixed: riff-size-mismatch: "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("1 fix applied to 1 file\n2 files: 2 clean, 0 with warnings, 0 with errors\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(slurp(dir + "/jingles/off.wav"), good);
    EXPECT_EQ(slurp(dir + "/prompt.wav"), good);
    // -o keeps the place below the folder.
    const std::string out = freshDir("folder-out");
    writeFile(dir + "/jingles/off.wav", badSize);
    EXPECT_EQ(wavprobe("--fix -o '" + out + "' '" + dir + "'").status, 0);
    EXPECT_EQ(listing(out), std::set<std::string>{"jingles"});
    EXPECT_EQ(slurp(out + "/jingles/off.wav"), good);
    // Two files of one name given into one folder: the second copy is not
    // written over the first.
    const std::string two = freshDir("folder-two");
    const Outcome clash =
        wavprobe("--fix -o '" + two + "' '" + dir + "/jingles/off.wav' '" + out + "/jingles/off.wav' '" + dir +
                 "/jingles/off.wav'");
    EXPECT_EQ(clash.status, 1);
    EXPECT_NE(clash.out.find(": error: unwritable: cannot write the repaired file: " + two +
                             "/off.wav is the repaired copy of another file given"),
              std::string::npos)
        << clash.out;
    EXPECT_EQ(slurp(two + "/off.wav"), good);
    // A gate fails on what --fix cannot mend.
    writeFile(dir + "/prompt.wav", "RIFF" + le32(22) + "WAVEfmt " + le32(16) + std::string(10, '\1'));
    EXPECT_EQ(wavprobe("--fix --in-place '" + dir + "'").status, 1);
}

// --fix's options go together only where they mean something.
TEST(Fix, BadUsageIsTwo) {
    for (const char *args : {"--unsafe-fixes samples/tone.wav", "--in-place samples/tone.wav",
                             "-o /tmp samples/tone.wav", "--fix --in-place -o /tmp samples/tone.wav",
                             "--diff --in-place samples/tone.wav", "--fix --pieces samples/tone.wav",
                             "--fix --select no-such-code samples/tone.wav"}) {
        SCOPED_TRACE(args);
        EXPECT_EQ(wavprobe(args).status, 2);
    }
    const Outcome stdinFix = wavprobe("--fix - < samples/tone.wav");
    EXPECT_EQ(stdinFix.status, 1);
    EXPECT_NE(stdinFix.out.find("--fix reads files, not standard input"), std::string::npos) << stdinFix.out;
}

// --select chooses the codes fixed as well as those reported; the JSON lists
// the edits applied.
TEST(Fix, SelectAndJson) {
    const std::string dir = freshDir("select");
    const std::string in = dir + "/two.wav";
    FmtFields slow;
    slow.avgBytesPerSec = 1000;
    std::string b = text(canonicalWav(wavtest::audioPattern(2000), slow));
    b.replace(4, 4, le32(77));
    writeFile(in, b);
    const Outcome only = wavprobe("--fix --json --select byte-rate-mismatch '" + in + "'");
    const auto file = nlohmann::json::parse(only.out)["files"][0];
    ASSERT_EQ(file["fixes"].size(), 1u) << only.out;
    EXPECT_EQ(file["fixes"][0]["code"], "byte-rate-mismatch");
    EXPECT_EQ(file["fixes"][0]["applicability"], "safe");
    EXPECT_EQ(file["fixes"][0]["edits"][0]["offset"], 28);
    EXPECT_EQ(file["fixes"][0]["edits"][0]["insert"], "10b10200");  // 176400
    EXPECT_EQ(file["written"], dir + "/two.fixed.wav");
    // The RIFF size, not selected, is as it was.
    const std::string fixed = slurp(dir + "/two.fixed.wav");
    EXPECT_EQ(fixed.substr(4, 4), le32(77));
    EXPECT_EQ(codesOf(dir + "/two.fixed.wav"), std::multiset<std::string>{"riff-size-mismatch"});
}

}  // namespace
