// The command line of kartina-batch: options, then the steps, from the
// command line and from steps files, all read in full before anything runs.
#pragma once

#include <array>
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
