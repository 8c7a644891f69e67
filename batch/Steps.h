// The steps of kartina-batch, read from the command line and from steps
// files.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <variant>
#include <vector>

enum class StepKind {
    Reload,
    Open,
    Save,
    Drag,
    Click,
    Move,
    Color,
    Function,
    Apply,
    Undo,
    Transparency,
    Key,
    Overlay,
    Window,
    State,
    Functions,
};

enum class PointerButton { Left, Right, Middle };

struct Step {
    StepKind kind = StepKind::State;
    int window = 0;                // 1 or 2 for the steps that name a window
    std::string text;              // a file name or a function name
    std::array<int, 4> numbers{};  // coordinates, R G B, or the percentage
    PointerButton button = PointerButton::Left;
    bool on = false;       // key, overlay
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
