#include "platform/graphics/Exif.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string>
#include <string_view>
#include <memory>

#include <libexif/exif-data.h>

namespace {

// Payload bytes a JPEG marker can hold.
constexpr std::size_t kMaxMarkerPayload = 65533;

struct ExifDataDeleter {
    void operator()(ExifData *data) const { exif_data_unref(data); }
};
using ExifDataPtr = std::unique_ptr<ExifData, ExifDataDeleter>;

// Loaded as it stands: libexif neither adds the tags the standard asks for
// nor drops those it does not know, and leaves maker notes as they are.
ExifDataPtr LoadExif(const std::vector<std::uint8_t> &app1) {
    if (app1.empty() || app1.size() > kMaxMarkerPayload) return nullptr;
    ExifDataPtr data(exif_data_new());
    if (!data) return nullptr;
    exif_data_unset_option(data.get(), EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
    exif_data_unset_option(data.get(), EXIF_DATA_OPTION_IGNORE_UNKNOWN_TAGS);
    exif_data_set_option(data.get(), EXIF_DATA_OPTION_DONT_CHANGE_MAKER_NOTE);
    exif_data_load_data(data.get(), app1.data(), static_cast<unsigned int>(app1.size()));
    if (!data->ifd[EXIF_IFD_0] || data->ifd[EXIF_IFD_0]->count == 0) return nullptr;
    return data;
}

ExifEntry *OrientationEntry(ExifData *data) {
    ExifEntry *entry = exif_content_get_entry(data->ifd[EXIF_IFD_0], EXIF_TAG_ORIENTATION);
    if (!entry || entry->format != EXIF_FORMAT_SHORT || entry->components < 1 || !entry->data || entry->size < 2)
        return nullptr;
    return entry;
}

}  // namespace

int ExifOrientation(const std::vector<std::uint8_t> &app1) {
    ExifDataPtr data = LoadExif(app1);
    if (!data) return 1;
    ExifEntry *entry = OrientationEntry(data.get());
    if (!entry) return 1;
    int value = exif_get_short(entry->data, exif_data_get_byte_order(data.get()));
    return value >= 1 && value <= 8 ? value : 1;
}

std::vector<std::uint8_t> ExifForUprightPicture(const std::vector<std::uint8_t> &app1) {
    ExifDataPtr data = LoadExif(app1);
    if (!data) return {};
    if (ExifEntry *entry = OrientationEntry(data.get()))
        exif_set_short(entry->data, exif_data_get_byte_order(data.get()), 1);
    // Without its thumbnail data libexif writes no IFD 1 pointer to it; the
    // IFD's own tags describe that thumbnail, so they go too.
    // exif_data_new allocates with malloc, so its thumbnail is freed so.
    std::free(data->data);
    data->data = nullptr;
    data->size = 0;
    ExifContent *ifd1 = data->ifd[EXIF_IFD_1];
    while (ifd1 && ifd1->count > 0) exif_content_remove_entry(ifd1, ifd1->entries[0]);

    unsigned char *bytes = nullptr;
    unsigned int size = 0;
    exif_data_save_data(data.get(), &bytes, &size);
    std::vector<std::uint8_t> result;
    if (bytes && size > 0 && size <= kMaxMarkerPayload) result.assign(bytes, bytes + size);
    free(bytes);
    return result;
}

std::vector<std::uint8_t> XmpForUprightPicture(const std::vector<std::uint8_t> &app1) {
    // Only the main packet: an extended one is checked against its digest.
    static const std::string kMainPacket("http://ns.adobe.com/xap/1.0/\0", 29);
    static const std::string kTag = "tiff:Orientation";
    if (app1.size() < kMainPacket.size() || !std::equal(kMainPacket.begin(), kMainPacket.end(), app1.begin()))
        return app1;
    std::vector<std::uint8_t> result = app1;
    const std::string_view text(reinterpret_cast<const char *>(result.data()), result.size());
    for (std::size_t at = text.find(kTag); at != std::string_view::npos; at = text.find(kTag, at + 1)) {
        std::size_t value = at + kTag.size();
        if (text.substr(value, 2) == "=\"" || text.substr(value, 2) == "='")
            value += 2;
        else if (text.substr(value, 1) == ">")
            value += 1;
        else
            continue;
        if (value + 1 < text.size() && text[value] >= '2' && text[value] <= '8' &&
            !std::isdigit((unsigned char)text[value + 1]))
            result[value] = '1';
    }
    return result;
}
