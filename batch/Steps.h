// The command line of kartina-batch: options, then the steps, each read in
// full before anything runs.
#pragma once

#include <array>
#include <string>
#include <variant>
#include <vector>

enum class StepKind {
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
    State,
    Functions,
};

enum class PointerButton { Left, Right, Middle };

struct Step {
    StepKind kind = StepKind::State;
    int window = 0;                  // 1 or 2 for the steps that name a window
    std::string text;                // a file name or a function name
    std::array<int, 4> numbers{};    // coordinates, R G B, or the percentage
    PointerButton button = PointerButton::Left;
    bool on = false;                 // key, overlay
    std::string spelling;            // the step as written, for messages
};

struct Invocation {
    std::string modulesDir;  // empty: the tool's own folder
    bool keepGoing = false;
    bool help = false;
    std::vector<Step> steps;
};

// The reason a command line cannot be run, as one line naming the culprit.
struct CommandLineError {
    std::string message;
};

std::variant<Invocation, CommandLineError> ParseCommandLine(const std::vector<std::string> &args);

extern const char *const UsageText;
