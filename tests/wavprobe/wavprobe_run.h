// Runs the real wavprobe, as a person runs it, for the tests.
#ifndef WAVPROBE_TEST_RUN_H
#define WAVPROBE_TEST_RUN_H

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace wavprobe_test {

using Bytes = std::vector<uint8_t>;

struct Outcome {
    int status;
    std::string out;
    std::string err;
};

inline std::string slurp(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Unique to the running test and process: ctest runs the tests side by
// side, and two builds' suites may run at once.
inline std::string tempPath(const std::string &name) {
    return testing::TempDir() + "wavprobe_" + std::to_string(getpid()) + "_" +
           testing::UnitTest::GetInstance()->current_test_info()->name() + "_" + name;
}

// Runs a program of the build from the source tree, so "samples/tone.wav"
// resolves.
inline Outcome run(const std::string &programAndArgs) {
    const std::string out = tempPath("stdout"), err = tempPath("stderr");
    const std::string cmd = "cd '" WAV_SOURCE_DIR "' && " WAV_LAUNCHER " " + programAndArgs + " >'" + out + "' 2>'" +
                            err + "'";
    const int raw = std::system(cmd.c_str());
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(out), slurp(err)};
}

inline Outcome wavprobe(const std::string &args) { return run("'" WAVPROBE "' " + args); }

inline void writeFile(const std::string &path, const std::string &bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

}  // namespace wavprobe_test

#endif
