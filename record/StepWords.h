// Words of a steps file, split and quoted the way a POSIX shell does it, so
// that a line of the file reads like the same step on a command line.
#pragma once

#include <optional>
#include <string>
#include <vector>

// The words of one line. Blanks and tabs separate words; '...' keeps
// everything inside as it is; "..." does too except that a backslash before
// " \ $ or ` stands for that character; outside quotes a backslash keeps the
// next character. A '#' that begins a word starts a comment to the end of the
// line. Empty for a blank or comment line; nullopt when a quote is not closed
// or the line ends in a lone backslash.
std::optional<std::vector<std::string>> SplitStepWords(const std::string &line);

// The word as it would have to be typed: as it is when it needs no quoting,
// else in single quotes (a single quote inside written as '\''); a word with
// a control byte (a NUL, a line end) in bash's $'...' form, with escapes.
std::string QuoteStepWord(const std::string &word);

// The word as a steps file line can hold it, for SplitStepWords to read back
// exactly: QuoteStepWord's form, but single quotes (not $'...', which a steps
// file does not read) for control bytes. nullopt for a word no line can hold:
// one with a line end or a NUL.
std::optional<std::string> StepsFileWord(const std::string &word);
