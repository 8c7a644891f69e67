// The steps of kartina-batch, read from the command line and from steps
// files.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <variant>
#include <vector>

enum class PointerButton { Left, Right, Middle };

// One struct a kind of step, holding that step's operands. Window is 1 or 2.
struct OpenStep {
    int window = 1;
    std::string file;
};
struct SaveStep {
    int window = 1;
    std::string file;
};
struct DragStep {
    int window = 1;
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};
struct ClickStep {
    int window = 1;
    int x = 0, y = 0;
    PointerButton button = PointerButton::Left;
};
struct MoveStep {
    int window = 1;
    int x = 0, y = 0;
};
struct ColorStep {
    int red = 0, green = 0, blue = 0;
};
struct FunctionStep {
    std::string name;
};
struct ApplyStep {
    int window = 1;
};
struct UndoStep {};
struct TransparencyStep {
    int percent = 0;
};
struct KeyStep {
    bool on = false;
};
struct OverlayStep {
    bool on = false;
};
struct WindowStep {
    int window = 1;
    bool on = false;
};
struct StateStep {};
struct FunctionsStep {};
struct ReloadStep {};

using StepAction =
    std::variant<OpenStep, SaveStep, DragStep, ClickStep, MoveStep, ColorStep, FunctionStep, ApplyStep, UndoStep,
                 TransparencyStep, KeyStep, OverlayStep, WindowStep, StateStep, FunctionsStep, ReloadStep>;

struct Step {
    StepAction action;
    std::string spelling;  // the step's words, quoted where a shell would need it
};

// The reason a command line cannot be run, as one line naming the culprit.
struct CommandLineError {
    std::string message;
};

// Reads the step that starts at words[next]; next ends past its last word.
// origin is where it was written: empty for the command line, else
// "FILE:LINE"; number is its number among all the steps.
std::variant<Step, CommandLineError> ReadStep(const std::vector<std::string> &words, size_t &next,
                                              const std::string &origin, int number);

// Appends the steps of a file ("-" is standard input), one a line; blank
// lines and comments are skipped. Line ends may be CR LF, and a leading
// UTF-8 byte order mark is ignored, as editors on other systems write them.
std::optional<CommandLineError> AppendStepsFile(const std::string &name, std::vector<Step> &steps);

// Standard input can be read once; standard output, once it carries a
// picture, must carry nothing else.
std::optional<CommandLineError> CheckStreams(const std::vector<Step> &steps, int stepsFilesFromStdin);

// The names given with --openN and --saveN put into the steps, each save's
// "{}" replaced by its number among the saves of its window.
void ReplaceFileNames(std::vector<Step> &steps, const std::array<std::string, 2> &openAs,
                      const std::array<std::string, 2> &saveAs);

// Whether the step reads standard input or writes standard output: a file
// operand named as a stream ("-", "-.jpg", ...).
bool ReadsStandardInput(const Step &step);
bool WritesStandardOutput(const Step &step);
