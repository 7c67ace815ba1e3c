// wavprobe_docs: the table of --check's codes, from the rules themselves,
// as the manual page's section and as the README's table.
//   wavprobe_docs man TEMPLATE      the page, its @CODES@ line replaced
//   wavprobe_docs readme            the README's table
//   wavprobe_docs readme-update FILE  the table in FILE, between its markers
#include <stdio.h>
#include <string.h>

#include <fstream>
#include <sstream>
#include <string>

#include "rules/rule.h"

namespace {

using wavprobe::rules::allRules;
using wavprobe::rules::Rule;

// readmeTable writes both markers and main searches for them, so changing either text makes
// readme-update refuse a README that still holds the old one.
constexpr const char *kBegin = "<!-- codes: written by wavprobe_docs from the rules; a test holds them equal -->";
constexpr const char *kEnd = "<!-- end of codes -->";

// Text for roff: backslashes and hyphens escaped, no line taken for a
// request.
std::string roff(const std::string &text) {
    std::string out;
    for (char c : text) {
        if (c == '\\') {
            out += "\\e";
        } else if (c == '-') {
            out += "\\-";
        } else {
            out += c;
        }
    }
    // Done after the loop so that the prefix's own backslash is not escaped: .x-y becomes \&.x\-y.
    if (!out.empty() && (out[0] == '.' || out[0] == '\'')) {
        out = "\\&" + out;
    }
    return out;
}

// The literals are already in roff form, hence the escaped hyphens before fix; only a rule's own
// text goes through roff(), and just once, or its escapes would be escaped again.
std::string manCodes() {
    std::string out;
    for (const Rule *r : allRules()) {
        out += ".TP\n.B " + roff(r->code) + "\n" + roff(r->summary) + ". Severity: " + roff(r->severity) + ".\n";
        out += ".IP\n" + roff(r->explanation) + "\n";
        // Between .nf and .fi the example keeps its line breaks instead of being filled into a
        // paragraph.
        out += ".IP\nExample:\n.nf\n" + roff(r->example) + "\n.fi\n";
        out += ".IP\nRemedy: " + roff(r->remedy) + ".\n";
        out += r->fixKind == wavprobe::rules::FixKind::None
                   ? std::string(".IP\nFix: none; \\-\\-fix leaves it.\n")
                   : ".IP\nFix (" + roff(wavprobe::rules::fixKindName(r->fixKind)) + "): " + roff(r->fix) + ".\n";
    }
    return out;
}

// Text for a Markdown table cell.
std::string cell(const std::string &text) {
    // A bare bar would end the cell early and shift the columns after it: a|b becomes a\|b.
    std::string out;
    for (char c : text) {
        out += c == '|' ? std::string("\\|") : std::string(1, c);
    }
    return out;
}

std::string readmeTable() {
    std::string out = std::string(kBegin) + "\n\n| code | severity | what | remedy | `--fix` |\n|---|---|---|---|---|\n";
    for (const Rule *r : allRules()) {
        out += "| `" + std::string(r->code) + "` | " + cell(r->severity) + " | " + cell(r->summary) + " | " +
               cell(r->remedy) + " | " + wavprobe::rules::fixKindName(r->fixKind) + " |\n";
    }
    return out + "\n" + kEnd + "\n";
}

// False when the file cannot be opened. An empty file still gives true, because copying nothing
// sets the fail bit of s, not of in.
bool slurp(const char *path, std::string &text) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    text = s.str();
    return static_cast<bool>(in);
}

}  // namespace

int main(int argc, char **argv) {
    std::string text;
    // A failed slurp falls through to the usage line and status 2.
    if (argc == 3 && strcmp(argv[1], "man") == 0 && slurp(argv[2], text)) {
        const size_t at = text.find("@CODES@\n");
        if (at == std::string::npos) {
            fprintf(stderr, "wavprobe_docs: %s has no @CODES@ line\n", argv[2]);
            return 1;
        }
        // The 8 characters are the marker's 7 and its newline; the text put in ends with a
        // newline, so the template's next line stays separate.
        fputs(text.replace(at, 8, manCodes()).c_str(), stdout);
        return 0;
    }
    if (argc == 2 && strcmp(argv[1], "readme") == 0) {
        fputs(readmeTable().c_str(), stdout);
        return 0;
    }
    if (argc == 3 && strcmp(argv[1], "readme-update") == 0 && slurp(argv[2], text)) {
        const size_t begin = text.find(kBegin), end = text.find(kEnd);
        if (begin == std::string::npos || end == std::string::npos || end < begin) {
            fprintf(stderr, "wavprobe_docs: %s has no table of codes between its markers\n", argv[2]);
            return 1;
        }
        // The 1 takes in the newline after the end marker, since readmeTable brings its own;
        // otherwise each run would add a blank line. With begin 100 and end 500, 500 + 21 + 1 -
        // 100 = 422 characters are replaced.
        text.replace(begin, end + strlen(kEnd) + 1 - begin, readmeTable());
        std::ofstream(argv[2], std::ios::binary) << text;
        return 0;
    }
    fputs("usage: wavprobe_docs man TEMPLATE | readme | readme-update FILE\n", stderr);
    return 2;
}
