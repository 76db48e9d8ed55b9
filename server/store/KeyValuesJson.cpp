/*
 * Writes decoded key values as JSON in two forms and reads the stored one back. The stored form is
 * an array of [id,type,value] triples; the API form has objects with a type name instead of the
 * code. Both writers share the same value functions, which put characters through a bare pointer
 * and check no bounds, so the room computed beforehand by StoredRoom or ApiRoom must cover the
 * longest output. FromStored and ToApi start from stored text instead and parse it without
 * exceptions.
 */
#include "server/store/KeyValuesJson.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <type_traits>

#include "orvane/formats/KeyValueTypes.h"
#include "server/store/Utf8Sequence.h"

namespace Orvane::Server {
namespace {

// Room for a key's ",[id,type," and "]" with any value but a text; the longest value is a double.
constexpr std::size_t kScalarKeyRoom = 96;
// A text byte takes at most six characters ("\u00XX"); a bad byte's U+FFFD takes three.
constexpr std::size_t kTextByteRoom = 6;

// Room for any number: the shortest form of a double takes at most 24 characters.
constexpr std::size_t kNumberRoom = 32;

// The limit given to to_chars is not the end of the buffer; it holds because the room set aside
// for each key is larger than all its numbers and punctuation together.
template <typename T>
char* WriteNumber(char* at, T value) {
    return std::to_chars(at, at + kNumberRoom, value).ptr;
}

// Out of line, so that the common case below stays small enough to inline.
[[gnu::noinline]] char* WriteLargeInteger(char* at, std::int32_t value) { return WriteNumber(at, value); }

// Key ids and type codes are mostly one or two digits.
char* WriteSmallInteger(char* at, std::int32_t value) {
    // Negative numbers and those from 100 up fall through to the general writer; 42 becomes '4'
    // and '2' here.
    if (value >= 0 && value < 10) {
        *at = static_cast<char>('0' + value);
        return at + 1;
    }
    if (value >= 10 && value < 100) {
        at[0] = static_cast<char>('0' + value / 10);
        at[1] = static_cast<char>('0' + value % 10);
        return at + 2;
    }
    return WriteLargeInteger(at, value);
}

char* WriteLiteral(char* at, std::string_view text) {
    std::memcpy(at, text.data(), text.size());
    return at + text.size();
}

// JSON has no literal for NaN or the infinities, so they are written as strings.
template <typename T>
char* WriteFloating(char* at, T value) {
    if (std::isnan(value)) return WriteLiteral(at, "\"NaN\"");
    if (std::isinf(value)) return WriteLiteral(at, value > 0 ? "\"Infinity\"" : "\"-Infinity\"");
    return WriteNumber(at, value);
}

char* WriteString(char* at, std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    *at++ = '"';
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            std::size_t length = Utf8SequenceLength(text, i);
            if (length == 0) {
                // Only the one bad byte is replaced, and reading goes on at the next, so a valid
                // character after it is kept.
                at = WriteLiteral(at, "\xEF\xBF\xBD");
                ++i;
            } else {
                at = WriteLiteral(at, text.substr(i, length));
                i += length;
            }
            continue;
        }
        if (c == '"' || c == '\\') {
            *at++ = '\\';
            *at++ = static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7f) {
            at = WriteLiteral(at, "\\u00");
            *at++ = kHex[c >> 4];
            *at++ = kHex[c & 0xF];
        } else {
            *at++ = static_cast<char>(c);
        }
        ++i;
    }
    *at++ = '"';
    return at;
}

// Picks the writer by the type the variant holds. The type code stored beside the value is not
// looked at here.
char* WriteValue(char* at, const Platform::Value& value) {
    return std::visit(
        [&](const auto& held) -> char* {
            using T = std::decay_t<decltype(held)>;
            if constexpr (std::is_same_v<T, Platform::Absent>) {
                return WriteLiteral(at, "null");
            } else if constexpr (std::is_same_v<T, bool>) {
                return WriteLiteral(at, held ? "true" : "false");
            } else if constexpr (std::is_same_v<T, char16_t>) {
                // A character is stored as the number of its code unit, 65 for 'A', and FromStored
                // turns it back.
                return WriteNumber(at, static_cast<std::int32_t>(held));
            } else if constexpr (std::is_floating_point_v<T>) {
                return WriteFloating(at, held);
            } else if constexpr (std::is_same_v<T, std::string>) {
                return WriteString(at, held);
            } else {
                return WriteNumber(at, held);
            }
        },
        value);
}

// At least the length of the stored form of `keys`.
std::size_t StoredRoom(const std::vector<Formats::DecodedKeyValue>& keys) {
    // The 2 is for the outer brackets. One key with a ten-byte text needs 2 + 96 + 6 * 10 = 158,
    // its quotes being covered by the 96. Any new kind of value that can be longer has to be added
    // here, or the writers run past the end.
    std::size_t room = 2;
    for (const auto& key : keys) {
        const auto* text = std::get_if<std::string>(&key.value);
        room += kScalarKeyRoom + (text ? kTextByteRoom * text->size() : 0);
    }
    return room;
}

}  // namespace

std::string KeyValuesJson::ToStored(const std::vector<Formats::DecodedKeyValue>& keys) {
    std::string scratch;
    return ToStored(keys, scratch);
}

// Written through a pointer into room made once: this runs for every stored value, and
// appending to a string piece by piece costs more than the formatting.
std::string KeyValuesJson::ToStored(const std::vector<Formats::DecodedKeyValue>& keys, std::string& scratch) {
    const std::size_t room = StoredRoom(keys);
    // scratch only grows, so a caller that passes the same string again soon stops allocating for
    // it. What it holds afterwards is leftover bytes, and two threads must not share one.
    if (scratch.size() < room) scratch.resize(room);
    char* const start = scratch.data();
    char* at = start;
    *at++ = '[';
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (i > 0) *at++ = ',';
        *at++ = '[';
        at = WriteSmallInteger(at, keys[i].id);
        *at++ = ',';
        at = WriteSmallInteger(at, static_cast<std::int32_t>(keys[i].type));
        *at++ = ',';
        at = WriteValue(at, keys[i].value);
        *at++ = ']';
    }
    *at++ = ']';
    // Copies just the written part, since the room is an upper bound.
    return std::string(start, at);
}

// The room is for WriteApi, which needs at least this many characters from the pointer it is
// given.
std::size_t KeyValuesJson::ApiRoom(const std::vector<Formats::DecodedKeyValue>& keys) {
    // Beyond the stored form's room: the member names and the longest type name.
    constexpr std::size_t kApiKeyRoom = 48;
    return StoredRoom(keys) + kApiKeyRoom * keys.size();
}

// Returns the position after the last character and writes no terminating zero. No keys give "[]".
char* KeyValuesJson::WriteApi(char* at, const std::vector<Formats::DecodedKeyValue>& keys) {
    *at++ = '[';
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (i > 0) *at++ = ',';
        at = WriteLiteral(at, "{\"id\":");
        at = WriteSmallInteger(at, keys[i].id);
        at = WriteLiteral(at, ",\"type\":\"");
        const char* name =
            Formats::KeyValueTypeName(Formats::KeyValueTypeFromId(static_cast<std::int32_t>(keys[i].type)));
        at = WriteLiteral(at, name);
        at = WriteLiteral(at, "\",\"value\":");
        at = WriteValue(at, keys[i].value);
        *at++ = '}';
    }
    *at++ = ']';
    return at;
}

void KeyValuesJson::AppendApi(std::string& out, const std::vector<Formats::DecodedKeyValue>& keys) {
    // Kept as an offset, because the resize may move the string's characters.
    const std::size_t start = out.size();
    out.resize(start + ApiRoom(keys));
    // Cuts the string back from the upper bound to what was written; text already in out stays as
    // it was.
    out.resize(static_cast<std::size_t>(WriteApi(out.data() + start, keys) - out.data()));
}

// Lenient: text that is not a JSON array gives no keys, and an entry that is not a triple with
// whole-number id and type is skipped while the others are kept.
std::vector<Formats::DecodedKeyValue> KeyValuesJson::FromStored(std::string_view stored) {
    using T = Formats::KeyValueTypes;
    std::vector<Formats::DecodedKeyValue> keys;
    // The false turns exceptions off; a parse error shows as a discarded value instead.
    auto parsed = nlohmann::json::parse(stored, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_array()) return keys;
    for (const auto& key : parsed) {
        if (!key.is_array() || key.size() != 3 || !key[0].is_number_integer() || !key[1].is_number_integer()) continue;
        Formats::DecodedKeyValue value;
        value.id = key[0].get<std::int32_t>();
        value.type = Formats::KeyValueTypeFromId(key[1].get<std::int32_t>());
        const nlohmann::json& v = key[2];
        if (value.type == T::Bool && v.is_boolean()) {
            value.value = v.get<bool>();
        } else if (value.type == T::String && v.is_string()) {
            value.value = v.get<std::string>();
        } else if (value.type == T::Char && v.is_number_integer()) {
            value.value = static_cast<char16_t>(v.get<std::int64_t>());
        } else if ((value.type == T::Float || value.type == T::Double) && v.is_number()) {
            value.value = v.get<double>();
        } else if (value.type != T::none && value.type != T::String && value.type != T::Bool && v.is_number_integer()) {
            value.value = static_cast<std::int32_t>(v.get<std::int64_t>());
        }
        // A key whose value does not fit its type, such as a stored null, is still added, with its
        // id and type and the value it was created with.
        keys.push_back(std::move(value));
    }
    return keys;
}

// Stricter than FromStored: one malformed entry makes the whole result null, so a caller can tell
// bad text from an empty list, which gives an empty array.
nlohmann::json KeyValuesJson::ToApi(std::string_view stored) {
    auto parsed = nlohmann::json::parse(stored, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_array()) return nullptr;
    nlohmann::json out = nlohmann::json::array();
    for (const auto& key : parsed) {
        if (!key.is_array() || key.size() != 3 || !key[0].is_number_integer() || !key[1].is_number_integer()) {
            return nullptr;
        }
        const auto type = Formats::KeyValueTypeFromId(key[1].get<std::int32_t>());
        // The stored value is passed on as it is, without a check against its type; only the code
        // is replaced by its name.
        out.push_back({{"id", key[0]}, {"type", Formats::KeyValueTypeName(type)}, {"value", key[2]}});
    }
    return out;
}

}  // namespace Orvane::Server
