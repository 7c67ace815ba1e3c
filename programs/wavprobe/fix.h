// wavprobe --fix: the findings' edits applied to a copy of the file in
// memory, one fix at a time, each kept only when the plug-in, reading the
// result, no longer finds what it fixed and hands out the same audio; then
// the file written whole, or the edits printed (--diff).
#ifndef WAVPROBE_FIX_H
#define WAVPROBE_FIX_H

#include <stdint.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "check.h"
#include "check_driver.h"
#include "plugin.h"

namespace wavprobe {

struct FixOptions {
    CheckOptions check;  // --select and --ignore choose the codes fixed too
    bool unsafe = false;   // --unsafe-fixes
    bool diff = false;     // print the edits, write nothing
    bool inPlace = false;  // replace each file
    std::string outDir;    // write the repaired copies there; empty: beside
};

// One fix kept: the finding's code and offset, its remedy in words, and its
// edits, with offsets in the file as the fixes before it left it.
struct AppliedFix {
    std::string code;
    uint64_t offset = 0;
    bool unsafe = false;
    std::string reason;
    std::vector<Edit> edits;
};

struct Repair {
    std::vector<uint8_t> bytes;  // the file with every fix kept
    std::vector<AppliedFix> applied;
    CheckReport original;     // of the bytes as given, its findings filtered
    CheckReport report;       // of `bytes`, its findings filtered
    size_t unsafeLeft = 0;    // findings whose fix needs --unsafe-fixes
};

// `bytes` (named `name`) repaired with the fixes `options` allows.
Repair repair(const wavplugin::Plugin &plugin, const std::string &name, std::vector<uint8_t> bytes, const FixOptions &options);

// `edits` applied in order to `bytes`; false when one reaches past the end.
bool applyEdits(std::vector<uint8_t> &bytes, const std::vector<Edit> &edits);

// Writes `bytes` to `path` whole or not at all: a temporary file in the same
// directory, flushed, given `mode`, then renamed over `path`. On failure the
// temporary file is removed and `error` says why.
bool writeWhole(const std::string &path, const std::vector<uint8_t> &bytes, mode_t mode, std::string &error);

// --fix and --diff over files and directories. Exit status as --check's for
// what remains after the fixes; 1 as well when a file cannot be written.
int runFix(const wavplugin::Plugin &plugin, const std::vector<std::string> &paths, const FixOptions &options, FILE *out);

}  // namespace wavprobe

#endif
