#include "batch/StepWords.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The characters after which a backslash inside double quotes is an escape.
bool EscapableInDoubleQuotes(char c) { return c == '"' || c == '\\' || c == '$' || c == '`'; }

// Reads a quoted part that starts after the opening quote at line[i - 1];
// i ends past the closing quote. False when the line ends first.
bool ReadQuoted(const std::string &line, size_t &i, char quote, std::string &word) {
    while (i < line.size()) {
        char c = line[i++];
        if (c == quote) return true;
        if (quote == '"' && c == '\\' && i < line.size() && EscapableInDoubleQuotes(line[i])) c = line[i++];
        word += c;
    }
    return false;
}

}  // namespace

std::optional<std::vector<std::string>> SplitStepWords(const std::string &line) {
    std::vector<std::string> words;
    size_t i = 0;
    while (true) {
        while (i < line.size() && IsBlank(line[i])) ++i;
        if (i >= line.size() || line[i] == '#') return words;
        std::string word;
        while (i < line.size() && !IsBlank(line[i])) {
            char c = line[i++];
            if (c == '\'' || c == '"') {
                if (!ReadQuoted(line, i, c, word)) return std::nullopt;
            } else if (c == '\\') {
                if (i >= line.size()) return std::nullopt;
                word += line[i++];
            } else {
                word += c;
            }
        }
        words.push_back(std::move(word));
    }
}

std::string QuoteStepWord(const std::string &word) {
    bool plain = !word.empty() && word[0] != '#';
    for (char c : word)
        if (IsBlank(c) || c == '\'' || c == '"' || c == '\\' || c == '\n' || c == '\r') plain = false;
    if (plain) return word;
    std::string quoted = "'";
    for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}
