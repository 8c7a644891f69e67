#include "platform/forms/FileDialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QScreen>
#include <QTreeView>
#include <QGridLayout>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QStringList>

#include <algorithm>
#include <optional>

#include "platform/forms/BitmapImage.h"
#include "platform/forms/Forms.h"
#include "platform/forms/MessageBox.h"
#include "platform/graphics/BmpRead.h"
#include "platform/graphics/Jpeg.h"
#include "platform/system/Files.h"
#include "platform/system/Memory.h"
#include "platform/system/SysUtils.h"

namespace {

std::string gLastFolder;                 // where the last file dialog ended, for the next one
std::optional<std::string> gChosenPath;  // the next dialog's answer, set by ScopedFileChoice

// "Name|*.a;*.b|Other|*.c" as Qt's name filters "Name (*.a *.b)". The
// platform's "*.*" means every file, also one without a dot; Qt's "*" does.
QStringList NameFilters(const std::string &filter) {
    QStringList parts = QString::fromStdString(filter).split('|');
    QStringList filters;
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QStringList patterns = parts[i + 1].split(';', Qt::SkipEmptyParts);
        for (QString &pattern : patterns)
            if (pattern == "*.*") pattern = "*";
        filters << parts[i] + " (" + patterns.join(' ') + ")";
    }
    return filters;
}

// ---- the open dialog's preview pane ----

constexpr int PreviewSide = 180;
constexpr qint64 LargestPreviewedFile = 64 << 20;  // bigger files are not read for a preview

// Decodes by content (the preview only shows; the open itself goes by the
// name). Gives an empty picture for anything it cannot show.
void DecodeForPreview(const std::string &path, TBitmap &picture) {
    std::vector<std::uint8_t> bytes = ReadWholeFile(path);
    if (bytes.size() >= 2 && bytes[0] == 'B' && bytes[1] == 'M') {
        DecodeBmp(bytes.data(), bytes.size(), picture);
    } else if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xD8) {
        TJPEGImage jpeg;
        jpeg.SetDisplayBitsPerPixel(Screen.Depth());
        jpeg.LoadFromMemory(std::move(bytes));
        EnsurePictureFits(jpeg.Width(), jpeg.Height(), 1);  // a small file may declare a huge picture
        picture.SetSize(jpeg.Width(), jpeg.Height());
        jpeg.DrawTo(picture);
    }
}

class PreviewPane : public QLabel {
public:
    explicit PreviewPane(QWidget *parent) : QLabel(parent) {
        setFixedWidth(PreviewSide + 20);
        setMinimumHeight(PreviewSide + 40);
        setAlignment(Qt::AlignCenter);
        setFrameShape(QFrame::StyledPanel);
        setWordWrap(true);
    }

    void ShowFile(const QString &path) {
        setToolTip(QString());  // the size of the file shown before
        QFileInfo info(path);
        if (!info.isFile() || info.size() > LargestPreviewedFile) {
            clear();
            return;
        }
        TBitmap picture;
        try {
            DecodeForPreview(path.toStdString(), picture);
        } catch (const std::exception &) {
            picture.SetSize(0, 0);
        }
        if (picture.Empty()) {
            setText("Нет просмотра");
            return;
        }
        QImage whole = ToQImage(picture, QRect(0, 0, picture.Width(), picture.Height()));
        QPixmap thumb =
            QPixmap::fromImage(whole.scaled(PreviewSide, PreviewSide, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        setPixmap(thumb);
        setToolTip(QString("%1 × %2").arg(picture.Width()).arg(picture.Height()));
    }
};

// The pane also shows the file the dialog offers when it opens, before the
// user picks another.
void AddPreviewPane(QFileDialog &dialog) {
    auto *grid = qobject_cast<QGridLayout *>(dialog.layout());
    if (!grid) return;
    auto *pane = new PreviewPane(&dialog);
    grid->addWidget(pane, 0, grid->columnCount(), grid->rowCount(), 1);
    QObject::connect(&dialog, &QFileDialog::currentChanged, pane,
                     [pane](const QString &path) { pane->ShowFile(path); });
    const QStringList offered = dialog.selectedFiles();
    if (!offered.isEmpty()) pane->ShowFile(offered.front());
}

// The detailed list's size, type and date columns take the width of what
// they hold once the folder is read (the toolkit gives them a fixed width
// that cuts Russian names such as "Изменён" short), and the dialog widens,
// within the screen, so that all of them show beside the names.
void FitColumnsToContent(QFileDialog &dialog) {
    auto *list = dialog.findChild<QTreeView *>();
    auto *model = list ? qobject_cast<QFileSystemModel *>(list->model()) : nullptr;
    if (!model) return;
    QObject::connect(model, &QFileSystemModel::directoryLoaded, &dialog, [&dialog, list] {
        QHeaderView *header = list->header();
        for (int column = 1; column < header->count(); ++column) list->resizeColumnToContents(column);
        const int missing = header->length() - list->viewport()->width();
        if (missing <= 0) return;
        const QRect screen = dialog.screen() ? dialog.screen()->availableGeometry() : QRect();
        const int width =
            std::min(dialog.width() + missing, screen.isValid() ? screen.width() : dialog.width() + missing);
        dialog.resize(width, dialog.height());
    });
}

// ---- running a dialog ----

std::optional<FileDialogAnswer> RunFileDialog(const FileDialogRequest &request) {
    if (gChosenPath) {
        FileDialogAnswer answer{*gChosenPath, request.filterIndex};
        gChosenPath.reset();
        return answer;
    }
    if (ModalResponder *responder = CurrentModalResponder()) return responder->FileDialog(request);
    QFileDialog dialog(Application.DialogOwner());
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setOption(QFileDialog::ReadOnly, false);
    dialog.setAcceptMode(request.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::AnyFile);  // a typed name that does not exist is taken as it is
    dialog.setSizeGripEnabled(true);
    if (!request.title.empty())
        dialog.setWindowTitle(QString::fromStdString(request.title));
    else
        dialog.setWindowTitle(request.save ? "Сохранить рисунок" : "Открыть рисунок");
    dialog.setNameFilters(NameFilters(request.filter));
    // Qt keeps its own, whitespace-simplified copies of the filters.
    const QStringList filters = dialog.nameFilters();
    if (request.filterIndex >= 1 && request.filterIndex <= filters.size())
        dialog.selectNameFilter(filters[request.filterIndex - 1]);
    std::string folder = request.initialDir.empty() ? gLastFolder : request.initialDir;
    if (!folder.empty()) dialog.setDirectory(QString::fromStdString(folder));
    if (!request.fileName.empty()) dialog.selectFile(QString::fromStdString(request.fileName));
    if (!request.save) AddPreviewPane(dialog);
    FitColumnsToContent(dialog);
    // Shown at its full size from the start, so the window manager is never
    // left to pick one for a dialog whose layout is not yet done.
    dialog.resize(dialog.sizeHint().expandedTo(dialog.minimumSizeHint()));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    FileDialogAnswer answer;
    answer.fileName = dialog.selectedFiles().front().toStdString();
    answer.filterIndex = int(filters.indexOf(dialog.selectedNameFilter())) + 1;
    if (answer.filterIndex < 1) answer.filterIndex = request.filterIndex;
    return answer;
}

}  // namespace

ScopedFileChoice::ScopedFileChoice(const std::string &path) {
    // a dialog hands over an absolute path, its folder's spelling cleaned
    gChosenPath = QFileInfo(QString::fromStdString(path)).absoluteFilePath().toStdString();
}

ScopedFileChoice::~ScopedFileChoice() { gChosenPath.reset(); }

bool TPictureFileDialog::Run(bool save) {
    FileDialogRequest request;
    request.save = save;
    request.title = Title;
    request.filter = Filter;
    request.filterIndex = FilterIndex;
    request.initialDir = InitialDir;
    request.fileName = FileName;
    auto answer = RunFileDialog(request);
    if (!answer) return false;
    FileName = answer->fileName;
    FilterIndex = answer->filterIndex;
    gLastFolder = ExtractFilePath(answer->fileName);
    return true;
}
