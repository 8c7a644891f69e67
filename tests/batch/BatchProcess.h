// Runs the built kartina-batch as a separate process in a folder of the
// test's own, with its standard output and error captured.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

struct BatchResult {
    int status = -1;  // exit status; -1 when it did not exit normally
    std::string out;
    std::string err;
    std::vector<std::string> ErrLines() const;
    std::vector<std::string> OutLines() const;
};

// Standard input is the given bytes (empty: an empty stream, never the
// test's own terminal).
BatchResult RunBatch(const std::filesystem::path &folder, const std::vector<std::string> &args,
                     const std::string &input = "");

// A shell command line run by /bin/sh in folder, with "$BATCH" standing for
// the built tool; its output is captured as RunBatch captures the tool's.
BatchResult RunShell(const std::filesystem::path &folder, const std::string &command);

// A fresh folder, removed with its contents at the end of the test.
class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder &) = delete;
    ScratchFolder &operator=(const ScratchFolder &) = delete;
    const std::filesystem::path &Path() const { return path_; }
    std::string File(const std::string &name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};
