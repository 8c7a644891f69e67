// Windows-1251 <-> UTF-8, the conversion of every text that crosses the
// module boundary.
#include <gtest/gtest.h>

#include "platform/system/Cp1251.h"

TEST(Cp1251, EveryByteConvertsToTextAndBackUnchanged) {
    // Byte 0 is left out; the loop covers 1 to 255. That includes 0x98, to which Windows-1251
    // assigns no character but which must still survive the round trip.
    for (int b = 1; b < 256; ++b) {
        const std::string byte(1, char(b));
        std::optional<std::string> back = Utf8ToCp1251(Cp1251ToUtf8(byte));
        ASSERT_TRUE(back) << "byte 0x" << std::hex << b;
        EXPECT_EQ(*back, byte) << "byte 0x" << std::hex << b;
    }
}

struct Conversion {
    const char *name;
    std::string utf8;
    std::optional<std::string> cp1251;  // nothing: refused
};

// gtest prints a parameter through this function when a test fails; without it the report would
// show the raw bytes of the struct.
void PrintTo(const Conversion &c, std::ostream *os) { *os << c.name; }

class Cp1251FromUtf8 : public ::testing::TestWithParam<Conversion> {};

// Compares the optionals as a whole, so a refusal is not equal to an empty text.
TEST_P(Cp1251FromUtf8, GivesTheBytesOrRefuses) { EXPECT_EQ(Utf8ToCp1251(GetParam().utf8), GetParam().cp1251); }

INSTANTIATE_TEST_SUITE_P(Texts, Cp1251FromUtf8,
                         ::testing::Values(Conversion{"Ascii", "Invert 1", std::string("Invert 1")},
                                           Conversion{"Cyrillic", "Инверсия",
                                                      std::string("\xC8\xED\xE2\xE5\xF0\xF1\xE8\xFF")},
                                           Conversion{"EuroAndNumero", "€№", std::string("\x88\xB9")},
                                           Conversion{"UndefinedByteStandIn", "\u0098", std::string("\x98")},
                                           Conversion{"OtherC1Control", "\u0081", std::nullopt},
                                           Conversion{"OutsideTheCodePage", "漢", std::nullopt},
                                           Conversion{"FourByteCharacter", "\U0001F600", std::nullopt},
                                           Conversion{"Overlong", "\xC0\x80", std::nullopt},
                                           Conversion{"Surrogate", "\xED\xA0\x80", std::nullopt},
                                           Conversion{"Truncated", "\xE2\x82", std::nullopt},
                                           Conversion{"LoneContinuation", "\x80", std::nullopt}),
                         [](const auto &info) { return std::string(info.param.name); });
