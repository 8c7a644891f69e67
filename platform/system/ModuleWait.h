// How the program waits while a module's worker runs a call: the desktop
// keeps its windows live and lets the user end the call; the batch tool waits,
// at most for its time limit.
#pragma once

#include <string>
#include <vector>

class ModuleWait {
public:
    virtual ~ModuleWait() = default;
    enum class Outcome {
        Ready,      // one of the descriptors is readable or hung up
        Cancelled,  // the user ended the call
        TimedOut    // the time limit passed
    };
    // Waits until one of fds has something to read or has hung up. what names
    // the call ("Procedure_3 (\"Инверсия\") of the module filters.dll").
    virtual Outcome WaitForAnswer(const std::vector<int> &fds, const std::string &what) = 0;
};

// Waits without a window: for ever (timeLimitSeconds 0) or at most the time
// limit. After ModuleSilentSeconds without an answer standard error says
// which call it waits for, and again how long it took when it comes.
class PlainModuleWait : public ModuleWait {
public:
    explicit PlainModuleWait(double timeLimitSeconds = 0) : limit_(timeLimitSeconds) {}
    Outcome WaitForAnswer(const std::vector<int> &fds, const std::string &what) override;
    double TimeLimit() const { return limit_; }

private:
    double limit_;
};

// Whether one of fds has something to read within ms milliseconds. A call
// often answers within microseconds: the first of them are spent looking
// rather than sleeping, which would cost a wake-up as long as the call.
bool AnswersSoon(const std::vector<int> &fds, int ms);

// The wait module calls use (a PlainModuleWait without limit until set).
ModuleWait &CurrentModuleWait();
void SetModuleWait(ModuleWait *wait);  // nullptr: back to the plain wait
