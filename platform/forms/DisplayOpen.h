// Whether the program can reach a display, said before the toolkit starts.
//
// The toolkit ends a program that cannot open its display with abort() and
// a paragraph about reinstalling the application; these say the reason in
// one line ("PROGRAM: cannot open display ...") and end with status 1.
#pragma once

#include <optional>
#include <string>

namespace display_open {

// On a Wayland session that has XWayland, the toolkit is told to use X11
// unless the user chose a platform (QT_QPA_PLATFORM): a Wayland client
// cannot place its windows.
void PreferXWaylandOnWayland();

// Why the display the toolkit will use cannot be opened, or nothing when it
// can (or when the platform asked for is not one checked here, or is a list
// of platforms the toolkit tries in turn).
std::optional<std::string> WhyDisplayCannotOpen();

// Ends the program with "PROGRAM: cannot open display: REASON" on standard
// error and status 1.
[[noreturn]] void EndWithoutDisplay(const std::string &reason);

// While one exists, a fatal toolkit message (no platform plugin could be
// started) ends the program through EndWithoutDisplay, naming the toolkit's
// own reason; its other messages are kept and passed on when it goes.
class FatalStartGuard {
public:
    FatalStartGuard();
    ~FatalStartGuard();
    FatalStartGuard(const FatalStartGuard &) = delete;
    FatalStartGuard &operator=(const FatalStartGuard &) = delete;
};

}  // namespace display_open
