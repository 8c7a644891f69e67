/*
 * Splits a line of steps into words by shell-like quoting rules, and quotes single words for the
 * way back. SplitStepWords reads; QuoteStepWord and StepsFileWord write, and differ only for words
 * with control characters other than tab. QuoteStepWord turns those into Bash's $'...' form, which
 * SplitStepWords does not decode, so StepsFileWord keeps such bytes raw inside single quotes.
 */
#include "record/StepWords.h"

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
        // Before any other character the backslash stays: "a\"b" gives a"b, while "a\nb" keeps all
        // four characters.
        if (quote == '"' && c == '\\' && i < line.size() && EscapableInDoubleQuotes(line[i])) c = line[i++];
        word += c;
    }
    return false;
}

}  // namespace

// A blank or comment line gives an empty list; nullopt means an unclosed quote or a backslash at
// the line's end.
std::optional<std::vector<std::string>> SplitStepWords(const std::string &line) {
    std::vector<std::string> words;
    size_t i = 0;
    while (true) {
        while (i < line.size() && IsBlank(line[i])) ++i;
        // Tested only where a word would start, so a#b stays one word.
        if (i >= line.size() || line[i] == '#') return words;
        std::string word;
        // Quoted and bare parts that touch join into one word: a'b c'd gives "ab cd", and '' gives
        // an empty word.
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

namespace {
// The cast keeps bytes from 0x80 up, as in UTF-8 text, from counting as negative and so as control
// characters where char is signed.
bool IsControl(char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }

// Bash's $'...' form, for a word with bytes that cannot be shown as they are.
std::string QuoteWithEscapes(const std::string &word) {
    static const char hex[] = "0123456789abcdef";
    std::string quoted = "$'";
    for (char c : word) {
        const unsigned char b = static_cast<unsigned char>(c);
        if (c == '\'' || c == '\\')
            quoted += std::string("\\") + c;
        else if (c == '\n')
            quoted += "\\n";
        else if (c == '\t')
            quoted += "\\t";
        else if (c == '\r')
            quoted += "\\r";
        else if (IsControl(c))
            quoted += std::string("\\x") + hex[b >> 4] + hex[b & 15];
        else
            quoted += c;
    }
    return quoted + "'";
}
}  // namespace

std::string QuoteStepWord(const std::string &word) {
    for (char c : word)
        if (IsControl(c) && c != '\t') return QuoteWithEscapes(word);
    // Unquoted, an empty word would vanish and a leading # would start a comment.
    bool plain = !word.empty() && word[0] != '#';
    for (char c : word)
        if (IsBlank(c) || c == '\'' || c == '"' || c == '\\' || c == '\n' || c == '\r') plain = false;
    if (plain) return word;
    std::string quoted = "'";
    // A single quote cannot stand inside single quotes, so the quoting closes, adds \' and
    // reopens: it's becomes 'it'\''s'.
    for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

std::optional<std::string> StepsFileWord(const std::string &word) {
    // A line end would split the step in two, even inside quotes.
    if (word.find('\n') != std::string::npos || word.find('\0') != std::string::npos) return std::nullopt;
    bool control = false;
    for (char c : word)
        if (IsControl(c) && c != '\t') control = true;
    if (!control) return QuoteStepWord(word);
    std::string quoted = "'";
    for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}
