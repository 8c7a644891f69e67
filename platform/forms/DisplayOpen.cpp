#include "platform/forms/DisplayOpen.h"

#include <QString>
#include <QtGlobal>

#include <xcb/xcb.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <unistd.h>
#include <utility>
#include <vector>

namespace display_open {
namespace {

std::string_view Env(const char *name) {
    const char *value = std::getenv(name);
    return value ? value : "";
}

// The platform QT_QPA_PLATFORM names ("xcb:option" gives "xcb"); "list"
// when it names several to try in turn ("xcb;offscreen"), for the toolkit
// falls back to the next one itself.
std::string_view AskedPlatform() {
    std::string_view platform = Env("QT_QPA_PLATFORM");
    if (platform.find(';') != std::string_view::npos) return "list";
    return platform.substr(0, platform.find(':'));
}

std::string XcbFailure(int error) {
    switch (error) {
        case XCB_CONN_CLOSED_PARSE_ERR: return "the name is not a display name";
        case XCB_CONN_CLOSED_INVALID_SCREEN: return "the display has no such screen";
        case XCB_CONN_CLOSED_EXT_NOTSUPPORTED: return "the X server lacks an extension";
        case XCB_CONN_CLOSED_MEM_INSUFFICIENT: return "out of memory";
        default: return "the X server cannot be reached or refused the connection";
    }
}

std::optional<std::string> WhyXCannotOpen() {
    const std::string display(Env("DISPLAY"));
    if (display.empty()) return "DISPLAY is not set";
    xcb_connection_t *connection = xcb_connect(display.c_str(), nullptr);
    const int error = xcb_connection_has_error(connection);
    xcb_disconnect(connection);
    if (!error) return std::nullopt;
    return "\"" + display + "\": " + XcbFailure(error);
}

// The toolkit's messages while the guard stands, passed on when it goes.
struct HeldMessage {
    QtMsgType type;
    const char *file, *function, *category;  // the toolkit's static texts
    int line;
    QString text;
};
std::vector<HeldMessage> gHeld;
QtMessageHandler gPreviousHandler = nullptr;

void HoldOrEnd(QtMsgType type, const QMessageLogContext &context, const QString &text) {
    if (type == QtFatalMsg) {
        // The platform plugin's own warning says why; the fatal message
        // only that none started.
        QString reason = text.section('\n', 0, 0);
        for (const HeldMessage &message : gHeld)
            if (message.type == QtWarningMsg || message.type == QtCriticalMsg) reason = message.text;
        EndWithoutDisplay(reason.simplified().toStdString());
    }
    gHeld.push_back({type, context.file, context.function, context.category, context.line, text});
}

}  // namespace

void PreferXWaylandOnWayland() {
    if (!Env("QT_QPA_PLATFORM").empty()) return;
    if (!Env("WAYLAND_DISPLAY").empty() && !Env("DISPLAY").empty()) setenv("QT_QPA_PLATFORM", "xcb", 1);
}

std::optional<std::string> WhyDisplayCannotOpen() {
    const std::string_view platform = AskedPlatform();
    if (platform == "xcb") return WhyXCannotOpen();
    if (!platform.empty()) return std::nullopt;
    // No platform asked for: the toolkit takes Wayland when there is a
    // Wayland display, and X11 otherwise.
    if (!Env("WAYLAND_DISPLAY").empty()) return std::nullopt;
    if (Env("DISPLAY").empty()) return "neither DISPLAY nor WAYLAND_DISPLAY is set";
    return WhyXCannotOpen();
}

void EndWithoutDisplay(const std::string &reason) {
    std::fprintf(stderr, "%s: cannot open display: %s\n", program_invocation_short_name, reason.c_str());
    std::fflush(stderr);
    _exit(1);
}

FatalStartGuard::FatalStartGuard() { gPreviousHandler = qInstallMessageHandler(HoldOrEnd); }

FatalStartGuard::~FatalStartGuard() {
    qInstallMessageHandler(gPreviousHandler);
    std::vector<HeldMessage> messages = std::move(gHeld);
    gHeld.clear();
    for (const HeldMessage &message : messages) {
        const QMessageLogContext context(message.file, message.line, message.function, message.category);
        if (gPreviousHandler)
            gPreviousHandler(message.type, context, message.text);
        else
            qt_message_output(message.type, context, message.text);
    }
}

}  // namespace display_open
