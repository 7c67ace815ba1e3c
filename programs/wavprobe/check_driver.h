// Runs --check over files and directories: workers, each with parser
// handles of its own, and the reports printed in the order the files were
// given, holding only a bounded window of them at a time.
#ifndef WAVPROBE_CHECK_DRIVER_H
#define WAVPROBE_CHECK_DRIVER_H

#include <stdint.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/types.h>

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

// The files to check, one at a time: each path given, and every regular file
// beneath a directory given, in name order. A directory already open above
// (reached again through a symbolic link) is not entered again.
class FileWalker {
public:
    explicit FileWalker(std::vector<std::string> roots);

    // false when there are no more; `error` is set for a directory that
    // cannot be read, which is reported in place of its files.
    bool next(std::string &path, std::string &error);
    // The directory given that the last path was found beneath; empty for a
    // path given itself.
    const std::string &rootDir() const { return root_dir_; }

private:
    struct Dir {
        std::string path;
        std::vector<std::string> names;
        size_t at;
        dev_t dev;
        ino_t ino;
    };

    bool enter(const std::string &path, const struct stat &st, std::string &error);

    std::vector<std::string> roots_;
    size_t root_ = 0;
    std::string root_dir_;
    std::vector<Dir> stack_;
};

// As compilers give them: FILE:OFFSET: severity: code: message, then what
// the plug-in reads and the remedy on note lines of their own.
std::string textOf(const CheckReport &r);

// Whether --select and --ignore leave a finding of `code`.
bool chosen(const CheckOptions &o, const std::string &code);
// Only the findings --select and --ignore leave. A file that cannot be read
// stays an error whatever they say: a gate must not pass a mistyped path.
void filterFindings(std::vector<Finding> &findings, const CheckOptions &o);

// One file's JSON as an element of the document's "files".
std::string indentedJson(const nlohmann::ordered_json &j);

// Exit status: 1 when any file has a finding at or above errorOn (after
// select and ignore), 0 otherwise.
int runCheck(const wavplugin::Plugin &plugin, const std::vector<std::string> &paths,
             const CheckOptions &options, FILE *out);

}  // namespace wavprobe

#endif
