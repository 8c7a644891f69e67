#include "batch/Steps.h"

#include <charconv>
#include <limits>
#include <optional>

const char *const UsageText =
    "Usage: kartina-batch [--modules DIR] [--keep-going] STEP...\n"
    "Performs the steps in Kartina's own windows, as a user would, without showing them.\n"
    "\n"
    "Options (before the first step):\n"
    "  --modules DIR   load the modules from DIR instead of the tool's own folder\n"
    "  --keep-going    print every box and run on to the last step\n"
    "  --help          print this text\n"
    "\n"
    "Steps (N is the window, 1 or 2; FILE is relative to the current folder):\n"
    "  openN FILE              the window's open button, FILE chosen in the dialog\n"
    "  saveN FILE              the window's save button, FILE typed in the dialog;\n"
    "                          replace questions are answered yes\n"
    "  dragN X1 Y1 X2 Y2       left-button drag on the window's picture\n"
    "  clickN X Y [left|right|middle]\n"
    "                          a press and release (left by default)\n"
    "  moveN X Y               a pointer move\n"
    "  color R G B             the colour dialog accepted with that colour (0-255)\n"
    "  function NAME           NAME typed into the function list\n"
    "  apply1, apply2, undo    the buttons\n"
    "  transparency P          the transparency, 0-100\n"
    "  key on|off              the colour key switch\n"
    "  overlay on|off          the overlay mode switch\n"
    "  state                   prints captions, pictures, undo, panel and overlay mode\n"
    "  functions               prints the function list, one name a line\n"
    "\n"
    "Every box the program shows is printed on standard error and answered OK.\n"
    "Exit status: 0 all steps ran and no box was shown after start-up; 1 a box was\n"
    "shown (the run stops there unless --keep-going) or a step could not be\n"
    "performed; 2 the command line cannot be read; 3 a module ended the program\n"
    "(it called exit() during one of its calls, named on standard error).\n";

namespace {

enum class Operand { None, File, Name, Point, Rectangle, PointAndButton, Rgb, Percent, Switch };

struct StepSpec {
    const char *name;
    StepKind kind;
    int window;
    Operand operand;
};

constexpr StepSpec Specs[] = {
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
    {"state", StepKind::State, 0, Operand::None},
    {"functions", StepKind::Functions, 0, Operand::None},
};

const StepSpec *FindSpec(const std::string &name) {
    for (const StepSpec &entry : Specs)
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

std::string Spelling(const std::vector<std::string> &args, size_t first, size_t end) {
    std::string text;
    for (size_t i = first; i < end && i < args.size(); ++i) {
        if (!text.empty()) text += ' ';
        text += args[i];
    }
    return text;
}

CommandLineError StepError(int number, const std::string &spelling, const std::string &reason) {
    return {"kartina-batch: step " + std::to_string(number) + " \"" + spelling + "\": " + reason};
}

}  // namespace

std::variant<Invocation, CommandLineError> ParseCommandLine(const std::vector<std::string> &args) {
    Invocation invocation;
    size_t i = 0;
    for (; i < args.size(); ++i) {
        const std::string &arg = args[i];
        if (arg == "--help") {
            invocation.help = true;
            return invocation;
        }
        if (arg == "--keep-going") {
            invocation.keepGoing = true;
        } else if (arg == "--modules") {
            if (i + 1 >= args.size() || args[i + 1].empty())
                return CommandLineError{"kartina-batch: --modules needs a folder"};
            invocation.modulesDir = args[++i];
        } else if (arg.rfind("--", 0) == 0) {
            return CommandLineError{"kartina-batch: unknown option \"" + arg + "\" (see --help)"};
        } else {
            break;
        }
    }
    if (i >= args.size()) return CommandLineError{"kartina-batch: no steps given (see --help)"};

    for (int number = 1; i < args.size(); ++number) {
        const StepSpec *entry = FindSpec(args[i]);
        if (!entry) return StepError(number, args[i], "no such step (see --help)");
        Step step;
        step.kind = entry->kind;
        step.window = entry->window;
        StepReader reader(args, i + 1);
        bool ok = reader.Operands(step, entry->operand);
        step.spelling = Spelling(args, i, reader.Next());
        if (!ok) return StepError(number, step.spelling, std::string("needs ") + OperandHelp(entry->operand));
        invocation.steps.push_back(std::move(step));
        i = reader.Next();
    }
    return invocation;
}
