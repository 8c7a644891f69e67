// The command-line convention of Kartina's programs (kartina, kartina-batch,
// kartina-check), on one parser:
//   --name and --name=VALUE or --name VALUE for an option that takes a value;
//   -x for the options that have a one-letter name (-h for --help);
//   "--" ends the options, and "-" alone is an operand (standard input);
//   an error names its option: prog: unknown option "--x" (see --help).
// The parser only reads; what to print and with which status is the
// program's (status 2 for a command line that cannot be read).
#pragma once

#include <cstddef>
#include <string>
#include <variant>
#include <vector>

struct KnownOption {
    const char *name;                 // without the leading "--"
    char letter = 0;                  // its one-letter name after "-", or 0
    const char *valueKind = nullptr;  // what its value is ("a folder"), or nullptr: it takes none
};

struct FoundOption {
    const KnownOption *known = nullptr;
    std::string value;  // empty for an option that takes none
    bool Is(const char *name) const;
};

// A command line that cannot be read, as the one line to print.
struct CommandLineFault {
    std::string message;
};

// The options and the operands of a command line, each in order.
struct ReadArguments {
    std::vector<FoundOption> options;
    std::vector<std::string> operands;
    // OptionsFirst: the index of the first operand (args.size() when none).
    std::size_t firstOperand = 0;
};

class OptionParser {
public:
    enum class Order {
        Mixed,         // options anywhere before "--"
        OptionsFirst,  // the options end at the first operand (kartina-batch's steps)
    };

    OptionParser(std::string program, std::vector<KnownOption> known);

    // Whether a word is read as an option: it starts with "-" and is more
    // than "-".
    static bool LooksLikeOption(const std::string &word);

    // Reads the option at args[i] with its value; i ends at the last word it
    // took.
    std::variant<FoundOption, CommandLineFault> ReadOne(const std::vector<std::string> &args, std::size_t &i) const;

    std::variant<ReadArguments, CommandLineFault> Read(const std::vector<std::string> &args, Order order) const;

    // "prog: TEXT", the line of an error found after reading (a value out of
    // range, say).
    CommandLineFault Fault(const std::string &text) const;

private:
    const KnownOption *FindLong(const std::string &name) const;
    const KnownOption *FindLetter(char letter) const;

    std::string program_;
    std::vector<KnownOption> known_;
};
