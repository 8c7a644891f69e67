/*
 * Waits for an answer with poll, first by looking repeatedly for a moment, then by sleeping until
 * the next thing due. That is the silence notice, the time limit or the answer itself. The wait in
 * use is one process-wide pointer, and a plain wait without limit stands in while it is null.
 */
#include "platform/system/ModuleWait.h"

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "platform/system/ModuleCall.h"

namespace {
// Not owned: the object set here has to stay alive until another one, or null, replaces it.
ModuleWait *gWait = nullptr;
using Clock = std::chrono::steady_clock;

int Seconds(Clock::duration d) { return int(std::chrono::duration_cast<std::chrono::seconds>(d).count()); }
}  // namespace

bool AnswersSoon(const std::vector<int> &fds, int ms) {
    std::vector<pollfd> polled;
    polled.reserve(fds.size());
    for (int fd : fds) polled.push_back({fd, POLLIN, 0});
    const Clock::time_point spinUntil = Clock::now() + std::chrono::microseconds(200);
    do {
        if (poll(polled.data(), polled.size(), 0) > 0) return true;
    } while (Clock::now() < spinUntil);
    return poll(polled.data(), polled.size(), ms) > 0;
}

ModuleWait::Outcome PlainModuleWait::WaitForAnswer(const std::vector<int> &fds, const std::string &what) {
    if (AnswersSoon(fds, 0)) return Outcome::Ready;
    std::vector<pollfd> polled;
    polled.reserve(fds.size());
    for (int fd : fds) polled.push_back({fd, POLLIN, 0});
    const Clock::time_point start = Clock::now();
    const auto silent = start + std::chrono::seconds(ModuleSilentSeconds);
    const auto deadline = start + std::chrono::milliseconds(std::llround(limit_ * 1000));
    bool toldSilent = false;
    for (;;) {
        const Clock::time_point now = Clock::now();
        if (limit_ > 0 && now >= deadline) return Outcome::TimedOut;
        // Once the notice is out only the limit matters, so the hour is just a cap on one sleep.
        Clock::time_point next = toldSilent ? now + std::chrono::hours(1) : silent;
        if (limit_ > 0) next = std::min(next, deadline);
        // The cast drops the fraction, so 0.4 ms left would become 0 and the loop would spin;
        // adding 1 makes it sleep 1 ms and wake past the due time.
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count() + 1;
        // A poll broken off by a signal returns -1 and goes round again with the remaining time
        // recomputed.
        int ready = poll(polled.data(), polled.size(), int(std::clamp<long long>(ms, 0, 3600 * 1000)));
        if (ready > 0) {
            if (toldSilent)
                TellOnStandardError(what + " returned after " + std::to_string(Seconds(Clock::now() - start)) + " s");
            return Outcome::Ready;
        }
        if (!toldSilent && Clock::now() >= silent) {
            toldSilent = true;
            TellOnStandardError(what + " has not returned for " + std::to_string(Seconds(Clock::now() - start)) +
                                " s; the program waits for it");
        }
    }
}

ModuleWait &CurrentModuleWait() {
    static PlainModuleWait plain;
    return gWait ? *gWait : plain;
}

void SetModuleWait(ModuleWait *wait) { gWait = wait; }
