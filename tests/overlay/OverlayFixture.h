// Shared set-up of the overlay tests: the program with window 1 shown, small
// pictures in both slots, mouse events on window 1's image, an observer that
// runs inside the pass's message pumps, and the mix written out as reference.
#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <QMouseEvent>

#include <cmath>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/AppState.h"
#include "overlay/Overlay.h"
#include "tests/support/TestProgram.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"
#include "ui/Unit3.h"

// One channel of the mix as written: t = p / 100 in extended precision kept
// as a double, then O*t, 1 - t, (1 - t)*P and the sum in 80 bits, rounded to
// the nearest with halves to even.
inline int ReferenceChannel(int p, int o, int q) {
    const double t = double((long double)p / 100.0L);
    const long double a = (long double)o * (long double)t;
    const long double b = 1.0L - (long double)t;
    const long double c = b * (long double)q;
    return int(std::nearbyintl(a + c));
}

inline TColor ReferenceBlend(TColor P, TColor O, int p) {
    return RGB(ReferenceChannel(p, GetRValue(O), GetRValue(P)), ReferenceChannel(p, GetGValue(O), GetGValue(P)),
               ReferenceChannel(p, GetBValue(O), GetBValue(P)));
}

inline std::unique_ptr<TBitmap> CopyOf(const TBitmap &b) {
    auto copy = std::make_unique<TBitmap>();
    copy->Assign(b);
    return copy;
}

// Picture 1 as the pass should leave it: columns first..last (inclusive) of
// before mixed with the overlay at (X, Y) with transparency p, no key.
inline std::unique_ptr<TBitmap> ExpectedMix(const TBitmap &before, const TBitmap &overlay, int X, int Y, int p,
                                            int first = 0, int last = 1 << 30) {
    auto expected = CopyOf(before);
    for (int y = 0; y < before.Height(); ++y)
        for (int x = std::max(first, 0); x <= last && x < before.Width(); ++x) {
            int ox = x - X, oy = y - Y;
            if (ox < 0 || oy < 0 || ox >= overlay.Width() || oy >= overlay.Height()) continue;
            expected->SetPixel(x, y, ReferenceBlend(before.Pixel(x, y), overlay.Pixel(ox, oy), p));
        }
    return expected;
}

// The display image's top-left part of the picture's size, as a picture.
inline std::unique_ptr<TBitmap> Shown(int width, int height) {
    TCanvas *canvas = Form2->Image1->Canvas();
    auto shown = std::make_unique<TBitmap>(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) shown->SetPixel(x, y, canvas->Pixels(x, y));
    return shown;
}

inline TColor Ramp1(int x, int y) { return RGB(7 * x + 3, 11 * y + 5, 200 - x - y); }
inline TColor Ramp2(int x, int y) { return RGB(250 - 9 * x, 13 * y + 1, 40 + x + 2 * y); }
// For a picture 1 that replaces another: unlike picture 2 anywhere, so a mix
// into it always shows.
inline TColor Ramp3(int x, int y) { return RGB(40 * x + 9, 255 - 30 * y, 128 + x); }

// Runs inside every message pump from its creation on: records window 1's
// caption, then calls the action with the pump's number (0 for the first).
// It posts itself again before the action, so pumps nested in the action
// are observed too.
class PumpObserver {
public:
    explicit PumpObserver(std::function<void(int)> action = {}) : action_(std::move(action)) { Post(); }
    ~PumpObserver() { *alive_ = false; }
    PumpObserver(const PumpObserver &) = delete;
    PumpObserver &operator=(const PumpObserver &) = delete;

    std::vector<std::string> captions;

private:
    void Post() {
        std::shared_ptr<bool> alive = alive_;
        QMetaObject::invokeMethod(
            qApp,
            [this, alive] {
                if (!*alive) return;
                Post();
                captions.push_back(Form2->Caption());
                int number = pumps_++;
                if (action_) action_(number);
            },
            Qt::QueuedConnection);
    }

    std::function<void(int)> action_;
    int pumps_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

class OverlayTest : public ::testing::Test {
protected:
    TempDir dir;
    TestProgram program{dir.Path()};

    void SetUp() override {
        Form2->Show();
        Form1->CheckBox4->SetChecked(false);
        Form1->UpDown1->SetPosition(50);
    }

    // Picture 2 with the given corners stored as if dragged.
    static void Select2(int x1, int y1, int x2, int y2) {
        Picture2.X1 = x1, Picture2.Y1 = y1, Picture2.X2 = x2, Picture2.Y2 = y2;
    }
    static void Tick(bool on = true) { Form1->CheckBox3->SetChecked(on); }
    static void SetTransparency(int p) { Form1->UpDown1->SetPosition(p); }
    static void SetKey(bool on, TColor color) {
        Form1->CheckBox4->SetChecked(on);
        Form1->Panel1->SetColor(color);
    }
    // Both pictures open (ramps), picture 2's selection as given, mode on.
    static void StartOverlay(int w1, int h1, int w2, int h2, int x1, int y1, int x2, int y2) {
        PutPicture(1, MakePicture(w1, h1, Ramp1));
        PutPicture(2, MakePicture(w2, h2, Ramp2));
        Select2(x1, y1, x2, y2);
        Tick();
    }

    // Real mouse events on window 1's image, as the window system delivers
    // them (QTest's helpers would move a press at (0, 0) to the centre).
    static void Press(int x, int y, Qt::MouseButton button = Qt::LeftButton) {
        Send(QEvent::MouseButtonPress, x, y, button, button);
    }
    static void Move(int x, int y) { Send(QEvent::MouseMove, x, y, Qt::NoButton, Qt::NoButton); }

private:
    static void Send(QEvent::Type type, int x, int y, Qt::MouseButton button, Qt::MouseButtons buttons) {
        QPointF at(x, y);
        QWidget *w = Form2->Image1->Widget();
        QMouseEvent event(type, at, w->mapToGlobal(at), button, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(w, &event);
    }
};
