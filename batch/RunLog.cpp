/*
 * Keeps the texts of one step at a time: StartStep clears them, Box and Failure add to them, and
 * EndStep calls the step failed when there are any and writes them as one report line. Every text
 * gathered this way shares that list, so a box fails a step just as a failure does. A static
 * pointer to the newest log lets an exit handler, which gets no arguments, reach it.
 */
#include "batch/RunLog.h"

#include <cerrno>
#include <cstring>

namespace {

// A report line has three tab-separated fields on one line.
std::string ReportField(std::string text) {
    for (char &c : text)
        if (c == '\t' || c == '\n' || c == '\r') c = ' ';
    return text;
}

// Flushed line by line, so what was told is already out if the process ends abruptly in a later
// step.
void Write(std::FILE *stream, const std::string &line) {
    std::fwrite(line.data(), 1, line.size(), stream);
    std::fflush(stream);
}

}  // namespace

RunLog *RunLog::live_ = nullptr;

RunLog::RunLog(bool quiet, bool progress) : quiet_(quiet), progress_(progress) { live_ = this; }

RunLog::~RunLog() {
    // A log built later has taken over the pointer, and must not lose it when this one goes.
    if (live_ == this) live_ = nullptr;
    if (report_) std::fclose(report_);
}

bool RunLog::OpenReport(const std::string &path, std::string &reason) {
    report_ = std::fopen(path.c_str(), "w");
    if (!report_) reason = std::strerror(errno);
    return report_ != nullptr;
}

void RunLog::StartStep(const Step &step, int number, int total) {
    // Only the address is kept, so the step must stay in place until the next StartStep.
    step_ = &step;
    number_ = number;
    total_ = total;
    texts_.clear();
    stepEnded_ = false;
}

void RunLog::Print(const std::string &text) {
    std::string where = step_ ? "step " + std::to_string(number_) + " (" + step_->spelling + ")" : "start-up";
    Write(stderr, "kartina-batch: " + where + ": " + text + "\n");
}

void RunLog::Box(const std::string &text) {
    if (!quiet_) Print(text);
    // Kept even when quiet, so an unprinted box still fails the step.
    if (step_) texts_.push_back(text);
}

void RunLog::Failure(const std::string &reason) {
    Print(reason);
    if (step_) texts_.push_back(reason);
}

bool RunLog::EndStep() {
    stepEnded_ = true;
    if (progress_) {
        std::string line = "[";
        line += std::to_string(number_) + "/" + std::to_string(total_) + "] " + step_->spelling + "\n";
        Write(stderr, line);
    }
    const bool failed = !texts_.empty();
    if (failed) Report();
    return failed;
}

void RunLog::Report() {
    if (!report_) return;
    std::string text;
    for (const std::string &t : texts_) text += (text.empty() ? "" : " | ") + t;
    Write(report_, std::to_string(number_) + "\t" + ReportField(step_->spelling) + "\t" + ReportField(text) + "\n");
}

void RunLog::TellStepCutShort() {
    RunLog *log = live_;
    if (!log || !log->step_ || log->stepEnded_) return;
    // Failure comes first because Report writes whatever texts_ holds.
    log->Failure("the program ended during this step");
    log->Report();
}
