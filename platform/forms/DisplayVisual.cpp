#include "platform/forms/DisplayVisual.h"

#include <QGuiApplication>
#include <QWindow>

#include <xcb/xcb.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string_view>

namespace display_visual {

namespace {

// The layouts of Qt's X11 image formats for visuals deeper than 8 bits, as
// red and blue masks; Qt also takes each with red and blue exchanged.
struct Layout {
    int depth, bitsPerPixel;
    std::uint32_t red, blue;
};
constexpr Layout kPaintedLayouts[] = {
    {32, 32, 0xff0000, 0xff}, {32, 32, 0x3ff, 0x3ff00000}, {30, 32, 0x3ff, 0x3ff00000},
    {24, 32, 0xff0000, 0xff}, {16, 16, 0xf800, 0x1f},      {15, 16, 0x7c00, 0x1f},
};

bool KnownLayout(const Visual &v) {
    return std::any_of(std::begin(kPaintedLayouts), std::end(kPaintedLayouts), [&](const Layout &l) {
        if (l.depth != v.depth || l.bitsPerPixel != v.bitsPerPixel) return false;
        return (v.redMask == l.red && v.blueMask == l.blue) || (v.redMask == l.blue && v.blueMask == l.red);
    });
}

// Lower is better. A grey visual loses every colour, so it comes after any
// colour one; among colour ones the plain 24-bit layout comes first, and the
// 32-bit one (meant for translucent windows) last. DirectColor is left out:
// its colour ramps would have to be loaded first.
int Rank(const Visual &v) {
    if (v.visualClass == VisualClass::GrayScale) return 10;
    if (v.visualClass != VisualClass::TrueColor) return -1;
    switch (v.depth) {
        case 24: return 0;
        case 30: return 1;
        case 16: return 2;
        case 15: return 3;
        case 32: return 4;
        default: return -1;
    }
}

const char *ClassName(VisualClass c) {
    switch (c) {
        case VisualClass::StaticGray: return "StaticGray";
        case VisualClass::GrayScale: return "GrayScale";
        case VisualClass::StaticColor: return "StaticColor";
        case VisualClass::PseudoColor: return "PseudoColor";
        case VisualClass::TrueColor: return "TrueColor";
        case VisualClass::DirectColor: return "DirectColor";
    }
    return "?";
}

// The masks as the client reads pixels: Qt swaps them when the server's
// image byte order is not the host's.
std::uint32_t HostMask(std::uint32_t mask, bool swap) {
    if (!swap) return mask;
    return (mask >> 24) | ((mask >> 8) & 0xff00u) | ((mask << 8) & 0xff0000u) | (mask << 24);
}

int BitsPerPixel(const xcb_setup_t *setup, int depth) {
    for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem; xcb_format_next(&it))
        if (it.data->depth == depth) return it.data->bits_per_pixel;
    return 0;
}

// Says on standard error, and in a box drawn by the X toolkit's own message
// program (which draws on any visual), that the windows cannot be drawn on
// this display; waits for the box to be closed.
void ReportUnpaintable(const std::string &title, const Display &display, const Visual &defaultVisual) {
    const std::string text =
        title + " не может работать на экране X \"" + display.name + "\":\n" +
        "Qt не умеет рисовать ни в одном из его визуалов (по умолчанию " + Describe(defaultVisual) + ").\n" +
        "Нужен экран с 15, 16, 24 или 32 битами на пиксель (TrueColor)\n" + "или с визуалом 8-bit GrayScale.";
    std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stderr);
    if (pid_t box = fork(); box == 0) {
        // Cyrillic text needs a UTF-8 locale and the toolkit's font sets.
        setenv("LC_ALL", "C.UTF-8", 1);
        if (int null = open("/dev/null", O_WRONLY); null >= 0) {
            dup2(null, STDOUT_FILENO);
            dup2(null, STDERR_FILENO);
        }
        execlp("xmessage", "xmessage", "-title", title.c_str(), "-center", "-buttons", "OK", "-default", "OK", "-xrm",
               "*international: true", text.c_str(), static_cast<char *>(nullptr));
        _exit(127);
    } else if (box > 0) {
        waitpid(box, nullptr, 0);
    }
}

}  // namespace

bool ToolkitPaints(const Visual &visual) {
    if (visual.depth == 8) return visual.visualClass == VisualClass::GrayScale;
    return KnownLayout(visual);
}

Choice Choose(const Display &display) {
    Choice choice;
    for (const Visual &v : display.visuals)
        if (v.id == display.defaultVisual) choice.visual = v;
    if (ToolkitPaints(choice.visual)) return choice;
    const Visual *best = nullptr;
    for (const Visual &v : display.visuals) {
        if (!ToolkitPaints(v) || Rank(v) < 0) continue;
        if (!best || Rank(v) < Rank(*best)) best = &v;
    }
    if (!best) {
        choice.kind = Choice::Kind::None;
        return choice;
    }
    choice.kind = Choice::Kind::Other;
    choice.visual = *best;
    return choice;
}

std::optional<Display> Query(const std::string &name) {
    int screenNumber = 0;
    std::unique_ptr<xcb_connection_t, void (*)(xcb_connection_t *)> connection(xcb_connect(name.c_str(), &screenNumber),
                                                                               xcb_disconnect);
    if (xcb_connection_has_error(connection.get())) return std::nullopt;
    const xcb_setup_t *setup = xcb_get_setup(connection.get());
    const bool swap =
        (setup->image_byte_order == XCB_IMAGE_ORDER_MSB_FIRST) != (std::endian::native == std::endian::big);
    auto screens = xcb_setup_roots_iterator(setup);
    for (int i = 0; i < screenNumber && screens.rem; ++i) xcb_screen_next(&screens);
    if (!screens.rem) return std::nullopt;

    Display display;
    display.name = name;
    display.defaultVisual = screens.data->root_visual;
    for (auto depths = xcb_screen_allowed_depths_iterator(screens.data); depths.rem; xcb_depth_next(&depths)) {
        for (auto it = xcb_depth_visuals_iterator(depths.data); it.rem; xcb_visualtype_next(&it)) {
            Visual v;
            v.id = it.data->visual_id;
            v.depth = depths.data->depth;
            v.bitsPerPixel = BitsPerPixel(setup, v.depth);
            v.visualClass = static_cast<VisualClass>(it.data->_class);
            v.redMask = HostMask(it.data->red_mask, swap);
            v.greenMask = HostMask(it.data->green_mask, swap);
            v.blueMask = HostMask(it.data->blue_mask, swap);
            display.visuals.push_back(v);
        }
    }
    return display;
}

std::string Describe(const Visual &visual) {
    return std::to_string(visual.depth) + "-bit " + ClassName(visual.visualClass);
}

bool ToolkitUsesX11() {
    const char *display = std::getenv("DISPLAY");
    if (!display || !*display) return false;
    const char *platform = std::getenv("QT_QPA_PLATFORM");
    if (!platform || !*platform) return true;
    // A list of platforms to try in turn ("wayland;xcb") may end on X11.
    for (std::string_view rest = platform; !rest.empty();) {
        const std::size_t end = std::min(rest.find(';'), rest.size());
        if (rest.substr(0, end).starts_with("xcb")) return true;
        rest.remove_prefix(std::min(end + 1, rest.size()));
    }
    return false;
}

std::optional<Visual> VisualForToolkit(const std::string &programTitle) {
    if (!ToolkitUsesX11()) return std::nullopt;
    const char *name = std::getenv("DISPLAY");
    std::optional<Display> display = Query(name ? name : "");
    if (!display) return std::nullopt;
    const Choice choice = Choose(*display);
    switch (choice.kind) {
        case Choice::Kind::Default: return std::nullopt;
        case Choice::Kind::Other: return choice.visual;
        case Choice::Kind::None: break;
    }
    ReportUnpaintable(programTitle, *display, choice.visual);
    std::exit(1);
}

void PrepareGreyColourMap(const Visual &visual) {
    if (visual.visualClass != VisualClass::GrayScale) return;
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11) return;
    xcb_connection_t *connection = x11->connection();
    // The toolkit makes one colour map per visual and gives it to every window
    // of that visual: a window made here shows which one it is.
    QWindow probe;
    probe.create();
    auto attributes = xcb_get_window_attributes_reply(
        connection, xcb_get_window_attributes(connection, static_cast<xcb_window_t>(probe.winId())), nullptr);
    if (!attributes) return;
    const xcb_colormap_t map = attributes->colormap;
    std::free(attributes);

    const int levels = 1 << visual.depth;
    auto cells = xcb_alloc_color_cells_reply(
        connection, xcb_alloc_color_cells(connection, 0, map, static_cast<std::uint16_t>(levels), 0), nullptr);
    if (!cells) return;
    std::vector<xcb_coloritem_t> ramp;
    const std::uint32_t *pixels = xcb_alloc_color_cells_pixels(cells);
    for (int i = 0; i < xcb_alloc_color_cells_pixels_length(cells); ++i) {
        const auto level = static_cast<std::uint16_t>(pixels[i] * 0xffffu / (levels - 1));
        ramp.push_back({pixels[i], level, level, level,
                        static_cast<std::uint8_t>(XCB_COLOR_FLAG_RED | XCB_COLOR_FLAG_GREEN | XCB_COLOR_FLAG_BLUE), 0});
    }
    std::free(cells);
    xcb_store_colors(connection, map, static_cast<std::uint32_t>(ramp.size()), ramp.data());
    xcb_flush(connection);
}

}  // namespace display_visual
