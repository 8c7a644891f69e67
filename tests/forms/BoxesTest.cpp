// The boxes and file dialogs as the user sees them (no responder answers
// them): Russian buttons and captions, a box wide enough for its title, the
// open dialog's preview of the file it offers, and no settings file left by
// the toolkit's dialogs.
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/forms/Dialogs.h"
#include "platform/forms/FileDialogs.h"
#include "platform/forms/Forms.h"
#include "tests/support/TempDir.h"

namespace {

// Runs `look` on the modal window once it is up, while the code that showed
// it waits for it.
void WhenShown(std::function<void(QWidget *)> look) {
    QTimer::singleShot(0, [look] {
        for (int i = 0; i < 200 && !QApplication::activeModalWidget(); ++i) QApplication::processEvents();
        look(QApplication::activeModalWidget());
    });
}

std::vector<QString> ButtonTexts(QMessageBox *box) {
    std::vector<QString> texts;
    for (QAbstractButton *button : box->buttons()) texts.push_back(button->text());
    return texts;
}

QAbstractButton *ButtonSaying(QMessageBox *box, const QString &text) {
    for (QAbstractButton *button : box->buttons())
        if (button->text() == text) return button;
    return nullptr;
}

struct Answer {
    const char *button;
    TModalResult result;
};

class ReplaceQuestion : public ::testing::TestWithParam<Answer> {};

TEST_P(ReplaceQuestion, IsAskedInRussian) {
    std::vector<QString> texts;
    QString title;
    WhenShown([&](QWidget *shown) {
        auto *box = qobject_cast<QMessageBox *>(shown);
        ASSERT_NE(box, nullptr);
        title = box->windowTitle();
        texts = ButtonTexts(box);
        QAbstractButton *button = ButtonSaying(box, QString::fromUtf8(GetParam().button));
        ASSERT_NE(button, nullptr);
        button->click();
    });
    TModalResult result = MessageDlg("Файл a.bmp уже существует. Заменить его?", TMsgDlgType::mtConfirmation,
                                     {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo});
    EXPECT_EQ(result, GetParam().result);
    EXPECT_EQ(title.toStdString(), "Подтверждение");
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0].toStdString(), "&Да");
    EXPECT_EQ(texts[1].toStdString(), "&Нет");
}

INSTANTIATE_TEST_SUITE_P(Answers, ReplaceQuestion, ::testing::Values(Answer{"&Да", mrYes}, Answer{"&Нет", mrNo}));

TEST(Boxes, EveryButtonIsRussian) {
    EXPECT_EQ(ButtonCaption(TMsgDlgBtn::mbYes), "&Да");
    EXPECT_EQ(ButtonCaption(TMsgDlgBtn::mbNo), "&Нет");
    EXPECT_EQ(ButtonCaption(TMsgDlgBtn::mbOK), "OK");
    EXPECT_EQ(ButtonCaption(TMsgDlgBtn::mbCancel), "Отмена");
}

// A box with a one-letter message is still wide enough for its title and
// the frame's buttons, so the window manager need not shorten the title.
TEST(Boxes, AreWideEnoughForTheirTitle) {
    int width = 0;
    QString title;
    WhenShown([&](QWidget *box) {
        width = box->width();
        title = box->windowTitle();
        for (QAbstractButton *b : static_cast<QMessageBox *>(box)->buttons()) b->click();
    });
    ShowMessage("x");
    QFont bold = QApplication::font();
    bold.setBold(true);
    EXPECT_GE(width, QFontMetrics(bold).horizontalAdvance(title) + 100) << title.toStdString();
}

// The toolkit's file dialog keeps its history in QtProject.conf unless told
// otherwise; the program keeps none.
TEST(Settings, TheToolkitsAreKeptNowhere) {
    QSettings settings(QSettings::UserScope, QStringLiteral("QtProject"));
    const QString file = settings.fileName();
    EXPECT_TRUE(file.startsWith(QStringLiteral("/dev/null/"))) << file.toStdString();
    {
        QFileDialog dialog;  // writes its history as it goes
        dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    }
    settings.setValue(QStringLiteral("probe"), 1);
    settings.sync();
    EXPECT_FALSE(QFileInfo::exists(file));
    EXPECT_NE(settings.status(), QSettings::NoError) << "nothing can be written there";
}

// The open dialog offers the last chosen file, and its preview shows it at
// once, before the user picks anything.
TEST(OpenDialog, PreviewsTheFileItOffers) {
    TempDir dir;
    TBitmap picture(30, 20);
    picture.Canvas()->Brush.Color = RGB(0, 0, 255);
    picture.Canvas()->FillRect(Rect(0, 0, 30, 20));
    picture.SaveToFile(dir.File("offered.bmp"));
    bool previewed = false;
    WhenShown([&](QWidget *shown) {
        auto *dialog = qobject_cast<QFileDialog *>(shown);
        ASSERT_NE(dialog, nullptr);
        for (QLabel *label : dialog->findChildren<QLabel *>())
            if (!label->pixmap().isNull()) previewed = true;
        dialog->reject();
    });
    TOpenPictureDialog open;
    open.Filter = "BMP файлы|*.bmp";
    open.FileName = dir.File("offered.bmp");
    open.InitialDir = dir.Path().string();
    EXPECT_FALSE(open.Execute());
    EXPECT_TRUE(previewed);
}

}  // namespace
