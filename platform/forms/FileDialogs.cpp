#include <QApplication>
#include <QFileDialog>
#include <QStringList>

#include "Dialogs.h"
#include "SysUtils.h"

namespace {

std::string gLastFolder;  // where the last file dialog ended, for the next one

// "Name|*.a;*.b|Other|*.c" as Qt's name filters "Name (*.a *.b)".
QStringList NameFilters(const std::string &filter) {
    QStringList parts = QString::fromStdString(filter).split('|');
    QStringList filters;
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QString patterns = parts[i + 1];
        patterns.replace(';', ' ');
        filters << parts[i] + " (" + patterns + ")";
    }
    return filters;
}

std::optional<FileDialogAnswer> RunFileDialog(const FileDialogRequest &request) {
    if (ModalResponder *responder = CurrentModalResponder()) return responder->FileDialog(request);
    QFileDialog dialog(QApplication::activeWindow());
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setOption(QFileDialog::ReadOnly, false);
    dialog.setAcceptMode(request.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::AnyFile);  // a typed name that does not exist is taken as it is
    QStringList filters = NameFilters(request.filter);
    dialog.setNameFilters(filters);
    if (request.filterIndex >= 1 && request.filterIndex <= filters.size())
        dialog.selectNameFilter(filters[request.filterIndex - 1]);
    std::string folder = request.initialDir.empty() ? gLastFolder : request.initialDir;
    if (!folder.empty()) dialog.setDirectory(QString::fromStdString(folder));
    if (!request.fileName.empty()) dialog.selectFile(QString::fromStdString(request.fileName));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    FileDialogAnswer answer;
    answer.fileName = dialog.selectedFiles().front().toStdString();
    answer.filterIndex = int(filters.indexOf(dialog.selectedNameFilter())) + 1;
    if (answer.filterIndex < 1) answer.filterIndex = request.filterIndex;
    return answer;
}

template <class Dialog>
bool ExecuteFileDialog(Dialog &d, bool save) {
    FileDialogRequest request;
    request.save = save;
    request.filter = d.Filter;
    request.filterIndex = d.FilterIndex;
    request.initialDir = d.InitialDir;
    request.fileName = d.FileName;
    auto answer = RunFileDialog(request);
    if (!answer) return false;
    d.FileName = answer->fileName;
    d.FilterIndex = answer->filterIndex;
    gLastFolder = ExtractFilePath(answer->fileName);
    return true;
}

}  // namespace

bool TOpenPictureDialog::Execute() { return ExecuteFileDialog(*this, false); }
bool TSavePictureDialog::Execute() { return ExecuteFileDialog(*this, true); }
