// The command line of kartina-batch: options, then the steps, from the
// command line and from steps files, all read in full before anything runs.
#pragma once

#include <array>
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

struct Invocation {
    std::string modulesDir;  // empty: the tool's own folder
    bool keepGoing = false;
    bool strictModules = false;
    double timeLimitSeconds = 0;  // 0: a module's call may take as long as it takes
    bool progress = false;
    bool quiet = false;
    bool help = false;
    bool version = false;
    std::string reportFile;  // empty: no report
    // --openN / --saveN: the file of every open or save of window N (empty:
    // as written); a "{}" in a save's name stands for that save's number.
    std::array<std::string, 2> openAs, saveAs;
    std::vector<Step> steps;
};

// The reason a command line cannot be run, as one line naming the culprit.
struct CommandLineError {
    std::string message;
};

// Reads the options and steps; a steps file is read when its option is met
// ("-" is standard input).
std::variant<Invocation, CommandLineError> ParseCommandLine(const std::vector<std::string> &args);

// Whether the step reads standard input or writes standard output: a file
// operand named as a stream ("-", "-.jpg", ...).
bool ReadsStandardInput(const Step &step);
bool WritesStandardOutput(const Step &step);

extern const char *const UsageText;
