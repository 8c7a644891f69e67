// The build's programs and modules as a packager's checks see them: PIE,
// full RELRO (BIND_NOW), the stack protector, fortified calls and, where the
// compiler has it, control-flow protection in every object linked in.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string Run(const std::string &command) {
    std::string output;
    FILE *pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return output;
    std::array<char, 512> buf;
    while (fgets(buf.data(), buf.size(), pipe)) output += buf.data();
    pclose(pipe);
    return output;
}

std::string ReadElf(const std::string &options, const fs::path &file) {
    return Run("LC_ALL=C readelf -W " + options + " '" + file.string() + "'");
}

bool IsElf(const fs::path &file) {
    std::ifstream in(file, std::ios::binary);
    char magic[4] = {};
    in.read(magic, 4);
    return in && std::string(magic, 4) ==
                     "\x7f"
                     "ELF";
}

std::vector<fs::path> ElfFilesIn(const fs::path &folder) {
    std::vector<fs::path> files;
    for (const auto &entry : fs::directory_iterator(folder))
        if (entry.is_regular_file() && IsElf(entry.path())) files.push_back(entry.path());
    return files;
}

bool Has(const std::string &text, const std::string &pattern) { return std::regex_search(text, std::regex(pattern)); }

const fs::path kBin = KARTINA_BIN_DIR;

}  // namespace

TEST(Hardening, EveryProgramAndModuleIsLinkedWithFullRelro) {
    std::vector<fs::path> files = ElfFilesIn(kBin);
    for (const fs::path &file : ElfFilesIn(KARTINA_TEST_MODULE_DIR)) files.push_back(file);
    ASSERT_FALSE(files.empty());
    for (const fs::path &file : files) {
        SCOPED_TRACE(file.string());
        EXPECT_TRUE(Has(ReadElf("-l", file), "GNU_RELRO")) << "no RELRO segment";
        const std::string dynamic = ReadElf("-d", file);
        EXPECT_TRUE(Has(dynamic, "\\(BIND_NOW\\)|\\(FLAGS\\).*\\bBIND_NOW\\b|\\(FLAGS_1\\).*\\bNOW\\b"))
            << "not linked with -z now";
        if (ReadElf("-l", file).find("INTERP") != std::string::npos) {
            EXPECT_TRUE(Has(dynamic, "\\(FLAGS_1\\).*\\bPIE\\b")) << "a program that is not position independent";
        }
    }
}

// The programs that parse pictures and modules from anywhere, and the
// modules shipped with them.
TEST(Hardening, ProgramsCallTheStackProtectorAndTheFortifiedFunctions) {
    for (const std::string name : {"kartina", "kartina-worker", "kartina-batch", "kartina-check", "filters.dll"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(fs::is_regular_file(kBin / name));
        const std::string symbols = ReadElf("--dyn-syms", kBin / name);
        EXPECT_TRUE(Has(symbols, "__stack_chk_fail|__stack_chk_guard")) << "no stack protector";
        if (KARTINA_FORTIFIED && name.find(".dll") == std::string::npos) {
            EXPECT_TRUE(Has(symbols, "__[a-z_]+_chk\\b")) << "no fortified call (_FORTIFY_SOURCE)";
        }
    }
}

// Not every file calls a protected or fortified function, so the compiler's
// command for every source file of the build says it instead.
TEST(Hardening, EverySourceFileIsCompiledWithTheHardeningFlags) {
    std::vector<std::string> flags = {"-fstack-protector-strong", "-fstack-clash-protection",
                                      "-Werror=format-security"};
    if (KARTINA_BRANCH_PROTECTED) flags.push_back("-fcf-protection");
    if (KARTINA_FORTIFIED) flags.push_back("-D_FORTIFY_SOURCE=2");
    std::ifstream in(fs::path(KARTINA_BUILD_DIR) / "compile_commands.json");
    ASSERT_TRUE(in);
    int commands = 0;
    for (std::string line; std::getline(in, line);) {
        if (line.find("\"command\":") == std::string::npos) continue;
        ++commands;
        for (const std::string &flag : flags)
            EXPECT_NE(line.find(" " + flag + " "), std::string::npos) << flag << " missing in " << line;
    }
    EXPECT_GT(commands, 0);
}

namespace {

// Debian's own checker (devscripts) passes on the programs: PIE, stack
// protector, fortified functions, RELRO and BIND_NOW. Control-flow
// protection is left out: the property note that says so is dropped at link
// time unless every object linked has it, which the system's do not.
TEST(Hardening, DebiansHardeningCheckPassesOnThePrograms) {
    if (::Run("command -v hardening-check").empty()) GTEST_SKIP() << "hardening-check (devscripts) is not installed";
    if (!KARTINA_FORTIFIED) GTEST_SKIP() << "this build is not fortified (Debug or the sanitizers)";
    std::string command = "hardening-check --quiet --nocfprotection";
    for (const char *program : {"kartina", "kartina-batch", "kartina-check", "kartina-worker"})
        command += " '" + (kBin / program).string() + "'";
    const std::string output = ::Run(command + "; echo status=$?");
    EXPECT_NE(output.find("status=0"), std::string::npos) << output;
}

}  // namespace
