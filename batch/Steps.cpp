#include "batch/Steps.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <sstream>

#include "record/StepWords.h"
#include "pictures/PictureFiles.h"

namespace {

enum class Operand { None, File, Name, Point, Rectangle, PointAndButton, Rgb, Percent, Switch };

struct StepSyntax {
    const char *name;
    StepKind kind;
    int window;
    Operand operand;
};

constexpr StepSyntax Syntaxes[] = {
    {"open1", StepKind::Open, 1, Operand::File},
    {"open2", StepKind::Open, 2, Operand::File},
    {"save1", StepKind::Save, 1, Operand::File},
    {"save2", StepKind::Save, 2, Operand::File},
    {"drag1", StepKind::Drag, 1, Operand::Rectangle},
    {"drag2", StepKind::Drag, 2, Operand::Rectangle},
    {"click1", StepKind::Click, 1, Operand::PointAndButton},
    {"click2", StepKind::Click, 2, Operand::PointAndButton},
    {"move1", StepKind::Move, 1, Operand::Point},
    {"move2", StepKind::Move, 2, Operand::Point},
    {"color", StepKind::Color, 0, Operand::Rgb},
    {"function", StepKind::Function, 0, Operand::Name},
    {"apply1", StepKind::Apply, 1, Operand::None},
    {"apply2", StepKind::Apply, 2, Operand::None},
    {"undo", StepKind::Undo, 0, Operand::None},
    {"transparency", StepKind::Transparency, 0, Operand::Percent},
    {"key", StepKind::Key, 0, Operand::Switch},
    {"overlay", StepKind::Overlay, 0, Operand::Switch},
    {"window1", StepKind::Window, 1, Operand::Switch},
    {"window2", StepKind::Window, 2, Operand::Switch},
    {"state", StepKind::State, 0, Operand::None},
    {"functions", StepKind::Functions, 0, Operand::None},
    {"reload", StepKind::Reload, 0, Operand::None},
};

const StepSyntax *FindSyntax(const std::string &name) {
    for (const StepSyntax &entry : Syntaxes)
        if (name == entry.name) return &entry;
    return nullptr;
}

const char *OperandHelp(Operand operand) {
    switch (operand) {
        case Operand::None: return "";
        case Operand::File: return "a file name";
        case Operand::Name: return "a function name";
        case Operand::Point: return "X Y as integers";
        case Operand::Rectangle: return "X1 Y1 X2 Y2 as integers";
        case Operand::PointAndButton: return "X Y as integers, then optionally left, right or middle";
        case Operand::Rgb: return "R G B, each an integer from 0 to 255";
        case Operand::Percent: return "a percentage, an integer from 0 to 100";
        case Operand::Switch: return "on or off";
    }
    return "";
}

std::optional<int> ParseInt(const std::string &text, int min, int max) {
    int value = 0;
    const char *end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc() || ptr != end || text.empty()) return std::nullopt;
    if (value < min || value > max) return std::nullopt;
    return value;
}

std::optional<PointerButton> ParseButton(const std::string &text) {
    if (text == "left") return PointerButton::Left;
    if (text == "right") return PointerButton::Right;
    if (text == "middle") return PointerButton::Middle;
    return std::nullopt;
}

// Reads the arguments of one step from args[next...]; advances next past
// what it took. False when they are missing or malformed.
class StepReader {
public:
    StepReader(const std::vector<std::string> &args, size_t next) : args_(args), next_(next) {}

    size_t Next() const { return next_; }

    std::optional<std::string> Word() {
        if (next_ >= args_.size()) return std::nullopt;
        return args_[next_++];
    }

    bool Ints(Step &step, int count, int min, int max) {
        for (int i = 0; i < count; ++i) {
            auto word = Word();
            if (!word) return false;
            auto value = ParseInt(*word, min, max);
            if (!value) return false;
            step.numbers[i] = *value;
        }
        return true;
    }

    bool Operands(Step &step, Operand operand) {
        constexpr int anyMin = std::numeric_limits<int>::min(), anyMax = std::numeric_limits<int>::max();
        switch (operand) {
            case Operand::None: return true;
            case Operand::File: {
                auto word = Word();
                if (!word || word->empty()) return false;
                step.text = *word;
                return true;
            }
            case Operand::Name: {
                auto word = Word();
                if (!word) return false;
                step.text = *word;
                return true;
            }
            case Operand::Point: return Ints(step, 2, anyMin, anyMax);
            case Operand::Rectangle: return Ints(step, 4, anyMin, anyMax);
            case Operand::PointAndButton: {
                if (!Ints(step, 2, anyMin, anyMax)) return false;
                if (next_ < args_.size())
                    if (auto button = ParseButton(args_[next_])) {
                        step.button = *button;
                        ++next_;
                    }
                return true;
            }
            case Operand::Rgb: return Ints(step, 3, 0, 255);
            case Operand::Percent: return Ints(step, 1, 0, 100);
            case Operand::Switch: {
                auto word = Word();
                if (!word || (*word != "on" && *word != "off")) return false;
                step.on = *word == "on";
                return true;
            }
        }
        return false;
    }

private:
    const std::vector<std::string> &args_;
    size_t next_;
};

std::string Spelling(const std::vector<std::string> &words, size_t first, size_t end) {
    std::string text;
    for (size_t i = first; i < end && i < words.size(); ++i) {
        if (!text.empty()) text += ' ';
        text += QuoteStepWord(words[i]);
    }
    return text;
}

// Where a step was written: empty for the command line, else "FILE:LINE".
CommandLineError StepError(const std::string &origin, int number, const std::string &spelling,
                           const std::string &reason) {
    std::string where = origin.empty() ? "" : origin + ": ";
    return {"kartina-batch: " + where + "step " + std::to_string(number) + " (" + spelling + "): " + reason};
}

}  // namespace

std::variant<Step, CommandLineError> ReadStep(const std::vector<std::string> &words, size_t &next,
                                              const std::string &origin, int number) {
    const StepSyntax *entry = FindSyntax(words[next]);
    if (!entry) return StepError(origin, number, QuoteStepWord(words[next]), "no such step (see --help)");
    Step step;
    step.kind = entry->kind;
    step.window = entry->window;
    StepReader reader(words, next + 1);
    bool ok = reader.Operands(step, entry->operand);
    step.spelling = Spelling(words, next, reader.Next());
    if (!ok) return StepError(origin, number, step.spelling, std::string("needs ") + OperandHelp(entry->operand));
    // The system reads a name up to its first NUL, so the rest would be
    // lost and another file opened or replaced.
    if (entry->operand == Operand::File && step.text.find('\0') != std::string::npos)
        return StepError(origin, number, step.spelling, "a file name cannot hold a NUL byte");
    next = reader.Next();
    return step;
}

namespace {

std::string StreamName(const std::string &name) { return name == "-" ? "standard input" : name; }

// The bounds of a steps file: larger ones are not lists of steps (a device
// or an endless pipe, say), and reading them would only fill the memory.
constexpr std::size_t kMaxStepsFileBytes = std::size_t(64) << 20;
constexpr std::size_t kMaxStepsLineBytes = std::size_t(1) << 20;

// The whole text of a steps file; false with the reason when it cannot be
// read or passes a bound (the reason then names the line where it did).
bool ReadStepsFile(const std::string &name, std::string &text, std::string &reason) {
    const int fd = name == "-" ? STDIN_FILENO : ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        reason = std::strerror(errno);
        return false;
    }
    int line = 1;
    std::size_t lineBytes = 0;
    char buffer[65536];
    bool ok = true;
    while (ok) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            if (got < 0) reason = std::strerror(errno);
            ok = got == 0;
            break;
        }
        for (ssize_t i = 0; i < got && ok; ++i) {
            const bool lineEnd = buffer[i] == '\n';
            if (!lineEnd && ++lineBytes > kMaxStepsLineBytes) {
                reason = "line " + std::to_string(line) + " is longer than 1 MiB";
                ok = false;
            } else if (text.size() + std::size_t(i) + 1 > kMaxStepsFileBytes) {
                reason = "longer than 64 MiB at line " + std::to_string(line);
                ok = false;
            } else if (lineEnd) {
                ++line;
                lineBytes = 0;
            }
        }
        if (ok) text.append(buffer, std::size_t(got));
    }
    if (fd != STDIN_FILENO) ::close(fd);
    return ok;
}

}  // namespace

std::optional<CommandLineError> AppendStepsFile(const std::string &name, std::vector<Step> &steps) {
    std::string text, reason;
    if (!ReadStepsFile(name, text, reason))
        return CommandLineError{"kartina-batch: --steps-from " + name + ": " + reason};
    if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
    std::istringstream lines(text);
    int lineNumber = 0;
    for (std::string line; std::getline(lines, line);) {
        ++lineNumber;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::string origin = StreamName(name) + ":" + std::to_string(lineNumber);
        auto words = SplitStepWords(line);
        if (!words)
            return CommandLineError{"kartina-batch: " + origin +
                                    ": a quote is not closed or a backslash ends the line"};
        if (words->empty()) continue;
        size_t next = 0;
        auto step = ReadStep(*words, next, origin, int(steps.size()) + 1);
        if (auto *error = std::get_if<CommandLineError>(&step)) return *error;
        Step &read = std::get<Step>(step);
        if (next < words->size())
            return StepError(
                origin, int(steps.size()) + 1, Spelling(*words, 0, words->size()),
                "one step a line; " + QuoteStepWord((*words)[next]) + " is left over (quote a name that has blanks)");
        steps.push_back(std::move(read));
    }
    return std::nullopt;
}

std::optional<CommandLineError> CheckStreams(const std::vector<Step> &steps, int stepsFilesFromStdin) {
    int readerOfInput = 0, writerOfOutput = 0, printer = 0;
    for (size_t i = 0; i < steps.size(); ++i) {
        const int number = int(i) + 1;
        if (ReadsStandardInput(steps[i])) {
            if (stepsFilesFromStdin > 0)
                return StepError("", number, steps[i].spelling, "standard input already holds the steps");
            if (readerOfInput)
                return StepError("", number, steps[i].spelling,
                                 "standard input is read by step " + std::to_string(readerOfInput) + " already");
            readerOfInput = number;
        }
        if (WritesStandardOutput(steps[i]) && !writerOfOutput) {
            // As compressors do: a picture's bytes would only garble the screen.
            if (isatty(STDOUT_FILENO))
                return StepError("", number, steps[i].spelling,
                                 "standard output is a terminal; send it to a file or a pipe");
            writerOfOutput = number;
        }
        if ((steps[i].kind == StepKind::State || steps[i].kind == StepKind::Functions) && !printer) printer = number;
    }
    if (writerOfOutput && printer)
        return StepError("", printer, steps[printer - 1].spelling,
                         "its lines would mix with the picture that step " + std::to_string(writerOfOutput) +
                             " writes to standard output");
    return std::nullopt;
}

void ReplaceFileNames(std::vector<Step> &steps, const std::array<std::string, 2> &openAs,
                      const std::array<std::string, 2> &saveAs) {
    int saves[2] = {0, 0};
    for (Step &step : steps) {
        if (step.kind != StepKind::Open && step.kind != StepKind::Save) continue;
        const int w = step.window - 1;
        const bool open = step.kind == StepKind::Open;
        std::string name = open ? openAs[w] : saveAs[w];
        if (!open) ++saves[w];
        if (name.empty()) continue;
        for (size_t at = name.find("{}"); !open && at != std::string::npos; at = name.find("{}", at)) {
            const std::string number = std::to_string(saves[w]);
            name.replace(at, 2, number);
            at += number.size();
        }
        step.text = name;
        step.spelling = (open ? "open" : "save") + std::to_string(step.window) + " " + QuoteStepWord(name);
    }
}

bool ReadsStandardInput(const Step &step) { return step.kind == StepKind::Open && NamesStandardStream(step.text); }
bool WritesStandardOutput(const Step &step) { return step.kind == StepKind::Save && NamesStandardStream(step.text); }
