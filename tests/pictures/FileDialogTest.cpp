// The open and save dialogs over Qt's own file dialog, driven as a user would.
#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QTimer>

#include <functional>

#include "platform/forms/Dialogs.h"
#include "tests/pictures/PictureFixture.h"

namespace {

// Runs act on the next modal widget of type W as soon as it is open.
template <class W>
void WhenOpen(std::function<void(W &)> act) {
    auto *timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        if (auto *w = qobject_cast<W *>(QApplication::activeModalWidget())) {
            timer->stop();
            timer->deleteLater();
            act(*w);
        }
    });
    timer->start(5);
}

// What the dialog's own Open or Save button does.
void Accept(QFileDialog &d) { QMetaObject::invokeMethod(&d, "accept"); }

// The real dialogs, not the test's answers.
class QtFileDialog : public ::testing::Test {
protected:
    void SetUp() override {
        saved = CurrentModalResponder();
        SetModalResponder(nullptr);
    }
    void TearDown() override { SetModalResponder(saved); }
    ModalResponder *saved = nullptr;
    TempDir dir;
};

const std::string OpenFilter = "BMP и JPEG файлы|*.bmp;*.jpg;*.jpeg|JPEG файлы|*.jpg;*.jpeg|BMP файлы|*.bmp";
const std::string SaveFilter = "Все файлы|*.*|BMP и  JPEG файлы|*.bmp;*.jpg;*.jpeg";

TEST_F(QtFileDialog, OpenTakesATypedNameThatDoesNotExistAndTheNextOpenStartsThere) {
    TOpenPictureDialog dialog;
    dialog.Filter = OpenFilter;
    std::string missing = dir.File("not-there.bmp");
    QStringList filters;
    QString selectedFilter;
    WhenOpen<QFileDialog>([&](QFileDialog &d) {
        filters = d.nameFilters();
        selectedFilter = d.selectedNameFilter();
        d.selectFile(QString::fromStdString(missing));
        Accept(d);
    });
    ASSERT_TRUE(dialog.Execute());
    EXPECT_EQ(dialog.FileName, missing);
    EXPECT_EQ(filters,
              (QStringList{"BMP и JPEG файлы (*.bmp *.jpg *.jpeg)", "JPEG файлы (*.jpg *.jpeg)", "BMP файлы (*.bmp)"}));
    EXPECT_EQ(selectedFilter, filters.value(0));

    TOpenPictureDialog other;  // the other window's open uses the same folder
    other.Filter = OpenFilter;
    QString folder;
    WhenOpen<QFileDialog>([&](QFileDialog &d) {
        folder = d.directory().absolutePath();
        d.reject();
    });
    EXPECT_FALSE(other.Execute());
    EXPECT_EQ(folder.toStdString(), dir.Path().string());
}

TEST_F(QtFileDialog, SaveAsksBeforeReplacingAddsNoExtensionAndKeepsTheFilter) {
    std::string existing = dir.File("old.bmp");
    WriteBytes(existing, {'o', 'l', 'd'});
    TSavePictureDialog dialog;
    dialog.Filter = SaveFilter;
    dialog.InitialDir = dir.Path().string() + "/";
    dialog.FileName = "typed";
    QStringList filters;
    QString offered;
    bool asked = false;
    WhenOpen<QFileDialog>([&](QFileDialog &d) {
        filters = d.nameFilters();
        offered = d.selectedFiles().value(0);
        d.selectNameFilter(filters.value(1));
        d.selectFile(QString::fromStdString(existing));
        WhenOpen<QMessageBox>([&](QMessageBox &box) {
            asked = true;
            if (QAbstractButton *yes = box.button(QMessageBox::Yes)) yes->click();
        });
        Accept(d);
    });
    ASSERT_TRUE(dialog.Execute());
    EXPECT_TRUE(asked);
    EXPECT_EQ(dialog.FileName, existing);
    EXPECT_EQ(dialog.FilterIndex, 2);
    EXPECT_EQ(offered.toStdString(), dir.File("typed"));
    EXPECT_EQ(filters.value(0).toStdString(), "Все файлы (*)");  // every file, also one without a dot
    EXPECT_EQ(filters.value(1).toStdString(), "BMP и JPEG файлы (*.bmp *.jpg *.jpeg)");  // Qt simplifies blanks

    QString reopenedWith;
    WhenOpen<QFileDialog>([&](QFileDialog &d) {
        reopenedWith = d.selectedNameFilter();
        d.selectFile(QString::fromStdString(dir.File("plain")));
        Accept(d);
    });
    ASSERT_TRUE(dialog.Execute());
    EXPECT_EQ(dialog.FileName, dir.File("plain"));  // no default extension
    EXPECT_EQ(reopenedWith, filters.value(1));      // the choice is kept
}

}  // namespace
