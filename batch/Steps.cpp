/*
 * Turns words into typed steps and checks or adjusts the finished list. ReadStep finds the step's
 * row in a table, lets the row make an empty step of the right type, and has a StepReader overload
 * chosen by that type fill in the operands. AppendStepsFile feeds it one line at a time from a
 * file read whole within fixed bounds. ReplaceFileNames and CheckStreams then work on the
 * collected steps; the check judges file names as they stand in the steps, so replacements have to
 * be made before it.
 */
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

// Selects only the wording of the "needs ..." message. What is really read is decided by the
// StepReader overload for the step's type, so the two must be kept in agreement.
enum class Operand { None, File, Name, Point, Rectangle, PointAndButton, Rgb, Percent, Switch };

// A step's window and blank operands, which ReadStep then fills.
template <class S, int window = 0>
StepAction Blank() {
    S step;
    // Steps such as ColorStep have no window member; the compile-time test keeps this assignment
    // out of their instantiations, which would not compile with it.
    if constexpr (window != 0) step.window = window;
    return step;
}

struct StepSyntax {
    const char *name;
    Operand operand;
    StepAction (*blank)();
};

// A new step needs a row here, a type in StepAction and a Read overload in StepReader. One type
// can serve two rows: "open1" and "open2" both make an OpenStep and differ only in the window that
// Blank sets.
constexpr StepSyntax Syntaxes[] = {
    {"open1", Operand::File, Blank<OpenStep, 1>},
    {"open2", Operand::File, Blank<OpenStep, 2>},
    {"save1", Operand::File, Blank<SaveStep, 1>},
    {"save2", Operand::File, Blank<SaveStep, 2>},
    {"drag1", Operand::Rectangle, Blank<DragStep, 1>},
    {"drag2", Operand::Rectangle, Blank<DragStep, 2>},
    {"click1", Operand::PointAndButton, Blank<ClickStep, 1>},
    {"click2", Operand::PointAndButton, Blank<ClickStep, 2>},
    {"move1", Operand::Point, Blank<MoveStep, 1>},
    {"move2", Operand::Point, Blank<MoveStep, 2>},
    {"color", Operand::Rgb, Blank<ColorStep>},
    {"function", Operand::Name, Blank<FunctionStep>},
    {"apply1", Operand::None, Blank<ApplyStep, 1>},
    {"apply2", Operand::None, Blank<ApplyStep, 2>},
    {"undo", Operand::None, Blank<UndoStep>},
    {"transparency", Operand::Percent, Blank<TransparencyStep>},
    {"key", Operand::Switch, Blank<KeyStep>},
    {"overlay", Operand::Switch, Blank<OverlayStep>},
    {"window1", Operand::Switch, Blank<WindowStep, 1>},
    {"window2", Operand::Switch, Blank<WindowStep, 2>},
    {"state", Operand::None, Blank<StateStep>},
    {"functions", Operand::None, Blank<FunctionsStep>},
    {"reload", Operand::None, Blank<ReloadStep>},
};

// Names match exactly, case included; null means there is no such step.
const StepSyntax *FindSyntax(const std::string &name) {
    for (const StepSyntax &entry : Syntaxes)
        if (name == entry.name) return &entry;
    return nullptr;
}

// The text completes "needs ...". The empty one for None is never shown, since the Read overloads
// of those steps always succeed.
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
    // The whole word must be the number: "12x" stops before the x and is refused, as are "+5" and
    // " 5", while "-5" is read. A number too large for int comes back as an error in ec, not as a
    // wrapped value.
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

// Reads the operands of one step from args[next...]; advances next past
// what it took. False when they are missing or malformed.
class StepReader {
public:
    // Holds the words by reference, so they must outlive the reader.
    StepReader(const std::vector<std::string> &args, size_t next) : args_(args), next_(next) {}

    size_t Next() const { return next_; }

    bool Read(OpenStep &s) { return File(s.file); }
    bool Read(SaveStep &s) { return File(s.file); }
    bool Read(DragStep &s) { return Int(s.x1) && Int(s.y1) && Int(s.x2) && Int(s.y2); }
    bool Read(ClickStep &s) {
        if (!Int(s.x) || !Int(s.y)) return false;
        // The button is optional, and a word that is not one is left for the next step. In "click1
        // 10 20 undo" the button stays Left and next_ stops at "undo"; in "click1 10 20 right
        // undo" it moves one word further.
        if (next_ < args_.size())
            if (auto button = ParseButton(args_[next_])) {
                s.button = *button;
                ++next_;
            }
        return true;
    }
    bool Read(MoveStep &s) { return Int(s.x) && Int(s.y); }
    bool Read(ColorStep &s) { return Int(s.red, 0, 255) && Int(s.green, 0, 255) && Int(s.blue, 0, 255); }
    bool Read(FunctionStep &s) { return Word(s.name); }
    bool Read(TransparencyStep &s) { return Int(s.percent, 0, 100); }
    bool Read(KeyStep &s) { return Switch(s.on); }
    bool Read(OverlayStep &s) { return Switch(s.on); }
    bool Read(WindowStep &s) { return Switch(s.on); }
    bool Read(ApplyStep &) { return true; }
    bool Read(UndoStep &) { return true; }
    bool Read(StateStep &) { return true; }
    bool Read(FunctionsStep &) { return true; }
    bool Read(ReloadStep &) { return true; }

private:
    // Moves past the word before anyone judges it, so a malformed operand counts as taken and
    // appears in the error's spelling: "color 1 2 300" is quoted back whole, with the 300 that
    // failed.
    bool Word(std::string &word) {
        if (next_ >= args_.size()) return false;
        word = args_[next_++];
        return true;
    }

    bool File(std::string &file) { return Word(file) && !file.empty(); }

    bool Int(int &value, int min = std::numeric_limits<int>::min(), int max = std::numeric_limits<int>::max()) {
        std::string word;
        if (!Word(word)) return false;
        auto parsed = ParseInt(word, min, max);
        // The field keeps its old value when the word is refused.
        if (parsed) value = *parsed;
        return parsed.has_value();
    }

    bool Switch(bool &on) {
        std::string word;
        if (!Word(word) || (word != "on" && word != "off")) return false;
        on = word == "on";
        return true;
    }

    const std::vector<std::string> &args_;
    size_t next_;
};

// The file an open or save step names; null for the other steps.
const std::string *FileOperand(const StepAction &action) {
    if (auto *open = std::get_if<OpenStep>(&action)) return &open->file;
    if (auto *save = std::get_if<SaveStep>(&action)) return &save->file;
    return nullptr;
}

// Joins words[first] up to, but not including, words[end], each quoted as needed: open1 and the
// name my cat.bmp give open1 'my cat.bmp'.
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
    // The caller must make sure that words[next] exists; it is read without a check.
    const StepSyntax *entry = FindSyntax(words[next]);
    if (!entry) return StepError(origin, number, QuoteStepWord(words[next]), "no such step (see --help)");
    Step step{entry->blank(), {}};
    StepReader reader(words, next + 1);
    // The row has already fixed the variant's type, so visit lands on the matching Read overload.
    const bool ok = std::visit([&](auto &action) { return reader.Read(action); }, step.action);
    // Taken before the result is looked at, because the error messages below need the spelling
    // too.
    step.spelling = Spelling(words, next, reader.Next());
    if (!ok) return StepError(origin, number, step.spelling, std::string("needs ") + OperandHelp(entry->operand));
    // The system reads a name up to its first NUL, so the rest would be
    // lost and another file opened or replaced.
    if (const std::string *file = FileOperand(step.action); file && file->find('\0') != std::string::npos)
        return StepError(origin, number, step.spelling, "a file name cannot hold a NUL byte");
    // Moved only on success; after an error the caller's next still points at the step's name.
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
    // O_NOCTTY keeps a terminal named here from becoming the process's controlling terminal, and
    // O_CLOEXEC keeps the descriptor out of any program started later.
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
        // A signal interrupted the read before any data came; that is no failure, so it is tried
        // again.
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            if (got < 0) reason = std::strerror(errno);
            // Zero bytes is the end of the file and a success; a negative count is a failure whose
            // reason is already set.
            ok = got == 0;
            break;
        }
        // Every byte is checked before the block is appended, so text.size() + i + 1 is the length
        // of the file up to and including this byte. A line of exactly 1048576 bytes passes and
        // one byte more fails; the line feed itself is not counted, but a carriage return is.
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
    // Standard input was not opened here, so it is left open.
    if (fd != STDIN_FILENO) ::close(fd);
    return ok;
}

}  // namespace

// Steps are appended as they are read, so those before a bad line are already in the vector when
// the error is returned.
std::optional<CommandLineError> AppendStepsFile(const std::string &name, std::vector<Step> &steps) {
    std::string text, reason;
    if (!ReadStepsFile(name, text, reason))
        return CommandLineError{"kartina-batch: --steps-from " + name + ": " + reason};
    // Left in place, the mark would become part of the first word, and that step's name would not
    // be found.
    if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
    std::istringstream lines(text);
    int lineNumber = 0;
    for (std::string line; std::getline(lines, line);) {
        ++lineNumber;
        // Otherwise the carriage return would stick to the last word, and "undo" would match no
        // step.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::string origin = StreamName(name) + ":" + std::to_string(lineNumber);
        auto words = SplitStepWords(line);
        if (!words)
            return CommandLineError{"kartina-batch: " + origin +
                                    ": a quote is not closed or a backslash ends the line"};
        // Such lines were counted above, so the line numbers in messages still agree with the
        // file.
        if (words->empty()) continue;
        size_t next = 0;
        // Numbering goes on from the steps already in the vector: with three there, the first step
        // of this file is number 4.
        auto step = ReadStep(*words, next, origin, int(steps.size()) + 1);
        if (auto *error = std::get_if<CommandLineError>(&step)) return *error;
        Step &read = std::get<Step>(step);
        // Typically an unquoted blank: "open1 my cat.bmp" reads my as the file and leaves cat.bmp
        // over.
        if (next < words->size())
            return StepError(
                origin, int(steps.size()) + 1, Spelling(*words, 0, words->size()),
                "one step a line; " + QuoteStepWord((*words)[next]) + " is left over (quote a name that has blanks)");
        steps.push_back(std::move(read));
    }
    return std::nullopt;
}

// The three locals hold step numbers counted from 1, so 0 can mean that none was found yet. The
// first conflict met is returned, and nullopt means there is none.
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
        const StepAction &action = steps[i].action;
        const bool prints = std::holds_alternative<StateStep>(action) || std::holds_alternative<FunctionsStep>(action);
        if (prints && !printer) printer = number;
    }
    // Tested after the loop because order does not matter: a state step spoils the output whether
    // it comes before or after the save. The message blames the printing step and names the saving
    // one.
    if (writerOfOutput && printer)
        return StepError("", printer, steps[printer - 1].spelling,
                         "its lines would mix with the picture that step " + std::to_string(writerOfOutput) +
                             " writes to standard output");
    return std::nullopt;
}

void ReplaceFileNames(std::vector<Step> &steps, const std::array<std::string, 2> &openAs,
                      const std::array<std::string, 2> &saveAs) {
    // Each window counts its own saves, from 1. With "out{}.bmp" for window 1, the steps save1,
    // save2, save1 get out1.bmp, an unchanged name for window 2 if none was given for it, and
    // out2.bmp.
    int saves[2] = {0, 0};
    for (Step &step : steps) {
        auto *openStep = std::get_if<OpenStep>(&step.action);
        auto *saveStep = std::get_if<SaveStep>(&step.action);
        if (!openStep && !saveStep) continue;
        const int window = openStep ? openStep->window : saveStep->window;
        const int w = window - 1;
        const bool open = openStep != nullptr;
        std::string name = open ? openAs[w] : saveAs[w];
        if (!open) ++saves[w];
        if (name.empty()) continue;
        // Opens skip this loop, so a "{}" in their names stays as it is. The search resumes after
        // the inserted digits, and a name may hold several pairs, all given the same number.
        for (size_t at = name.find("{}"); !open && at != std::string::npos; at = name.find("{}", at)) {
            const std::string number = std::to_string(saves[w]);
            name.replace(at, 2, number);
            at += number.size();
        }
        (open ? openStep->file : saveStep->file) = name;
        // Rebuilt so that messages and the report name the file really used, not the one first
        // written.
        step.spelling = (open ? "open" : "save") + std::to_string(window) + " " + QuoteStepWord(name);
    }
}

bool ReadsStandardInput(const Step &step) {
    auto *open = std::get_if<OpenStep>(&step.action);
    // For a step of another kind get_if gives null, and the answer is false before a name is
    // looked at.
    return open && NamesStandardStream(open->file);
}
bool WritesStandardOutput(const Step &step) {
    auto *save = std::get_if<SaveStep>(&step.action);
    return save && NamesStandardStream(save->file);
}
