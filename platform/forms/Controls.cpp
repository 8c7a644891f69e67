/*
 * Forwards a control's geometry, state and texts to its toolkit widget, and runs event handlers
 * behind a catch that keeps their errors out of the toolkit's event loop.
 */
#include "platform/forms/Controls.h"

#include <QWidget>

#include <cstdio>

namespace {
UncaughtErrorReport gUncaughtErrorReport = nullptr;
}  // namespace

void SetUncaughtErrorReport(UncaughtErrorReport report) { gUncaughtErrorReport = report; }

void InvokeHandler(const std::function<void()> &handler) {
    try {
        handler();
    } catch (const std::exception &error) {
        // Until a report function is set, the error text goes to standard error. Exceptions not
        // derived from std::exception are not caught here.
        if (gUncaughtErrorReport)
            gUncaughtErrorReport(error);
        else
            std::fprintf(stderr, "%s\n", error.what());
    }
}

int TControl::Left() const { return widget_->x(); }
int TControl::Top() const { return widget_->y(); }
int TControl::Width() const { return widget_->width(); }
int TControl::Height() const { return widget_->height(); }

void TControl::SetBounds(int left, int top, int width, int height) {
    // A negative size becomes 0, so a computed width of -5 gives an empty control.
    widget_->setGeometry(left, top, std::max(0, width), std::max(0, height));
}

bool TControl::Enabled() const { return widget_->isEnabled(); }
void TControl::SetEnabled(bool enabled) { widget_->setEnabled(enabled); }
// Asks relative to the parent, so a control not hidden itself counts as visible even before its
// form is shown.
bool TControl::Visible() const { return widget_->isVisibleTo(widget_->parentWidget()); }
void TControl::SetVisible(bool visible) { widget_->setVisible(visible); }

void TControl::SetHint(const std::string &hint) { widget_->setToolTip(QString::fromStdString(hint)); }
void TControl::SetAccessibleName(const std::string &name) { widget_->setAccessibleName(QString::fromStdString(name)); }
