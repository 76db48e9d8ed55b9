// The stored form of a snapshot's key values, kept in the database for good: golden text for
// every encoding, text escaping and repair, and the endpoint's form read back from it.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "server/store/KeyValuesJson.h"

namespace Orvane::Server {
namespace {

using Services::DecodedKeyValue;
using Services::KeyValueTypes;

// Fixes the text that ToStored writes for decoded key values and checks how ToApi turns such text
// into the endpoint's objects. A stored entry is an array of id, numeric type code and value; the
// endpoint form replaces the code with a name. ToApi reports text it cannot read by returning
// null, which the tests on both sides rely on.
TEST(KeyValuesJsonTest, StoredFormOfEveryEncoding) {
    // The ids run one ahead of the type codes, so the golden text also pins the codes 0 to 9:
    // renumbering KeyValueTypes would change what existing rows mean. A Char is stored as its
    // number, 65, not as the text "A".
    const std::vector<DecodedKeyValue> keys = {
        {1, Platform::Value{}, KeyValueTypes::none},
        {2, Platform::Value{true}, KeyValueTypes::Bool},
        {3, Platform::Value{std::int32_t{4}}, KeyValueTypes::_Half_Byte_Integer},
        {4, Platform::Value{std::int32_t{200}}, KeyValueTypes::_One_Byte_Integer},
        {5, Platform::Value{std::int16_t{-3}}, KeyValueTypes::_Half_Integer},
        {6, Platform::Value{std::int32_t{-2}}, KeyValueTypes::Integer},
        {7, Platform::Value{1.5f}, KeyValueTypes::Float},
        {8, Platform::Value{0.1}, KeyValueTypes::Double},
        {9, Platform::Value{char16_t{65}}, KeyValueTypes::Char},
        {10, Platform::Value{std::string("abc")}, KeyValueTypes::String},
    };
    EXPECT_EQ(
        KeyValuesJson::ToStored(keys),
        R"([[1,0,null],[2,1,true],[3,2,4],[4,3,200],[5,4,-3],[6,5,-2],[7,6,1.5],[8,7,0.1],[9,8,65],[10,9,"abc"]])");
    EXPECT_EQ(KeyValuesJson::ToStored({}), "[]");
}

TEST(KeyValuesJsonTest, StoredFormOfAwkwardValues) {
    struct Case {
        const char* name;
        Platform::Value value;
        KeyValueTypes type;
        std::string stored;
    };
    const std::vector<Case> cases = {
        {"nan", std::numeric_limits<float>::quiet_NaN(), KeyValueTypes::Float, R"([[1,6,"NaN"]])"},
        {"infinity", std::numeric_limits<double>::infinity(), KeyValueTypes::Double, R"([[1,7,"Infinity"]])"},
        {"minus infinity", -std::numeric_limits<float>::infinity(), KeyValueTypes::Float, R"([[1,6,"-Infinity"]])"},
        {"float keeps its shortest form", 0.1f, KeyValueTypes::Float, "[[1,6,0.1]]"},
        {"quote, backslash, control", std::string("a\"b\\c\n\x01"), KeyValueTypes::String,
         R"([[1,9,"a\"b\\c\u000a\u0001"]])"},
        {"valid UTF-8 kept", std::string("h\xC3\xA9llo \xF0\x9F\x8E\xAE"), KeyValueTypes::String,
         "[[1,9,\"h\xC3\xA9llo \xF0\x9F\x8E\xAE\"]]"},
        {"bad UTF-8 repaired",
         std::string("a\xFF"
                     "b\xC3"),
         KeyValueTypes::String,
         "[[1,9,\"a\xEF\xBF\xBD"
         "b\xEF\xBF\xBD\"]]"},
        {"encoded surrogate repaired", std::string("\xED\xA0\x80"), KeyValueTypes::String,
         "[[1,9,\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\"]]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string stored = KeyValuesJson::ToStored({{1, c.value, c.type}});
        EXPECT_EQ(stored, c.stored);
        // Whatever ToStored writes, repaired text and quoted NaN included, must be readable again
        // by ToApi.
        EXPECT_FALSE(KeyValuesJson::ToApi(stored).is_null());
    }
}

TEST(KeyValuesJsonTest, EndpointFormNamesTheEncodings) {
    // Code 42 is not one of the codes pinned above and is named "none" instead of failing the
    // whole list. Both sides are compared as parsed JSON, so spacing and member order do not
    // matter.
    EXPECT_EQ(KeyValuesJson::ToApi(R"([[7,1,true],[12,5,250],[3,42,null]])"),
              nlohmann::json::parse(R"([{"id": 7, "type": "Bool", "value": true},
                                        {"id": 12, "type": "Integer", "value": 250},
                                        {"id": 3, "type": "none", "value": null}])"));
    // In turn: empty text, a cut-off array, an object instead of an array, an entry with two
    // elements, and an id that is a string. One bad entry makes the whole result null.
    for (const char* broken : {"", "[", "{}", "[[1,2]]", R"([["a",1,2]])"}) {
        SCOPED_TRACE(broken);
        EXPECT_TRUE(KeyValuesJson::ToApi(broken).is_null());
    }
}

}  // namespace
}  // namespace Orvane::Server
