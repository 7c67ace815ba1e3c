/*
 * Walks the given paths for files, checks them on several threads and writes the reports in walk
 * order, as text or as one JSON document, with a summary at the end. The walker is a depth-first
 * iterator that workers share, pulling batches of paths from it under one lock. They check and
 * format those batches with no lock held, then leave them in a map keyed by the index of each
 * batch's first file. The calling thread prints whichever batch comes next in that order, and its
 * progress frees workers held back by the window of unprinted files.
 */
#include "check_driver.h"

#include <dirent.h>
#include <errno.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include "check.h"

namespace wavprobe {

FileWalker::FileWalker(std::vector<std::string> roots) : roots_(std::move(roots)) {}

// Returns true with a path to check, or false once the roots are used up. A non-empty `error`
// means that `path` is a directory that could not be opened, and the walk can go on with the next
// call.
bool FileWalker::next(std::string &path, std::string &error) {
    error.clear();
    for (;;) {
        if (stack_.empty()) {
            if (root_ == roots_.size()) {
                return false;
            }
            const std::string &root = roots_[root_++];
            root_dir_.clear();
            struct stat st;
            // "-" is passed on without a stat, so it means standard input even where a directory
            // has that name.
            if (root != "-" && stat(root.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
                root_dir_ = root;
                if (!enter(root, st, error)) {
                    path = root;
                    return true;
                }
                continue;
            }
            path = root;  // a file, or what opening it will say is wrong
            return true;
        }
        Dir &top = stack_.back();
        if (top.at == top.names.size()) {
            stack_.pop_back();
            continue;
        }
        // `at` moves on before any descent, so the walk resumes at the next name once the
        // subdirectory is popped. enter() may also reallocate stack_, so `top` must not be used
        // after it.
        const std::string full = top.path + "/" + top.names[top.at++];
        struct stat st;
        if (stat(full.c_str(), &st) != 0) {
            path = full;  // a dangling link: opening it says so
            return true;
        }
        if (S_ISDIR(st.st_mode)) {
            // stat follows links, so a link to a directory still being walked would recurse
            // without end. Only open ancestors are compared: a directory reached by two separate
            // routes is walked twice.
            const bool loop = std::any_of(stack_.begin(), stack_.end(), [&](const Dir &d) {
                return d.dev == st.st_dev && d.ino == st.st_ino;
            });
            if (!loop && !enter(full, st, error)) {
                path = full;
                return true;
            }
            continue;
        }
        if (S_ISREG(st.st_mode)) {
            path = full;
            return true;
        }
        // Devices, FIFOs and sockets inside a directory are not files to check.
    }
}

// Reads all names at once and closes the directory before the walk descends, so depth costs no
// open handles. On failure nothing is pushed.
bool FileWalker::enter(const std::string &path, const struct stat &st, std::string &error) {
    DIR *d = opendir(path.c_str());
    if (d == nullptr) {
        error = std::string("cannot read the directory: ") + strerror(errno);
        return false;
    }
    Dir dir{path, {}, 0, st.st_dev, st.st_ino};
    while (const dirent *e = readdir(d)) {
        if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) {
            dir.names.emplace_back(e->d_name);
        }
    }
    closedir(d);
    // readdir gives no fixed order; sorting makes the reports come out the same from run to run.
    std::sort(dir.names.begin(), dir.names.end());
    // "music/" and "music" then both give "music/a.wav". The size test keeps a root of "/" from
    // becoming empty.
    while (dir.path.size() > 1 && dir.path.back() == '/') {
        dir.path.pop_back();
    }
    stack_.push_back(std::move(dir));
    return true;
}

std::string textOf(const CheckReport &r) {
    std::string out;
    for (const Finding &f : r.findings) {
        const std::string at = r.file + ":" + std::to_string(f.offset) + ": ";
        out += at + severityName(f.severity) + ": " + f.code + ": " + f.message + "\n";
        for (const std::string *line : {&f.detail, &f.note}) {
            if (!line->empty()) {
                out += at + "note: " + *line + "\n";
            }
        }
    }
    return out;
}

// `ignore` wins over `select`, and an empty `select` stands for every code.
bool chosen(const CheckOptions &o, const std::string &code) {
    const auto listed = [&code](const std::vector<std::string> &codes) {
        return std::find(codes.begin(), codes.end(), code) != codes.end();
    };
    return (o.select.empty() || listed(o.select)) && !listed(o.ignore);
}

void filterFindings(std::vector<Finding> &findings, const CheckOptions &o) {
    findings.erase(std::remove_if(findings.begin(), findings.end(),
                                  [&](const Finding &f) {
                                      return f.code != kUnreadable && f.code != kUnwritable && !chosen(o, f.code);
                                  }),
                   findings.end());
}

// Indents a report to sit inside the "files" array. Bytes that are not valid UTF-8, as a file name
// may hold, are replaced, since dump would otherwise throw. Line breaks within strings are
// escaped, so splitting on lines cuts no string.
std::string indentedJson(const nlohmann::ordered_json &j) {
    std::istringstream lines(j.dump(2, ' ', false, nlohmann::json::error_handler_t::replace));
    std::string out, line;
    bool first = true;
    while (std::getline(lines, line)) {
        out += (first ? "" : "\n") + std::string("    ") + line;
        first = false;
    }
    return out;
}

int runCheck(const wavplugin::Plugin &plugin, const std::vector<std::string> &paths,
             const CheckOptions &options, FILE *out) {
    // A report as the workers leave it: printed already, and its worst
    // severity for the summary.
    struct Done {
        std::string printed;
        bool gates = false;
        Severity worst = Severity::Note;
    };
    FileWalker walker(paths);
    std::mutex walkLock;  // the walker, and:
    size_t walked = 0;    // files it has handed out
    bool walkerDone = false;
    // Guards ready, taken, printed and exhausted. A thread that needs both locks takes walkLock
    // first.
    std::mutex m;
    std::condition_variable space, readyToPrint;
    std::map<size_t, std::vector<Done>> ready;  // batches done, by their first file's index
    size_t taken = 0;                            // files handed to workers
    // Also the index of the first file in the next batch to print, hence the key to look up in
    // `ready`.
    size_t printed = 0;
    bool exhausted = false;
    // Zero jobs would leave no worker, and a division by zero in the batch size.
    const unsigned jobs = options.jobs == 0 ? 1 : options.jobs;
    // Files are handed out in batches, which grow as the run goes on: many
    // small files cost a lock a batch, not a lock a file, and a few large
    // ones still spread over the workers.
    constexpr size_t kMaxBatch = 16;
    // At most this many reports wait to be printed: memory stays bounded
    // however many files there are.
    const size_t window = 4 * size_t(jobs) * kMaxBatch;

    const auto worker = [&] {
        std::vector<std::pair<std::string, std::string>> batch;  // path, error
        for (;;) {
            size_t first;
            batch.clear();
            {
                std::unique_lock<std::mutex> lock(m);
                space.wait(lock, [&] { return exhausted || taken - printed < window; });
            }
            {
                // The walk's system calls hold up neither the printer nor
                // the workers handing in their reports.
                std::lock_guard<std::mutex> walking(walkLock);
                // With 4 jobs, batches hold 1 file until 16 have been handed out, then 2, and
                // reach the limit of 16 at 240.
                const size_t want = std::min(kMaxBatch, 1 + walked / (4 * size_t(jobs)));
                std::string path, error;
                while (!walkerDone && batch.size() < want) {
                    if (!walker.next(path, error)) {
                        walkerDone = true;
                        break;
                    }
                    batch.emplace_back(path, error);
                }
                first = walked;
                walked += batch.size();
                std::lock_guard<std::mutex> lock(m);
                // Set while walkLock is still held, so that a slower worker cannot overwrite a
                // newer count with an older one.
                taken = walked;
                // A short last batch is still checked; its worker finds the empty one on its next
                // round.
                if (batch.empty()) {
                    exhausted = true;
                    readyToPrint.notify_one();  // the printer may be waiting for the end
                    space.notify_all();
                    return;
                }
            }
            std::vector<Done> done;
            for (const auto &item : batch) {
                CheckReport r;
                if (item.second.empty()) {
                    r = checkFile(plugin, item.first, options.maxStdin);
                } else {
                    r.file = item.first;
                    r.plugin.error = item.second;
                    r.findings.push_back({Severity::Error, kUnreadable, 0, item.second, {}, {}, {}});
                }
                // Done before worst() is taken, so findings filtered out affect neither the
                // summary nor the exit status.
                filterFindings(r.findings, options);
                Done d;
                d.worst = r.worst();
                // worst() is Note for a file without findings too, so without the empty test a
                // threshold of Note would fail clean files.
                d.gates = !r.findings.empty() && d.worst >= options.errorOn;
                if (options.json) {
                    d.printed = indentedJson(toJson(r));
                } else {
                    d.printed = textOf(r);
                }
                done.push_back(std::move(d));
            }
            std::lock_guard<std::mutex> lock(m);
            ready.emplace(first, std::move(done));
            // Only the batch due next can let the printer go on. Later ones wait in `ready`, where
            // it looks before it sleeps again.
            if (first == printed) {
                readyToPrint.notify_one();
            }
        }
    };
    std::vector<std::thread> threads;
    for (unsigned i = 0; i < jobs; ++i) {
        threads.emplace_back(worker);
    }

    const bool progress = isatty(STDERR_FILENO) != 0;
    size_t clean = 0, warned = 0, failed = 0;
    bool gate = false;  // a finding at or above --error-on
    if (options.json) {
        fputs("{\n  \"files\": [", out);
    }
    for (;;) {
        std::vector<Done> batch;
        {
            std::unique_lock<std::mutex> lock(m);
            // Ends only when the walk is over and every file handed out has been printed; an
            // exhausted walk alone may leave batches in progress.
            readyToPrint.wait(lock, [&] { return ready.count(printed) != 0 || (exhausted && printed == taken); });
            auto it = ready.find(printed);
            if (it == ready.end()) {
                break;
            }
            batch = std::move(it->second);
            ready.erase(it);
        }
        for (const Done &d : batch) {
            gate = gate || d.gates;
            // Each file counts once, by its worst finding; one with only notes counts as clean.
            if (d.worst == Severity::Error) {
                ++failed;
            } else if (d.worst == Severity::Warning) {
                ++warned;
            } else {
                ++clean;
            }
            if (options.json) {
                // The counters already include this file, so a total of 1 marks the first element,
                // the one with no comma before it.
                fprintf(out, "%s\n%s", clean + warned + failed == 1 ? "" : ",", d.printed.c_str());
            } else {
                fputs(d.printed.c_str(), out);
            }
        }
        {
            std::lock_guard<std::mutex> lock(m);
            // Moves on by whole batches: after one of 2 files at index 16, the next key is 18. One
            // batch can make room for several workers, so all are woken.
            printed += batch.size();
            space.notify_all();
        }
        if (progress) {
            fprintf(stderr, "\rchecked %zu files", clean + warned + failed);
        }
    }
    for (std::thread &t : threads) {
        t.join();
    }
    if (progress && clean + warned + failed > 0) {
        // Wipes the progress line so that the summary does not run into it on a terminal.
        fputs("\r\033[K", stderr);
    }
    const size_t total = clean + warned + failed;
    if (options.json) {
        const nlohmann::ordered_json summary = {
            {"files", total}, {"clean", clean}, {"warnings", warned}, {"errors", failed}};
        fprintf(out, "%s  ],\n  \"summary\": %s\n}\n", total == 0 ? "" : "\n", summary.dump().c_str());
    } else {
        fprintf(out, "%zu %s: %zu clean, %zu with warnings, %zu with errors\n", total, total == 1 ? "file" : "files",
                clean, warned, failed);
    }
    // Depends on the `errorOn` threshold alone, not on the counts: warnings give 1 only where the
    // threshold reaches down to them.
    return gate ? 1 : 0;
}

}  // namespace wavprobe
