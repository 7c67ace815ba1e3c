#include "fix.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <utility>

#include "rules/rule.h"
#include "source.h"

namespace wavprobe {
namespace {

// A file is repaired in memory: one larger than this is left as it is.
constexpr uint64_t kMaxRepair = uint64_t(1) << 30;
// Fixes kept on one file at most: each removes a finding, and a file has few.
constexpr int kMaxRounds = 64;
// Bytes of an edit --diff prints before it elides the rest.
constexpr size_t kDiffBytes = 32;
// A fix may make the RIFF size wrong by moving or adding bytes: that is
// mended with it, not counted against it.
constexpr const char *kRiffSize = "riff-size-mismatch";

// The bytes are lent to the check and handed back: a file in memory is not
// copied for every reading.
CheckReport checkBytes(const wavplugin::Plugin &plugin, const std::string &name, std::vector<uint8_t> &bytes) {
    Source source;
    source.adopt(std::move(bytes));
    CheckReport r = checkSource(plugin, name, source);
    bytes = source.release();
    return r;
}

size_t countOf(const CheckReport &r, const std::string &code) {
    return static_cast<size_t>(
        std::count_if(r.findings.begin(), r.findings.end(), [&](const Finding &f) { return f.code == code; }));
}

// The codes of findings that are warnings or errors.
std::set<std::string> serious(const CheckReport &r) {
    std::set<std::string> codes;
    for (const Finding &f : r.findings) {
        if (f.severity != Severity::Note) {
            codes.insert(f.code);
        }
    }
    return codes;
}

// The audio the file holds is the audio it held: byte for byte, or for an
// unsafe fix that cuts a partial frame, the same bytes but that frame.
bool sameAudio(const CheckReport &before, const std::vector<uint8_t> &was, const CheckReport &after,
               const std::vector<uint8_t> &now, bool cutAllowed) {
    if (!before.audio) {
        return true;
    }
    if (!after.audio || after.audioSize > before.audioSize ||
        (!cutAllowed && after.audioSize != before.audioSize) ||
        after.audioStart + after.audioSize > now.size() || before.audioStart + before.audioSize > was.size()) {
        return false;
    }
    return std::equal(now.begin() + static_cast<std::ptrdiff_t>(after.audioStart),
                      now.begin() + static_cast<std::ptrdiff_t>(after.audioStart + after.audioSize),
                      was.begin() + static_cast<std::ptrdiff_t>(before.audioStart));
}

bool selected(const FixOptions &o, const std::string &code) {
    return chosen(o.check, code) && code != kUnreadable && code != kUnwritable;
}

std::string hexOf(const std::string &b) {
    const size_t shown = std::min<size_t>(b.size(), kDiffBytes);
    return rules::hexBytes(b.data(), shown) + (b.size() > shown ? "..." : "");
}

// NAME.fixed.wav beside NAME.wav; with -o, the same name under DIR, a file
// found beneath a directory given at its place below it.
std::string outputPath(const std::string &path, const std::string &rootDir, const FixOptions &o) {
    if (!o.outDir.empty()) {
        std::string rel = path.substr(path.find_last_of('/') + 1);
        if (!rootDir.empty() && path.compare(0, rootDir.size(), rootDir) == 0) {
            rel = path.substr(rootDir.size());
            while (!rel.empty() && rel[0] == '/') {
                rel.erase(0, 1);
            }
        }
        return o.outDir + "/" + rel;
    }
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash + 1)) {
        return path.substr(0, dot) + ".fixed" + path.substr(dot);
    }
    return path + ".fixed.wav";
}

// The directories above `path`, made as needed.
bool makeParents(const std::string &path, std::string &error) {
    for (size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1)) {
        const std::string dir = path.substr(0, at);
        if (mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST) {
            error = "cannot make the directory " + dir + ": " + strerror(errno);
            return false;
        }
    }
    return true;
}

}  // namespace

bool applyEdits(std::vector<uint8_t> &bytes, const std::vector<Edit> &edits) {
    for (const Edit &e : edits) {
        if (e.offset > bytes.size() || e.remove > bytes.size() - e.offset) {
            return false;
        }
        const auto at = bytes.begin() + static_cast<std::ptrdiff_t>(e.offset);
        bytes.erase(at, at + static_cast<std::ptrdiff_t>(e.remove));
        bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(e.offset), e.insert.begin(), e.insert.end());
    }
    return true;
}

Repair repair(const wavplugin::Plugin &plugin, const std::string &name, std::vector<uint8_t> bytes, const FixOptions &options) {
    Repair r;
    r.bytes = std::move(bytes);
    r.report = checkBytes(plugin, name, r.bytes);
    r.original = r.report;
    filterFindings(r.original.findings, options.check);
    for (int round = 0; round < kMaxRounds; ++round) {
        bool kept = false;
        for (const Finding &f : r.report.findings) {
            if (f.fix.empty() || (f.unsafe && !options.unsafe) || !selected(options, f.code)) {
                continue;
            }
            std::vector<uint8_t> next = r.bytes;
            if (!applyEdits(next, f.fix)) {
                continue;
            }
            CheckReport again = checkBytes(plugin, name, next);
            AppliedFix applied{f.code, f.offset, f.unsafe, f.note, f.fix};
            // The RIFF size the fix moved bytes under, mended with it.
            if (f.code != kRiffSize && countOf(again, kRiffSize) > countOf(r.report, kRiffSize)) {
                for (const Finding &g : again.findings) {
                    if (g.code == kRiffSize && !g.fix.empty() && applyEdits(next, g.fix)) {
                        applied.edits.insert(applied.edits.end(), g.fix.begin(), g.fix.end());
                        again = checkBytes(plugin, name, next);
                        break;
                    }
                }
            }
            // Kept when the plug-in no longer finds it, finds nothing new,
            // and the audio is the audio the file held.
            const std::set<std::string> was = serious(r.report), now = serious(again);
            const bool nothingNew = std::includes(was.begin(), was.end(), now.begin(), now.end());
            if (countOf(again, f.code) < countOf(r.report, f.code) && nothingNew &&
                sameAudio(r.report, r.bytes, again, next, f.unsafe)) {
                r.applied.push_back(std::move(applied));
                r.bytes = std::move(next);
                r.report = std::move(again);
                kept = true;
                break;
            }
        }
        if (!kept) {
            break;
        }
    }
    filterFindings(r.report.findings, options.check);
    for (const Finding &f : r.report.findings) {
        r.unsafeLeft += !f.fix.empty() && f.unsafe && !options.unsafe ? 1 : 0;
    }
    return r;
}

bool writeWhole(const std::string &path, const std::vector<uint8_t> &bytes, mode_t mode, std::string &error) {
    const size_t slash = path.find_last_of('/');
    const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string temp = dir + "/." + base + ".XXXXXX";
    const int fd = mkostemp(&temp[0], O_CLOEXEC);
    if (fd < 0) {
        error = "cannot write in " + dir + ": " + strerror(errno);
        return false;
    }
    const auto fail = [&](const char *what) {
        error = std::string(what) + ": " + strerror(errno);
        close(fd);
        unlink(temp.c_str());
        return false;
    };
    for (size_t done = 0; done < bytes.size();) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            if (n == 0) {
                errno = EIO;
            }
            return fail("cannot write");
        }
        done += static_cast<size_t>(n);
    }
    if (fchmod(fd, mode) != 0) {
        return fail("cannot set the mode");
    }
    if (fsync(fd) != 0) {
        return fail("cannot flush");
    }
    if (close(fd) != 0) {
        error = std::string("cannot write: ") + strerror(errno);
        unlink(temp.c_str());
        return false;
    }
    if (rename(temp.c_str(), path.c_str()) != 0) {
        error = std::string("cannot replace the file: ") + strerror(errno);
        unlink(temp.c_str());
        return false;
    }
    // The rename itself survives a crash once the directory is flushed.
    const int d = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (d >= 0) {
        fsync(d);
        close(d);
    }
    return true;
}

int runFix(const wavplugin::Plugin &plugin, const std::vector<std::string> &paths, const FixOptions &options, FILE *out) {
    // A write past a file-size limit fails with EFBIG, and the temporary
    // file is removed, rather than the process being killed mid-write.
    signal(SIGXFSZ, SIG_IGN);
    FileWalker walker(paths);
    size_t clean = 0, warned = 0, failed = 0, fixedFiles = 0, fixes = 0, unsafeLeft = 0;
    bool gate = false;
    bool first = true;
    if (options.check.json) {
        fputs("{\n  \"files\": [", out);
    }
    std::set<std::string> targets;  // every file written, so none is written twice
    std::string path, error;
    while (walker.next(path, error)) {
        Repair r;
        std::string written;
        std::string writeError;
        Source source;
        struct stat st {};
        if (error.empty() && path == "-") {
            error = "--fix reads files, not standard input";
        }
        if (error.empty() && source.open(path, 0, error) && stat(path.c_str(), &st) == 0) {
            std::vector<uint8_t> bytes;
            if (source.size() > kMaxRepair) {
                error = "larger than " + std::to_string(kMaxRepair >> 20) + " MiB: not repaired in memory";
            } else if (!source.readAll(bytes)) {
                error = std::string("cannot read: ") + strerror(source.error());
            } else {
                r = repair(plugin, path, std::move(bytes), options);
            }
        }
        if (!error.empty()) {
            r.report.file = path;
            r.report.plugin.error = error;
            r.report.findings = {{Severity::Error, kUnreadable, 0, error, {}, {}, {}}};
        }
        if (!r.applied.empty() && !options.diff) {
            std::string target = options.inPlace ? path : outputPath(path, walker.rootDir(), options);
            if (options.inPlace) {
                // A symbolic link keeps pointing at the file it named.
                char real[PATH_MAX];
                if (realpath(path.c_str(), real) != nullptr) {
                    target = real;
                }
            }
            // Two files given by the same name from different folders would
            // land on one output: the second is not written over the first.
            if (!targets.insert(target).second) {
                writeError = target + " is the repaired copy of another file given";
            } else if ((options.outDir.empty() || makeParents(target, writeError)) &&
                       writeWhole(target, r.bytes, st.st_mode & 07777, writeError)) {
                written = options.inPlace ? path : target;
            }
        }
        const bool fixed = !r.applied.empty() && (options.diff || !written.empty());
        if (!writeError.empty()) {
            // The file stays as it was, and so do its findings.
            r.report = std::move(r.original);
            r.applied.clear();
            r.report.findings.insert(r.report.findings.begin(),
                                     {Severity::Error, kUnwritable, 0, "cannot write the repaired file: " + writeError,
                                      {}, {}, {}});
        }
        fixedFiles += fixed ? 1 : 0;
        fixes += fixed ? r.applied.size() : 0;
        unsafeLeft += r.unsafeLeft;
        const Severity worst = r.report.worst();
        gate = gate || (!r.report.findings.empty() && worst >= options.check.errorOn);
        (worst == Severity::Error ? failed : worst == Severity::Warning ? warned : clean) += 1;
        if (options.check.json) {
            nlohmann::ordered_json j = toJson(r.report);
            nlohmann::ordered_json applied = nlohmann::ordered_json::array();
            for (const AppliedFix &a : r.applied) {
                applied.push_back({{"code", a.code},
                                   {"offset", a.offset},
                                   {"applicability", a.unsafe ? "unsafe" : "safe"},
                                   {"reason", a.reason},
                                   {"edits", editsJson(a.edits)}});
            }
            j["fixes"] = applied;
            j["written"] = written.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(written);
            fprintf(out, "%s\n%s", first ? "" : ",", indentedJson(j).c_str());
            first = false;
            continue;
        }
        std::string text;
        for (const AppliedFix &a : r.applied) {
            const char *kind = a.unsafe ? "unsafe fix" : "fix";
            if (!options.diff) {
                text += path + ":" + std::to_string(a.offset) + ": fixed: " + a.code + ": " + a.reason + "\n";
                continue;
            }
            text += path + ":" + std::to_string(a.offset) + ": " + kind + ": " + a.code + ": " + a.reason + "\n";
            for (const Edit &e : a.edits) {
                text += "  @" + std::to_string(e.offset);
                if (e.remove != 0) {
                    text += " -" + std::to_string(e.remove);
                }
                if (!e.insert.empty()) {
                    text += " +" + std::to_string(e.insert.size()) + " " + hexOf(e.insert);
                }
                text += "\n";
            }
        }
        if (!written.empty() && written != path) {
            text += path + ": repaired into " + written + "\n";
        }
        // What remains is found in the repaired bytes, named by the file
        // that holds them.
        r.report.file = written.empty() ? path : written;
        text += textOf(r.report);
        fputs(text.c_str(), out);
    }
    const size_t total = clean + warned + failed;
    if (options.check.json) {
        const nlohmann::ordered_json summary = {{"files", total},   {"clean", clean},
                                                {"warnings", warned}, {"errors", failed},
                                                {"fixed", fixedFiles}, {"fixes", fixes},
                                                {"unsafe_fixes_left", unsafeLeft}};
        fprintf(out, "%s  ],\n  \"summary\": %s\n}\n", total == 0 ? "" : "\n", summary.dump().c_str());
    } else {
        fprintf(out, "%zu %s %s to %zu %s", fixes, fixes == 1 ? "fix" : "fixes",
                options.diff ? "would go" : "applied", fixedFiles, fixedFiles == 1 ? "file" : "files");
        if (unsafeLeft != 0) {
            fprintf(out, "; %zu more with --unsafe-fixes", unsafeLeft);
        }
        fprintf(out, "\n%zu %s: %zu clean, %zu with warnings, %zu with errors\n", total, total == 1 ? "file" : "files",
                clean, warned, failed);
    }
    return gate ? 1 : 0;
}

}  // namespace wavprobe
