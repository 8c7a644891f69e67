#include "ui/PictureForm.h"

#include <QEvent>
#include <QPalette>
#include <QScrollArea>

namespace {
// Keeps the scrolled content as large as the image control on it.
class FollowImage : public QObject {
public:
    FollowImage(QObject *parent, QWidget *content) : QObject(parent), content_(content) {}
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::Resize || event->type() == QEvent::Move) {
            auto *image = static_cast<QWidget *>(watched);
            content_->resize(std::max(1, image->x() + image->width()), std::max(1, image->y() + image->height()));
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QWidget *content_;
};
}  // namespace

TPictureForm::TPictureForm() {
    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(false);
    scroll_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    content_ = new QWidget;
    content_->setAutoFillBackground(true);
    content_->setBackgroundRole(QPalette::Button);
    scroll_->setWidget(content_);
    scroll_->setBackgroundRole(QPalette::Button);
    scroll_->setGeometry(rect());
}

void TPictureForm::resizeEvent(QResizeEvent *event) {
    TForm::resizeEvent(event);
    scroll_->setGeometry(rect());
}

QWidget *TPictureForm::Client() { return content_; }

void TPictureForm::AttachImage(TImage *image) {
    image->Widget()->installEventFilter(new FollowImage(image->Widget(), content_));
    content_->resize(std::max(1, image->Left() + image->Width()), std::max(1, image->Top() + image->Height()));
}
