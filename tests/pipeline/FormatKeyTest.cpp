#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "FormatTestHelpers.h"
#include "orvane/formats/Analytics_Key.h"

namespace Orvane::Testing {
namespace {

using Formats::Analytics_Key;
using Platform::Value;
using T = Formats::KeyValueTypes;

// One row of the encoding table. The last two fields have defaults, so a row names them just where
// the bit count or the length differs from 0.
struct KeyCase {
    const char* what;
    // Wider than the two bytes the index takes in the record, so that rows can hold 40000 or
    // -32769 and show them being refused. The low byte comes first: 300 is 0x012C and gives 2C 01.
    std::int32_t index;
    T type;
    Value value;
    std::string expectedHex;  // empty: the encoding must fail
    // What ToBinary must report through its out parameter: 1 for Bool, 4 for a half byte, 0 for
    // the types that fill whole bytes.
    int expectedBits = 0;
    // When not 0, it is written as two bytes between the index and the value: 3 puts 03 00 before
    // an Integer's four bytes. Text rows leave it 0 and still expect a length, taken from the
    // text.
    std::int16_t valueLength = 0;
};

const std::string kFail;

TEST(FormatKeyTest, EncodesRecordsByteForByte) {
    const KeyCase cases[] = {
        {"none with no value", 300, T::none, Value{}, "2C 01"},
        {"none ignores its value", 7, T::none, Value{std::string("x")}, "07 00"},
        {"Bool absent", 7, T::Bool, Value{}, "07 00 00", 1},
        {"Bool true", 7, T::Bool, Value{true}, "07 00 01", 1},
        {"half byte 5", 7, T::_Half_Byte_Integer, Value{std::int32_t{5}}, "07 00 05", 4},
        {"half byte 20 unmasked", 7, T::_Half_Byte_Integer, Value{std::int32_t{20}}, "07 00 14", 4},
        {"one byte keeps low 8 bits", 7, T::_One_Byte_Integer, Value{std::int32_t{0x1FF}}, "07 00 FF"},
        {"text abc", 7, T::String, Value{std::string("abc")}, "07 00 06 00 61 00 62 00 63 00"},
        {"empty text", 7, T::String, Value{std::string()}, "07 00 00 00"},
        {"absent text", 7, T::String, Value{}, "07 00 00 00"},
        {"text outside the BMP counts two units", 7, T::String, Value{std::string("\xF0\x9F\x98\x80")},
         "07 00 04 00 3D D8 00 DE"},
        {"Integer -2", 7, T::Integer, Value{std::int32_t{-2}}, "07 00 FE FF FF FF"},
        {"Integer from text 12", 7, T::Integer, Value{std::string("12")}, "07 00 0C 00 00 00"},
        {"Integer from text with spaces and sign", 7, T::Integer, Value{std::string(" -12 ")}, "07 00 F4 FF FF FF"},
        {"Integer from bool", 7, T::Integer, Value{true}, "07 00 01 00 00 00"},
        {"Integer from char", 7, T::Integer, Value{u'A'}, "07 00 41 00 00 00"},
        {"Integer from int64 in range", 7, T::Integer, Value{std::int64_t{-1}}, "07 00 FF FF FF FF"},
        {"Integer 2.5 rounds to even", 7, T::Integer, Value{2.5}, "07 00 02 00 00 00"},
        {"Integer 3.5 rounds to even", 7, T::Integer, Value{3.5}, "07 00 04 00 00 00"},
        {"Integer -2.5 rounds to even", 7, T::Integer, Value{-2.5}, "07 00 FE FF FF FF"},
        {"Integer 2.6f rounds up", 7, T::Integer, Value{2.6f}, "07 00 03 00 00 00"},
        {"Integer absent", 7, T::Integer, Value{}, "07 00 00 00 00 00"},
        {"half integer -2", 7, T::_Half_Integer, Value{std::int16_t{-2}}, "07 00 FE FF"},
        {"half integer 32767.4", 7, T::_Half_Integer, Value{32767.4}, "07 00 FF 7F"},
        {"half integer from char", 7, T::_Half_Integer, Value{u'\x100'}, "07 00 00 01"},
        {"Float 1.5", 7, T::Float, Value{1.5f}, "07 00 00 00 C0 3F"},
        {"Float from double 1.5", 7, T::Float, Value{1.5}, "07 00 00 00 C0 3F"},
        {"Float from text", 7, T::Float, Value{std::string("1.5")}, "07 00 00 00 C0 3F"},
        {"Float from int", 7, T::Float, Value{std::int32_t{2}}, "07 00 00 00 00 40"},
        // Single floats are rounded once from the held number or text: through a double, these
        // land on a halfway point and round to even the wrong way.
        {"Float from int64 2^53+2^29+1", 7, T::Float, Value{(std::int64_t{1} << 53) + (std::int64_t{1} << 29) + 1},
         "07 00 01 00 00 5A"},
        {"Float from text just above a halfway point", 7, T::Float,
         Value{std::string("1.00000005960464477539062500001")}, "07 00 01 00 80 3F"},
        // Just above the largest single float but rounding to it.
        {"Float from double 3.4028235e38", 7, T::Float, Value{3.4028235e38}, "07 00 FF FF 7F 7F"},
        {"Float from text 3.4028235e38", 7, T::Float, Value{std::string("3.4028235e38")}, "07 00 FF FF 7F 7F"},
        {"Float from text that underflows", 7, T::Float, Value{std::string("1e-50")}, "07 00 00 00 00 00"},
        {"Double 1.5", 7, T::Double, Value{1.5}, "07 00 00 00 00 00 00 00 F8 3F"},
        {"Double from float", 7, T::Double, Value{1.5f}, "07 00 00 00 00 00 00 00 F8 3F"},
        {"Char A", 7, T::Char, Value{u'A'}, "07 00 41"},
        {"Char absent", 7, T::Char, Value{}, "07 00 00"},
        {"Char from int 200", 7, T::Char, Value{std::int32_t{200}}, "07 00 C8"},
        {"Char from text 200", 7, T::Char, Value{std::string("200")}, "07 00 C8"},
        {"optional length", 7, T::Integer, Value{std::int32_t{1}}, "07 00 03 00 01 00 00 00", 0, 3},
        {"key index lower bound", -32768, T::none, Value{}, "00 80"},
        {"key index upper bound", 32767, T::none, Value{}, "FF 7F"},
        // Refused values.
        {"key index 40000", 40000, T::none, Value{}, kFail},
        {"key index -32769", -32769, T::Integer, Value{std::int32_t{1}}, kFail},
        {"Bool holding 1", 7, T::Bool, Value{std::int32_t{1}}, kFail},
        {"Bool holding text", 7, T::Bool, Value{std::string("true")}, kFail},
        {"one byte holding bool", 7, T::_One_Byte_Integer, Value{true}, kFail},
        {"one byte holding int64", 7, T::_One_Byte_Integer, Value{std::int64_t{1}}, kFail},
        {"one byte holding float", 7, T::_One_Byte_Integer, Value{1.0f}, kFail},
        {"half byte holding int16", 7, T::_Half_Byte_Integer, Value{std::int16_t{1}}, kFail},
        {"half integer 40000", 7, T::_Half_Integer, Value{std::int32_t{40000}}, kFail},
        {"half integer 32767.5 rounds out of range", 7, T::_Half_Integer, Value{32767.5}, kFail},
        {"Integer 3e9", 7, T::Integer, Value{std::int64_t{3'000'000'000}}, kFail},
        {"Integer NaN", 7, T::Integer, Value{std::numeric_limits<double>::quiet_NaN()}, kFail},
        {"Integer from fractional text", 7, T::Integer, Value{std::string("1.5")}, kFail},
        {"Integer from words", 7, T::Integer, Value{std::string("abc")}, kFail},
        {"Integer from empty text", 7, T::Integer, Value{std::string()}, kFail},
        {"Integer from text with two signs", 7, T::Integer, Value{std::string("+-5")}, kFail},
        {"Integer from text with a plus", 7, T::Integer, Value{std::string("+5")}, "07 00 05 00 00 00"},
        {"Double from text with two signs", 7, T::Double, Value{std::string("+-1.5")}, kFail},
        {"Char code 300", 7, T::Char, Value{u'\x12C'}, kFail},
        {"Char from -1", 7, T::Char, Value{std::int32_t{-1}}, kFail},
        {"Float holding char", 7, T::Float, Value{u'A'}, kFail},
        {"Double holding char", 7, T::Double, Value{u'A'}, kFail},
        {"Float beyond single range", 7, T::Float, Value{1e300}, kFail},
        {"Float at the midpoint above the largest single", 7, T::Float, Value{0x1.ffffffp127}, kFail},
        {"Float from text beyond single range", 7, T::Float, Value{std::string("1e39")}, kFail},
        {"Float from words", 7, T::Float, Value{std::string("1.5x")}, kFail},
        {"Double from words", 7, T::Double, Value{std::string("one")}, kFail},
        {"String holding int", 7, T::String, Value{std::int32_t{1}}, kFail},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.what);
        Analytics_Key key{.ValueLength = c.valueLength, .KeyIndex = c.index, .ValueType = c.type, .Value = c.value};
        int bits = 9;
        auto bytes = key.ToBinary(bits);
        if (c.expectedHex.empty()) {
            EXPECT_FALSE(bytes);
            continue;
        }
        ASSERT_TRUE(bytes) << bytes.error().Describe();
        EXPECT_EQ(*bytes, Hex(c.expectedHex));
        EXPECT_EQ(bits, c.expectedBits);
    }
}

// Encoding is not read-only: a Bool key without a value holds false afterwards, the same value
// that was written as 00.
TEST(FormatKeyTest, AbsentValueBecomesItsDefaultAndStays) {
    Analytics_Key key{.KeyIndex = 7, .ValueType = T::Bool};
    int bits = 0;
    ASSERT_TRUE(key.ToBinary(bits));
    EXPECT_EQ(key.Value, Value{false});
}

// The byte length has to fit a signed 16-bit field: 16383 units take 32766 bytes, while 16384
// would take 32768, one more than the largest such number, 32767.
TEST(FormatKeyTest, TextLimitIs16383CodeUnits) {
    // Plain ASCII, so one char of the string becomes one UTF-16 code unit.
    Analytics_Key longest{.KeyIndex = 1, .ValueType = T::String, .Value = std::string(16383, 'a')};
    int bits = 0;
    auto bytes = longest.ToBinary(bits);
    ASSERT_TRUE(bytes);
    // Two bytes of index, two of length, then two per code unit: 32770 in all.
    EXPECT_EQ(bytes->size(), 4u + 2u * 16383u);
    // The length 32766 is 0x7FFE, low byte first, right after the two index bytes.
    EXPECT_EQ((*bytes)[2], 0xFE);
    EXPECT_EQ((*bytes)[3], 0x7F);

    Analytics_Key tooLong{.KeyIndex = 1, .ValueType = T::String, .Value = std::string(16384, 'a')};
    EXPECT_FALSE(tooLong.ToBinary(bits));
}

TEST(FormatKeyTest, TextFormNamesTypeAndValue) {
    // The extra parentheses are needed: the commas inside the braces would otherwise split the
    // macro's arguments.
    EXPECT_EQ((Analytics_Key{.KeyIndex = 1, .ValueType = T::Integer, .Value = std::int32_t{12}}).ToString(),
              "Integer : 12");
    // The value is printed by what it holds, not by the key's type: a bool under an integer type
    // still gives True, and no conversion or refusal happens as it would in ToBinary.
    EXPECT_EQ((Analytics_Key{.KeyIndex = 1, .ValueType = T::_Half_Byte_Integer, .Value = true}).ToString(),
              "_Half_Byte_Integer : True");
}

}  // namespace
}  // namespace Orvane::Testing
