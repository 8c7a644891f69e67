// Saving what a picture window shows (its display image, without the
// selection outline, rubber band or overlay preview drawn over it) as a BMP
// or JPEG file, or to
// standard output for a stream name. The file writers stream into a
// temporary file and replace the file only when everything succeeded.
#include "pictures/Save.h"

#include <unistd.h>

#include <filesystem>

#include "pictures/PictureFiles.h"
#include "platform/forms/Dialogs.h"
#include "platform/graphics/BmpWrite.h"
#include "platform/graphics/Jpeg.h"
#include "platform/system/Files.h"
#include "platform/system/SysUtils.h"

namespace {

const char *const UnsupportedFormatText = "Поддерживаются только JPEG и BMP форматы";
const char *const NothingToSaveText = "Нечего сохранять: рисунок пуст";

// The display image without the marks drawn over the picture, or null when
// the window has none or it has no pixels.
const TBitmap *ShownPicture(TImage &image) {
    const TBitmap *shown = image.Unmarked();
    return shown && !shown->Empty() ? shown : nullptr;
}

// The dialog's overwrite prompt saw the name as typed, without the ".bmp"
// added afterwards, so a file of the completed name is asked about here.
bool MayReplaceCompletedName(const std::string &path) {
    std::error_code ignored;
    if (!std::filesystem::exists(std::filesystem::symlink_status(path, ignored))) return true;
    std::string question = "Файл " + ExtractFileName(path) + " уже существует. Заменить его?";
    return MessageDlg(question, TMsgDlgType::mtConfirmation, {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo}) == mrYes;
}

// A stream gets the encoded picture directly: there is no file to replace
// safely and no folder for a temporary one.
void WriteStandardOutput(const TBitmap &shown, const JpegMetadata &metadata, SaveFormat format) {
    if (format == SaveFormat::Jpeg) {
        TJPEGImage jpeg;
        jpeg.Assign(shown);
        jpeg.SetMetadata(metadata);
        WriteStream(STDOUT_FILENO, jpeg.EncodeToMemory());
    } else {
        WriteStream(STDOUT_FILENO, EncodeBmp(shown));
    }
}

}  // namespace

bool SavePicture(TSavePictureDialog &dialog, const PictureWindow &window) {
    const LoadingPicture &slot = window.Slot;
    const TBitmap *shown = ShownPicture(window.Image);
    if (!shown) {
        ShowMessage(NothingToSaveText);
        return false;
    }
    dialog.InitialDir = ExtractFilePath(slot.FileName);
    dialog.FileName = ExtractFileName(slot.FileName);
    if (!dialog.Execute()) return false;

    bool completed = ExtractFileExt(dialog.FileName).empty();
    if (completed) dialog.FileName += ".bmp";
    const std::string path = dialog.FileName;
    SaveFormat format = SaveFormatOf(path);
    if (format == SaveFormat::Unsupported) {
        MessageDlg(UnsupportedFormatText, TMsgDlgType::mtError, {TMsgDlgBtn::mbOK});
        return false;
    }
    if (NamesStandardStream(path)) {
        WriteStandardOutput(*shown, slot.Metadata, format);
        window.Slot.Unsaved = false;
        return true;
    }
    if (completed && !MayReplaceCompletedName(path)) return false;

    if (format == SaveFormat::Jpeg) {
        TJPEGImage jpeg;
        jpeg.Assign(*shown);
        jpeg.SetMetadata(slot.Metadata);
        jpeg.SaveToFile(path);
    } else {
        shown->SaveToFile(path);
    }
    // A write that fails throws before this.
    window.Slot.Unsaved = false;
    return true;
}

SaveFormat SaveFormatOf(const std::string &path) {
    if (NamesJpegFile(path)) return SaveFormat::Jpeg;
    if (LowerCaseAscii(ExtractFileExt(path)) == ".bmp") return SaveFormat::Bmp;
    return SaveFormat::Unsupported;
}
