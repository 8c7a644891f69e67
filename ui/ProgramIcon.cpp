#include "ui/ProgramIcon.h"

#include <QApplication>
#include <QDirIterator>
#include <QIconEngine>
#include <QPainter>

#include <optional>

namespace {

// Every size of the icon, read from the resources.
QIcon ReadIcon() {
    QIcon icon;
    QDirIterator sizes(QStringLiteral(":/kartina/icons"), {QStringLiteral("*.png")});
    while (sizes.hasNext()) icon.addFile(sizes.next());
    return icon;
}

// Reads the pictures only when something first asks for one: a window
// shown on a screen does, the batch tool, which never shows one, never
// does (reading them is a sixth of its start-up).
class IconReadOnFirstUse : public QIconEngine {
public:
    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override {
        Icon().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override {
        return Icon().pixmap(size, mode, state);
    }
    QPixmap scaledPixmap(const QSize &size, QIcon::Mode mode, QIcon::State state, qreal scale) override {
        return Icon().pixmap(size, scale, mode, state);
    }
    QSize actualSize(const QSize &size, QIcon::Mode mode, QIcon::State state) override {
        return Icon().actualSize(size, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override {
        return Icon().availableSizes(mode, state);
    }
    bool isNull() override { return false; }
    QString key() const override { return QStringLiteral("kartina-program-icon"); }
    QIconEngine *clone() const override { return new IconReadOnFirstUse(*this); }

private:
    const QIcon &Icon() {
        if (!icon_) icon_ = ReadIcon();
        return *icon_;
    }
    std::optional<QIcon> icon_;
};

}  // namespace

QIcon ProgramIcon() { return QIcon(new IconReadOnFirstUse); }

void UseProgramIcon() {
    QApplication::setWindowIcon(ProgramIcon());
    QGuiApplication::setDesktopFileName(QStringLiteral("kartina"));
}
