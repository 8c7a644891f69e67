/*
 * Converts text between UTF-8 and Windows-1251, with one table for bytes 0x80..0xFF; lower bytes
 * are ASCII and pass unchanged. Towards UTF-8, each byte picks its character from the table, which
 * is then written as one to three bytes. The other way, each character is decoded strictly and
 * searched for in a sorted copy of the table, and a malformed sequence or a character with no byte
 * fails the whole conversion.
 */
#include "platform/system/Cp1251.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

namespace {

// The characters of bytes 0x80..0xFF. Windows-1251 leaves 0x98 without a
// character; it stands for U+0098 here (the C1 control of the same number),
// so that every byte string converts to text and back unchanged.
constexpr std::array<char32_t, 128> kUpperHalf = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409, 0x2039, 0x040A,
    0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x0098, 0x2122,
    0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6,
    0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407, 0x00B0, 0x00B1, 0x0406, 0x0456,
    0x0491, 0x00B5, 0x00B6, 0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457, 0x0410,
    0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417, 0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D,
    0x041E, 0x041F, 0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427, 0x0428, 0x0429, 0x042A,
    0x042B, 0x042C, 0x042D, 0x042E, 0x042F, 0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F, 0x0440, 0x0441, 0x0442, 0x0443, 0x0444,
    0x0445, 0x0446, 0x0447, 0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,
};

// The same pairs ordered by character, for the way back.
const std::array<std::pair<char32_t, std::uint8_t>, 128> &ByCharacter() {
    // Built once, on the first call; later calls share it unchanged, and C++ makes this
    // initialisation thread-safe.
    static const auto table = [] {
        std::array<std::pair<char32_t, std::uint8_t>, 128> pairs{};
        for (int i = 0; i < 128; ++i) pairs[i] = {kUpperHalf[i], std::uint8_t(0x80 + i)};
        std::sort(pairs.begin(), pairs.end());
        return pairs;
    }();
    return table;
}

void AppendUtf8(std::string &out, char32_t c) {
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else {
        // Three bytes are enough because no table entry exceeds 0xFFFF: 0x20AC becomes E2 82 AC.
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

// The next character of well-formed UTF-8 at text[i], advancing i; nothing
// for a malformed, overlong or surrogate sequence.
std::optional<char32_t> NextUtf8(const std::string &text, std::size_t &i) {
    const auto lead = static_cast<unsigned char>(text[i++]);
    if (lead < 0x80) return lead;
    int extra = lead >= 0xF0 && lead <= 0xF4  ? 3
                : lead >= 0xE0 && lead < 0xF0 ? 2
                : lead >= 0xC2 && lead < 0xE0 ? 1
                                              : -1;
    // The length is checked before any continuation byte is read; i is already past the lead, so
    // the subtraction cannot wrap.
    if (extra < 0 || text.size() - i < std::size_t(extra)) return std::nullopt;
    // Keeps the lead's payload bits: the mask is 0x1F, 0x0F or 0x07 for one, two or three extra
    // bytes.
    char32_t c = lead & (0x3F >> extra);
    for (int k = 0; k < extra; ++k) {
        const auto next = static_cast<unsigned char>(text[i++]);
        if ((next & 0xC0) != 0x80) return std::nullopt;
        c = (c << 6) | (next & 0x3F);
    }
    static constexpr char32_t kSmallest[] = {0, 0x80, 0x800, 0x10000};
    // The minimum for each length catches overlong forms: E0 80 80 decodes to 0, below 0x800.
    if (c < kSmallest[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return std::nullopt;
    return c;
}

std::optional<std::uint8_t> ByteOf(char32_t c) {
    if (c < 0x80) return std::uint8_t(c);
    const auto &table = ByCharacter();
    // Pairs compare by character first, and 0 is below every stored byte, so the search lands on
    // the entry for c itself if there is one.
    auto found = std::lower_bound(table.begin(), table.end(), std::pair<char32_t, std::uint8_t>{c, 0});
    if (found == table.end() || found->first != c) return std::nullopt;
    return found->second;
}

}  // namespace

std::optional<std::string> Utf8ToCp1251(const std::string &utf8) {
    std::string out;
    // Enough for the whole result, as each character takes at least one byte of input and gives
    // exactly one.
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        std::optional<char32_t> c = NextUtf8(utf8, i);
        std::optional<std::uint8_t> byte = c ? ByteOf(*c) : std::nullopt;
        if (!byte) return std::nullopt;
        out += char(*byte);
    }
    return out;
}

std::string Cp1251ToUtf8(const std::string &cp1251) {
    std::string out;
    out.reserve(cp1251.size() * 2);
    for (char ch : cp1251) {
        // Plain char may be signed; without the cast, bytes from 0x80 up could turn negative and
        // miss the table.
        const auto byte = static_cast<unsigned char>(ch);
        AppendUtf8(out, byte < 0x80 ? char32_t(byte) : kUpperHalf[byte - 0x80]);
    }
    return out;
}
