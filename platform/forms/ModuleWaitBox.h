// Waiting for a module's call with the windows live: they repaint, Escape in
// any of them ends the call, and after a while a box asks whether to end it
// or wait on. Other input waits until the call is over, so nothing the user
// does can start a second call or change the picture being worked on.
#pragma once

#include "platform/system/ModuleWait.h"

class InteractiveModuleWait : public ModuleWait {
public:
    // How long a call runs before the box asks, and again after "Ждать".
    static constexpr int FirstAskMs = 2000;
    static constexpr int AskAgainMs = 10000;
    // How long a call may take before the windows are kept live.
    static constexpr int QuickAnswerMs = 5;

    Outcome WaitForAnswer(const std::vector<int> &fds, const std::string &what) override;
};

// The one the windows use.
InteractiveModuleWait &TheInteractiveModuleWait();
