// The codes of wavprobe --check where users look for them: --list-codes,
// --explain, the manual page and the README, all from one table.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "wavprobe_run.h"

namespace {

using namespace wavprobe_test;

struct Code {
    std::string code, severity, fix, summary;
};

// --list-codes: code, severity, the kind of its fix, summary, in columns.
std::vector<Code> listedCodes() {
    const Outcome r = wavprobe("--list-codes");
    EXPECT_EQ(r.status, 0);
    std::vector<Code> codes;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        Code c;
        words >> c.code >> c.severity >> c.fix;
        std::getline(words >> std::ws, c.summary);
        codes.push_back(c);
    }
    return codes;
}

// The manual page's text for a code: hyphens as roff writes them.
std::string roff(const std::string &s) {
    std::string out;
    for (char c : s) {
        out += c == '-' ? std::string("\\-") : std::string(1, c);
    }
    return out;
}

TEST(Codes, OneTableEverywhere) {
    const std::vector<Code> codes = listedCodes();
    ASSERT_GT(codes.size(), 20u);
    const std::string man = slurp(WAVPROBE_MAN_PAGE), readme = slurp(WAV_SOURCE_DIR "/docs/wavprobe.md");
    // The README's table is the one the rules write, byte for byte.
    const Outcome table = wavprobe_test::run("'" WAVPROBE_DOCS "' readme");
    ASSERT_EQ(table.status, 0);
    EXPECT_NE(readme.find(table.out), std::string::npos)
        << "the README's table of codes is stale: cmake --build BUILD --target readme-codes";
    for (const Code &c : codes) {
        SCOPED_TRACE(c.code);
        EXPECT_NE(man.find(".B " + roff(c.code) + "\n" + roff(c.summary) + ". Severity: "), std::string::npos);
        EXPECT_NE(readme.find("| `" + c.code + "` | "), std::string::npos);
        // Its entry: the summary, a severity, an example of the code as
        // printed, and a remedy.
        const Outcome e = wavprobe("--explain " + c.code);
        EXPECT_EQ(e.status, 0);
        EXPECT_EQ(e.out.rfind(c.code + ": " + c.summary + "\n", 0), 0u) << e.out;
        const std::string printed = c.severity == "error/warning" ? ": error: " + c.code + ":" : ": " + c.severity + ": " + c.code + ":";
        EXPECT_TRUE(e.out.find(printed) != std::string::npos ||
                    (c.severity == "error/warning" && e.out.find(": warning: " + c.code + ":") != std::string::npos))
            << e.out;
        EXPECT_NE(e.out.find("\nRemedy: "), std::string::npos) << e.out;
        // Whether --fix has a fix for it, and which kind, as --list-codes says.
        const std::string fix = c.fix == "none" ? "\nFix: none;" : "\nFix (" + c.fix + "): ";
        EXPECT_NE(e.out.find(fix), std::string::npos) << e.out;
        EXPECT_NE(man.find(".IP\nFix" + std::string(c.fix == "none" ? ": none" : " (" + c.fix + "): ")),
                  std::string::npos);
    }
}

// A misspelt code names the closest valid one.
TEST(Codes, MisspeltCodesNameTheClosest) {
    const struct {
        std::string options, closest;
    } cases[] = {
        {"--check --select scan-insde-chunk samples/tone.wav", "scan-inside-chunk"},
        {"--check --ignore data-truncate samples/tone.wav", "data-truncated"},
        {"--check --select coding-other,fmt_short samples/tone.wav", "fmt-short"},
        {"--explain riff-size", "riff-size-mismatch"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.options);
        const Outcome r = wavprobe(c.options);
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find("did you mean '" + c.closest + "'?"), std::string::npos) << r.err;
    }
}

}  // namespace
