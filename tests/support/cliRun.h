// Running the built vortanex-cli from a test: a scratch folder per test and the exit
// status, stdout and stderr of one run, kept apart.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "support/testPictures.h"

namespace vortanex::test {

struct TCliRun {
    int status = -1; // -1 when the process did not exit normally (a signal)
    std::string out, err;
};

inline std::string slurpFile(const std::filesystem::path& file) {
    std::ifstream f(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

inline std::string shellQuote(const std::string& s) { return "'" + s + "'"; }

class CliTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_Dir = uniqueTestDir();
        std::filesystem::create_directories(m_Dir);
    }
    void TearDown() override { std::filesystem::remove_all(m_Dir); }

    std::string path(const std::string& name) const { return (m_Dir / name).string(); }
    std::string quoted(const std::string& name) const { return shellQuote(path(name)); }

    // `prefix` runs before the tool in the same shell (ulimit, ...); `redirect` replaces
    // the capture of stdout (for example ">/dev/full").
    TCliRun run(const std::string& arguments, const std::string& prefix = "", const std::string& redirect = "") const {
        const std::string out = redirect.empty() ? " >" + shellQuote(path("stdout")) : " " + redirect;
        const std::string command =
            prefix + "exec " + shellQuote(m_Tool) + " " + arguments + out + " 2>" + shellQuote(path("stderr"));
        TCliRun r;
        const int raw = std::system(command.c_str());
        r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        r.out = redirect.empty() ? slurpFile(path("stdout")) : std::string();
        r.err = slurpFile(path("stderr"));
        std::filesystem::remove(path("stdout"));
        return r;
    }

    std::filesystem::path m_Dir;
    std::string m_Tool = VORTANEX_CLI; // the executable run() starts
};

} // namespace vortanex::test
