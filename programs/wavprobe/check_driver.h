// Runs --check over files and directories: workers, each with parser
// handles of its own, and the reports printed in the order the files were
// given, holding only a bounded window of them at a time.
#ifndef WAVPROBE_CHECK_DRIVER_H
#define WAVPROBE_CHECK_DRIVER_H

#include <stdint.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "check.h"
#include "plugin.h"

namespace wavprobe {

struct CheckOptions {
    bool json = false;
    unsigned jobs = 1;
    uint64_t maxStdin = 0;
    // Findings of these codes only (empty: all), less those of `ignore`;
    // the others are neither printed nor counted.
    std::vector<std::string> select, ignore;
    Severity errorOn = Severity::Error;  // the least severity that makes the status 1
};

// Exit status: 1 when any file has a finding at or above errorOn (after
// select and ignore), 0 otherwise.
int runCheck(const Plugin &plugin, const std::vector<std::string> &paths,
             const CheckOptions &options, FILE *out);

}  // namespace wavprobe

#endif
