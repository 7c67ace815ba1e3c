// wavprobe: puts the plug-in to work on files, as a real host would.
#include <errno.h>
#include <getopt.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <nlohmann/json.hpp>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>

#include "check_driver.h"
#include "fix.h"
#include "plugin.h"
#include "probe.h"
#include "rules/rule.h"

namespace wavprobe {
namespace {

// Printed whole on standard output by -h alone; a usage mistake gets usageError's two lines
// instead. Nothing ties this text to the option table, the short-option string or the defaults in
// Options, so a change to any of them has to be repeated here by hand, the 256 MiB limit for
// standard input among them.
const char kUsage[] =
    "Usage: wavprobe [OPTION]... FILE...\n"
    "       wavprobe --check [--json] [--jobs=N] [--select=CODES] [--ignore=CODES]\n"
    "                        [--error-on=warning] FILE|DIR...\n"
    "       wavprobe --fix [--unsafe-fixes] [--in-place | -o DIR] [--diff] [--json]\n"
    "                      [--select=CODES] [--ignore=CODES] [--error-on=warning] FILE|DIR...\n"
    "       wavprobe --list-codes | --explain=CODE\n"
    "Reports what the WAV parser plug-in reads from each FILE ('-': standard input).\n"
    "\n"
    "  -c, --check          compare the plug-in's reading of each file with its chunks\n"
    "                       and list the differences (directories are walked)\n"
    "  -J, --jobs=N         with --check, files checked at once (default: the CPUs)\n"
    "      --select=CODES   with --check or --fix, report (and fix) only findings of\n"
    "                       these codes (comma-separated)\n"
    "      --ignore=CODES   with --check or --fix, leave out findings of these codes\n"
    "      --error-on=LEVEL  with --check or --fix, exit 1 on a finding of LEVEL or worse:\n"
    "                       error (the default) or warning\n"
    "      --fix            repair what the plug-in would misread: write each file with\n"
    "                       fixes as NAME.fixed.wav, then check what remains\n"
    "      --unsafe-fixes   with --fix or --diff, also apply the fixes that drop bytes,\n"
    "                       edit a text or cut audio to whole frames\n"
    "      --in-place       with --fix, replace each file (atomically, its mode kept)\n"
    "  -o, --output-dir=DIR  with --fix, write the repaired files into DIR\n"
    "      --diff           print the edits --fix would make, with their codes and\n"
    "                       reasons, and write nothing\n"
    "      --list-codes     list the codes of --check's findings, with their severity\n"
    "                       and the fix --fix has for them (safe, unsafe or none)\n"
    "      --explain=CODE   explain one code: when it is raised, an example, the remedy\n"
    "      --max-stdin=BYTES  the most read from standard input (default 256 MiB)\n"
    "  -j, --json           print one JSON document for all files\n"
    "  -p, --pieces         list every piece of audio as it is delivered\n"
    "  -x, --extract=OUT    write the audio payload to OUT ('-': standard output)\n"
    "  -s, --seek=SECONDS   seek to SECONDS before reading\n"
    "  -g, --grant=BYTES    buffer size the host grants (default 16384)\n"
    "  -P, --plugin=PATH    load the plug-in from PATH\n"
    "  -h, --help           show this help\n"
    "  -V, --version        print wavprobe's version and the plug-in's version string\n"
    "\n"
    "Exit status: 0 when every file was read, 1 when any failed, 2 on bad usage;\n"
    "with --check, 1 when any file has a finding at --error-on or worse; with --fix,\n"
    "the same for what remains after the fixes, or 1 when a file cannot be written.\n";

// run calls this only for a report whose ok is still true, so the fields hold what the plug-in
// answered and not their zero defaults. `out` is standard error when the payload goes to standard
// output, which keeps these lines out of the audio.
void printText(FILE *out, const FileReport &r, const char *version) {
    fprintf(out, "%s\n", r.file.c_str());
    fprintf(out, "  plug-in          %s\n", version);
    fprintf(out, "  duration         %llu us (%s)\n",
            static_cast<unsigned long long>(r.duration), clockTime(r.duration).c_str());
    fprintf(out, "  channels         %u\n", r.channels);
    fprintf(out, "  sample rate      %u Hz\n", r.sampleRate);
    fprintf(out, "  bits per sample  %u\n", r.bitsPerSample);
    fprintf(out, "  block alignment  %u\n", r.blockAlign);
    fprintf(out, "  bit rate         %u bit/s\n", r.bitRate);
    fprintf(out, "  coding           %s (decoder type %u, subtype %u)\n",
            wavplugin::codingName(r.decoderType, r.decoderSubtype).c_str(), r.decoderType,
            r.decoderSubtype);
    if (!r.codecData.empty()) {
        fprintf(out, "  codec data       %s\n", rules::hexBytes(r.codecData.data(), r.codecData.size()).c_str());
    }
    // The list is filled only with --pieces. With --extract alone the pieces were pulled and
    // counted but not kept, so this loop is passed over and only the total line below appears.
    if (r.read && !r.pieces.empty()) {
        for (const PieceInfo &p : r.pieces) {
            fprintf(out, "  piece %6u  timestamp %12llu us  duration %9llu us  size %8u\n",
                    p.index, static_cast<unsigned long long>(p.timestamp),
                    static_cast<unsigned long long>(p.duration), p.size);
        }
    }
    // The end of the last piece stands beside the duration the plug-in announced, so a reading
    // that stops short shows up as two different times. After a seek, the counts cover only what
    // was delivered from there on.
    if (r.read) {
        fprintf(out, "  total            %llu pieces, %llu bytes, ends at %llu us of %llu us\n",
                static_cast<unsigned long long>(r.pieceCount), static_cast<unsigned long long>(r.totalBytes),
                static_cast<unsigned long long>(r.endTimestamp),
                static_cast<unsigned long long>(r.duration));
    }
}

// The ordered type keeps the keys in the order they are set here, where the library's default one
// would sort them by name. A key that does not apply is left out, not written as null.
nlohmann::ordered_json toJson(const FileReport &r, const char *version, const Options &o) {
    nlohmann::ordered_json j;
    j["file"] = r.file;
    // A failed file gives only its name and the error. That holds also when the plug-in accepted
    // the file and reading broke off later: the format fields are filled by then, but they are not
    // written.
    if (!r.ok) {
        j["error"] = r.error;
        // WAV_OK together with an error means wavprobe itself failed, in writing the payload, and
        // then there is no plug-in result to name.
        if (r.result != WAV_OK) {
            j["result"] = wavplugin::resultName(r.result);
        }
        return j;
    }
    j["plugin_version"] = version;
    j["duration_us"] = r.duration;
    j["duration"] = clockTime(r.duration);
    j["channels"] = r.channels;
    j["sample_rate"] = r.sampleRate;
    j["bits_per_sample"] = r.bitsPerSample;
    j["block_align"] = r.blockAlign;
    j["bit_rate"] = r.bitRate;
    j["decoder_type"] = r.decoderType;
    j["decoder_subtype"] = r.decoderSubtype;
    j["coding"] = wavplugin::codingName(r.decoderType, r.decoderSubtype);
    if (!r.codecData.empty()) {
        j["codec_data"] = rules::hexBytes(r.codecData.data(), r.codecData.size());
    }
    if (r.read) {
        // This is the time the plug-in left in the variable after the seek, which need not be the
        // one asked for. It sits under `read` because the seek is made in readPieces, just before
        // the first piece is pulled.
        if (o.seek) {
            j["seek_us"] = r.seekTo;
        }
        // With --pieces the key is present even when nothing was delivered, as an empty array;
        // without the option it is absent. A consumer can tell the two apart.
        if (o.pieces) {
            nlohmann::ordered_json pieces = nlohmann::ordered_json::array();
            for (const PieceInfo &p : r.pieces) {
                pieces.push_back({{"index", p.index},
                                  {"timestamp_us", p.timestamp},
                                  {"duration_us", p.duration},
                                  {"size", p.size}});
            }
            j["pieces"] = std::move(pieces);
        }
        j["totals"] = {{"pieces", r.pieceCount},
                       {"bytes", r.totalBytes},
                       {"end_us", r.endTimestamp},
                       {"duration_us", r.duration}};
    }
    return j;
}

// Reads a whole decimal number no larger than `max`; `out` is written only on success, so a
// refused value leaves the caller's default alone.
bool parseUnsigned(const char *text, uint64_t max, uint64_t &out) {
    char *end = nullptr;
    errno = 0;
    const unsigned long long v = strtoull(text, &end, 10);
    // errno is cleared beforehand because strtoull sets it on overflow but does not reset it. `end
    // == text` catches an empty value, and `*end` catches a tail as in "12k". The minus sign needs
    // its own test: strtoull accepts "-1" and wraps it to 18446744073709551615.
    if (errno != 0 || end == text || *end != '\0' || text[0] == '-' || v > max) {
        return false;
    }
    out = v;
    return true;
}

bool parseSeconds(const char *text, uint64_t &us) {
    char *end = nullptr;
    errno = 0;
    const double s = strtod(text, &end);
    // Written as !(s >= 0) so that NaN is refused too, since every comparison with it is false.
    // The upper bound keeps the conversion below defined: 1.8e13 seconds are 1.8e19 microseconds,
    // just under the 64-bit limit of about 1.84e19. It also refuses "inf".
    if (errno != 0 || end == text || *end != '\0' || !(s >= 0) || s > 1.8e13) {
        return false;
    }
    // Adding a half before the cast rounds to the nearest microsecond. Without it, a product that
    // lands a hair below a whole number, as decimal fractions can, would lose one.
    us = static_cast<uint64_t>(s * 1e6 + 0.5);
    return true;
}

// The option getopt stopped at: the short one it names, or the word it
// could not match.
std::string badOption(char **argv, int shortOption) {
    // For a long option that lacks its value, getopt puts the table's letter in optopt, so the
    // word itself is looked at first: "--extract" is reported under that name and not as "-x". The
    // part from '=' on is dropped, so "--foo=3" is reported as "--foo".
    const std::string word = argv[optind - 1];
    if (word.compare(0, 2, "--") == 0 || shortOption == 0) {
        return word.substr(0, word.find('='));
    }
    return std::string("-") + static_cast<char>(shortOption);
}

// Returns the exit status for bad usage, so that a caller can print the message and leave in a
// single return statement.
int usageError(const std::string &message) {
    fprintf(stderr, "wavprobe: %s\nTry 'wavprobe --help' for more information.\n", message.c_str());
    return 2;
}

// "no finding has the code 'x'; did you mean 'y'?"
std::string unknownCode(const std::string &code) {
    return "no finding has the code '" + code + "'; did you mean '" + rules::closestCode(code) +
           "'? (--list-codes lists them)";
}

// The severity a rule's findings can have, in a word or two.
std::string severities(const rules::Rule &r) {
    // The severity is prose, and its first word is cut off at a space or punctuation: "note: the
    // plug-in does not read them" gives "note". A text that starts with "error" and has "warning"
    // anywhere in it gives "error/warning", as scan-inside-chunk's does. The wording of a rule
    // therefore decides what --list-codes shows.
    const std::string s = r.severity;
    const std::string first = s.substr(0, s.find_first_of(" ;:,"));
    return first == "error" && s.find("warning") != std::string::npos ? "error/warning" : first;
}

void listCodes(FILE *out) {
    // The second column is exactly as wide as "error/warning", the longest form severities makes
    // from an error rule. A longer word there would push the columns after it out of line.
    for (const rules::Rule *r : rules::allRules()) {
        fprintf(out, "%-22s %-13s %-11s %s\n", r->code, severities(*r).c_str(), rules::fixKindName(r->fixKind),
                r->summary);
    }
}

// `text` in lines of at most 78 columns, broken between words.
std::string wrapped(const std::string &text) {
    std::string out, line, word;
    std::istringstream words(text);
    while (words >> word) {
        // The 1 counts the space that would join the word: a line of 70 takes a word of 7 and is
        // then full at 78, while a word of 8 starts the next line. A word longer than 78 is not
        // cut but gets a line to itself. Lengths are in bytes, and runs of white space, line
        // breaks included, shrink to one space.
        if (!line.empty() && line.size() + 1 + word.size() > 78) {
            out += line + "\n";
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
    }
    return out + line;
}

void explain(FILE *out, const rules::Rule &r) {
    // Rules without a repair give no words for one, so r.fix is read only for the other kinds. The
    // full stop is added here, as it is for the severity and the remedy below; a rule's text for
    // these three is written without one, while its explanation brings its own.
    const std::string fix = r.fixKind == rules::FixKind::None
                                ? "Fix: none; --fix leaves it."
                                : std::string("Fix (") + rules::fixKindName(r.fixKind) + "): " + r.fix + ".";
    fprintf(out, "%s: %s\n\n%s\n\n%s\n\nExample:\n  %s\n\n%s\n\n%s\n", r.code, r.summary,
            wrapped(std::string("Severity: ") + r.severity + ".").c_str(), wrapped(r.explanation).c_str(), r.example,
            wrapped(std::string("Remedy: ") + r.remedy + ".").c_str(), wrapped(fix).c_str());
}

// "a,b,c" into codes, each one a finding code; false names the first that is not.
bool parseCodes(const char *text, std::vector<std::string> &codes, std::string &bad) {
    const std::vector<std::string> &known = findingCodes();
    std::string rest = text;
    // The bound includes rest.size() so that an empty text or a comma at the end still yields one
    // empty code, which is looked up like the others. For "a,b" the pieces start at 0 and 2, and
    // `at` then becomes 4, past the size of 3, which ends the loop. Codes are appended, so a
    // repeated --select or --ignore adds to the earlier one.
    for (size_t at = 0; at <= rest.size();) {
        size_t comma = rest.find(',', at);
        if (comma == std::string::npos) {
            comma = rest.size();
        }
        const std::string code = rest.substr(at, comma - at);
        if (std::find(known.begin(), known.end(), code) == known.end()) {
            bad = code;
            return false;
        }
        codes.push_back(code);
        at = comma + 1;
    }
    return true;
}

// Parses the options, loads the plug-in, checks that the options go together, then hands over to
// runFix or runCheck or probes each file here. --help, --list-codes and --explain answer as soon
// as they are met, so they work without a plug-in and what follows them on the command line is not
// looked at. Checks on combinations wait until the parsing is over because the options may come in
// any order.
int run(int argc, char **argv) {
    // The last column is what getopt_long returns and the switch below tests. A letter that is
    // missing from the short-option string, such as 'S' or 'F', only identifies the long form and
    // cannot be typed as a short option. The row of zeros ends the table for getopt.
    static const option longOptions[] = {
        {"json", no_argument, nullptr, 'j'},
        {"pieces", no_argument, nullptr, 'p'},
        {"extract", required_argument, nullptr, 'x'},
        {"seek", required_argument, nullptr, 's'},
        {"grant", required_argument, nullptr, 'g'},
        {"plugin", required_argument, nullptr, 'P'},
        {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, 'V'},
        {"check", no_argument, nullptr, 'c'},
        {"jobs", required_argument, nullptr, 'J'},
        {"max-stdin", required_argument, nullptr, 'M'},
        {"select", required_argument, nullptr, 'S'},
        {"ignore", required_argument, nullptr, 'I'},
        {"error-on", required_argument, nullptr, 'E'},
        {"list-codes", no_argument, nullptr, 'L'},
        {"explain", required_argument, nullptr, 'X'},
        {"fix", no_argument, nullptr, 'F'},
        {"unsafe-fixes", no_argument, nullptr, 'U'},
        {"in-place", no_argument, nullptr, 'i'},
        {"output-dir", required_argument, nullptr, 'o'},
        {"diff", no_argument, nullptr, 'D'},
        {nullptr, 0, nullptr, 0},
    };
    Options o;
    bool showVersion = false, check = false, checkOnly = false, fix = false, fixOnly = false;
    FixOptions fo;
    std::string bad;
    CheckOptions co;
    // sysconf gives -1 when it cannot tell the number of processors; one job is used then.
    const long cpus = sysconf(_SC_NPROCESSORS_ONLN);
    co.jobs = cpus > 0 ? static_cast<unsigned>(cpus) : 1;
    int c;
    opterr = 0;  // a bad option is one line of ours, not getopt's as well
    // The colon at the head of the string makes getopt return ':' for a missing value and keep '?'
    // for an unknown option, which lets the two get different messages below.
    while ((c = getopt_long(argc, argv, ":jpx:s:g:P:hVcJ:o:", longOptions, nullptr)) != -1) {
        uint64_t v = 0;
        switch (c) {
        case 'j': o.json = true; break;
        case 'p': o.pieces = true; break;
        case 'x': o.extractPath = optarg; break;
        case 's':
            if (!parseSeconds(optarg, o.seekUs)) {
                return usageError("--seek takes a number of seconds, 0 or more");
            }
            o.seek = true;
            break;
        case 'g':
            // The limit makes the cast to 32 bits exact; zero parses as a number and has to be
            // refused separately.
            if (!parseUnsigned(optarg, UINT32_MAX, v) || v == 0) {
                return usageError("--grant takes a byte count from 1 to 4294967295");
            }
            o.grant = static_cast<uint32_t>(v);
            break;
        case 'P': o.pluginPath = optarg; break;
        case 'h': fputs(kUsage, stdout); return 0;
        case 'V': showVersion = true; break;
        case 'c': check = true; break;
        case 'J':
            if (!parseUnsigned(optarg, 1024, v) || v == 0) {
                return usageError("--jobs takes a count from 1 to 1024");
            }
            co.jobs = static_cast<unsigned>(v);
            checkOnly = true;
            break;
        case 'M':
            if (!parseUnsigned(optarg, UINT64_MAX, v)) {
                return usageError("--max-stdin takes a byte count");
            }
            o.maxStdin = v;
            break;
        case 'S':
        case 'I':
            if (!parseCodes(optarg, c == 'S' ? co.select : co.ignore, bad)) {
                return usageError(unknownCode(bad));
            }
            // The whole list gathered so far is searched, which includes codes from an earlier
            // --ignore. --select may name this code; only leaving it out is refused.
            if (c == 'I' && std::find(co.ignore.begin(), co.ignore.end(), kUnwritable) != co.ignore.end()) {
                return usageError("--ignore cannot leave out 'unwritable': a file --fix cannot write is always an "
                                  "error");
            }
            if (c == 'I' && std::find(co.ignore.begin(), co.ignore.end(), kUnreadable) != co.ignore.end()) {
                return usageError("--ignore cannot leave out 'unreadable': a file that cannot be read is always "
                                  "an error");
            }
            checkOnly = true;
            break;
        case 'E':
            if (strcmp(optarg, "error") == 0) {
                co.errorOn = Severity::Error;
            } else if (strcmp(optarg, "warning") == 0) {
                co.errorOn = Severity::Warning;
            } else {
                return usageError("--error-on takes error or warning");
            }
            checkOnly = true;
            break;
        case 'F': fix = true; break;
        // --diff turns the repair mode on by itself, so it can be given without --fix. The options
        // below merely set fixOnly, which is checked after the loop because --fix may come later
        // on the line.
        case 'D': fix = fo.diff = true; break;
        case 'U': fo.unsafe = fixOnly = true; break;
        case 'i': fo.inPlace = fixOnly = true; break;
        case 'o':
            // An empty outDir is how FixOptions says that copies go beside the originals, so an
            // empty value accepted here would quietly write them there.
            if (*optarg == '\0') {
                return usageError("--output-dir takes a directory");
            }
            fo.outDir = optarg;
            fixOnly = true;
            break;
        case 'L': listCodes(stdout); return 0;
        case 'X': {
            const rules::Rule *r = rules::findRule(optarg);
            if (r == nullptr) {
                return usageError(unknownCode(optarg));
            }
            explain(stdout, *r);
            return 0;
        }
        case ':': return usageError("option '" + badOption(argv, optopt) + "' needs a value");
        default: return usageError("unrecognized option '" + badOption(argv, optopt) + "'");
        }
    }
    if (o.pluginPath.empty()) {
        o.pluginPath = wavplugin::findPlugin(wavplugin::programDir(), WAV_PLUGIN_INSTALL_RELATIVE);
    }
    wavplugin::Plugin plugin;
    std::string error;
    // The files and the option combinations are looked at only after this, so when the plug-in
    // cannot be loaded, that is the error shown. The status is 2, as for bad usage, and not the 1
    // that a failed file gives.
    if (!plugin.load(o.pluginPath, error)) {
        fprintf(stderr, "wavprobe: cannot load the plug-in %s: %s\n", o.pluginPath.c_str(),
                error.c_str());
        return 2;
    }
    const char *version = plugin.versionInfo();
    if (showVersion) {
        printf("wavprobe %s\nplug-in  %s\n", WAV_PACKAGE_VERSION, version);
        return 0;
    }
    if (optind >= argc) {
        return usageError("no FILE given");
    }
    // The std::string is needed: it makes count compare the text of each argument, where a bare
    // "-" would compare pointers. Standard input is used up by its first reader, so a second '-'
    // would find nothing left.
    if (std::count(argv + optind, argv + argc, std::string("-")) > 1) {
        return usageError("standard input ('-') can be read only once");
    }
    if (checkOnly && !check && !fix) {
        return usageError("--jobs, --select, --ignore and --error-on go with --check");
    }
    if (fixOnly && !fix) {
        return usageError("--unsafe-fixes, --in-place and --output-dir go with --fix");
    }
    // Tested before `check`, so when both are given the repair runs; it reports what remains in
    // any case.
    if (fix) {
        if (o.pieces || o.seek || !o.extractPath.empty()) {
            return usageError("--fix takes no --pieces, --seek or --extract");
        }
        if (fo.inPlace && !fo.outDir.empty()) {
            return usageError("--in-place and --output-dir exclude each other");
        }
        if (fo.diff && (fo.inPlace || !fo.outDir.empty())) {
            return usageError("--diff writes nothing: it takes no --in-place or --output-dir");
        }
        if (!fo.outDir.empty()) {
            // Drops slashes from the end, "out//" becoming "out"; the size test keeps a lone "/"
            // from becoming empty, which would mean beside the originals.
            while (fo.outDir.size() > 1 && fo.outDir.back() == '/') {
                fo.outDir.pop_back();
            }
            // Only the last part of the path is created, so a missing parent directory ends the
            // run with status 1. EEXIST is accepted to let the same directory be used again.
            if (mkdir(fo.outDir.c_str(), 0777) != 0 && errno != EEXIST) {
                fprintf(stderr, "wavprobe: %s: cannot make the directory: %s\n", fo.outDir.c_str(), strerror(errno));
                return 1;
            }
        }
        // -j and --max-stdin are stored in Options, which the probing mode uses as well; they are
        // copied only now that every option has been seen. fo.check takes its copy last, or it
        // would miss them.
        co.json = o.json;
        co.maxStdin = o.maxStdin;
        fo.check = co;
        return runFix(plugin, std::vector<std::string>(argv + optind, argv + argc), fo, stdout);
    }
    if (check) {
        if (o.pieces || o.seek || !o.extractPath.empty()) {
            return usageError("--check takes no --pieces, --seek or --extract");
        }
        co.json = o.json;
        co.maxStdin = o.maxStdin;
        return runCheck(plugin, std::vector<std::string>(argv + optind, argv + argc), co, stdout);
    }

    FILE *extract = nullptr;
    const bool toStdout = o.extractPath == "-";
    if (!o.extractPath.empty()) {
        // Opened once, before the first file is probed: a path that cannot be written ends the run
        // before any work, and the payloads of several files follow one another in this one
        // output. "wb" empties an existing file at this point.
        extract = toStdout ? stdout : fopen(o.extractPath.c_str(), "wb");
        if (extract == nullptr) {
            fprintf(stderr, "wavprobe: %s: cannot write: %s\n", o.extractPath.c_str(),
                    strerror(errno));
            return 1;
        }
    }
    // Standard output carries only the payload when it is extracted there.
    FILE *report = toStdout ? stderr : stdout;

    bool anyFailed = false;
    nlohmann::ordered_json all = nlohmann::ordered_json::array();
    // A file that fails does not stop the ones after it; it only turns the exit status into 1.
    for (int i = optind; i < argc; ++i) {
        FileReport r;
        probeFile(plugin, argv[i], o, extract, r);
        // The message goes to standard error with --json too, where the document holds the same
        // error again.
        if (!r.ok) {
            anyFailed = true;
            // A failure of our own (writing the payload) has no result code.
            if (r.result == WAV_OK) {
                fprintf(stderr, "wavprobe: %s: %s\n", r.file.c_str(), r.error.c_str());
            } else {
                fprintf(stderr, "wavprobe: %s: %s (%s)\n", r.file.c_str(), r.error.c_str(),
                        wavplugin::resultName(r.result));
            }
        }
        if (o.json) {
            all.push_back(toJson(r, version, o));
        } else if (r.ok) {
            printText(report, r, version);
        }
    }
    if (o.json) {
        const nlohmann::ordered_json doc = {{"files", all}};
        // File names are arbitrary bytes, and dump throws by default on text that is not valid
        // UTF-8; with this handler the bad bytes become replacement characters. The document is
        // printed after the loop so that all files share one.
        fprintf(report, "%s\n", doc.dump(2, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
    }
    // The last buffered bytes are written by fclose, so a full disk may show only here, after
    // every fwrite has succeeded.
    if (extract != nullptr && extract != stdout && fclose(extract) != 0) {
        fprintf(stderr, "wavprobe: %s: cannot write: %s\n", o.extractPath.c_str(), strerror(errno));
        anyFailed = true;
    }
    return anyFailed ? 1 : 0;
}

}  // namespace
}  // namespace wavprobe

int main(int argc, char **argv) { return wavprobe::run(argc, argv); }
