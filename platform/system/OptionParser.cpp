/*
 * Turns argument words into options and operands in one pass. Read walks the words and hands each
 * one that looks like an option to ReadOne, which looks it up, takes its value and moves the index
 * on when that value was a separate word. The first fault ends the reading and is returned in
 * place of the result. Found options point into the parser's own table, so the parser has to
 * outlive them.
 */
#include "platform/system/OptionParser.h"

#include <cstring>
#include <utility>

bool FoundOption::Is(const char *name) const { return known && std::strcmp(known->name, name) == 0; }

OptionParser::OptionParser(std::string program, std::vector<KnownOption> known)
    : program_(std::move(program)), known_(std::move(known)) {}

bool OptionParser::LooksLikeOption(const std::string &word) { return word.size() > 1 && word[0] == '-'; }

CommandLineFault OptionParser::Fault(const std::string &text) const { return {program_ + ": " + text}; }

const KnownOption *OptionParser::FindLong(const std::string &name) const {
    for (const KnownOption &known : known_)
        if (name == known.name) return &known;
    return nullptr;
}

const KnownOption *OptionParser::FindLetter(char letter) const {
    for (const KnownOption &known : known_)
        if (known.letter != 0 && known.letter == letter) return &known;
    return nullptr;
}

std::variant<FoundOption, CommandLineFault> OptionParser::ReadOne(const std::vector<std::string> &args,
                                                                  std::size_t &i) const {
    const std::string &word = args[i];
    const bool isLong = word.rfind("--", 0) == 0;
    // The first '=' splits the word, so --a=b=c gives the value b=c; without one, npos makes the
    // substr below keep the whole word.
    const std::size_t equals = isLong ? word.find('=') : std::string::npos;
    const std::string spelled = word.substr(0, equals);
    // One-letter options stand alone: -xy has three characters, is looked up nowhere and is
    // reported as unknown.
    const KnownOption *known = nullptr;
    if (isLong)
        known = FindLong(spelled.substr(2));
    else if (word.size() == 2)
        known = FindLetter(word[1]);
    if (!known) return Fault("unknown option \"" + spelled + "\" (see --help)");

    FoundOption found{known, {}};
    if (!known->valueKind) {
        if (equals != std::string::npos) return Fault("option \"" + spelled + "\" takes no value (see --help)");
        return found;
    }
    // A separate value is taken whatever it looks like: in "--out --x", where --out needs a value,
    // that value is --x.
    if (equals != std::string::npos)
        found.value = word.substr(equals + 1);
    else if (i + 1 < args.size())
        found.value = args[++i];
    // No option has a meaning for an empty value, so it is taken as missing.
    if (found.value.empty()) return Fault("option \"" + spelled + "\" needs " + known->valueKind + " (see --help)");
    return found;
}

std::variant<ReadArguments, CommandLineFault> OptionParser::Read(const std::vector<std::string> &args,
                                                                 Order order) const {
    ReadArguments read;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string &word = args[i];
        // Tested before LooksLikeOption, which would accept "--" too. In Mixed order a second "--"
        // is an ordinary operand.
        if (!optionsEnded && word == "--") {
            optionsEnded = true;
            if (order == Order::OptionsFirst) {
                // For "-x -- a", with -x taking no value, i is 1 here and firstOperand becomes 2.
                read.firstOperand = i + 1;
                read.operands.assign(args.begin() + std::ptrdiff_t(i) + 1, args.end());
                return read;
            }
        } else if (!optionsEnded && LooksLikeOption(word)) {
            auto option = ReadOne(args, i);
            if (auto *fault = std::get_if<CommandLineFault>(&option)) return *fault;
            read.options.push_back(std::get<FoundOption>(std::move(option)));
        } else if (order == Order::OptionsFirst) {
            read.firstOperand = i;
            read.operands.assign(args.begin() + std::ptrdiff_t(i), args.end());
            return read;
        } else {
            read.operands.push_back(word);
        }
    }
    read.firstOperand = args.size();
    return read;
}
