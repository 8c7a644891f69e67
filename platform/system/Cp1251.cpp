#include "platform/system/Cp1251.h"

#include <errno.h>
#include <iconv.h>

namespace {

class Converter {
public:
    Converter(const char *to, const char *from) : cd_(iconv_open(to, from)) {}
    ~Converter() {
        if (cd_ != iconv_t(-1)) iconv_close(cd_);
    }
    Converter(const Converter &) = delete;
    Converter &operator=(const Converter &) = delete;

    // Converts in; on a byte sequence it cannot convert calls onBad, which
    // returns false to give up or true after skipping one input byte.
    template <class OnBad>
    bool Convert(const std::string &in, std::string &out, OnBad onBad) {
        if (cd_ == iconv_t(-1)) return false;
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        out.clear();
        char *src = const_cast<char *>(in.data());
        size_t srcLeft = in.size();
        char buf[256];
        while (srcLeft > 0) {
            char *dst = buf;
            size_t dstLeft = sizeof buf;
            size_t r = iconv(cd_, &src, &srcLeft, &dst, &dstLeft);
            out.append(buf, sizeof buf - dstLeft);
            if (r == size_t(-1) && errno != E2BIG) {
                if (!onBad(out)) return false;
                ++src;
                --srcLeft;
            }
        }
        return true;
    }

private:
    iconv_t cd_;
};

}  // namespace

std::optional<std::string> Utf8ToCp1251(const std::string &utf8) {
    static Converter converter("CP1251", "UTF-8");
    std::string out;
    if (!converter.Convert(utf8, out, [](std::string &) { return false; })) return std::nullopt;
    return out;
}

std::string Cp1251ToUtf8(const std::string &cp1251) {
    static Converter converter("UTF-8", "CP1251");
    std::string out;
    converter.Convert(cp1251, out, [](std::string &o) {
        o += "\xEF\xBF\xBD";
        return true;
    });
    return out;
}
