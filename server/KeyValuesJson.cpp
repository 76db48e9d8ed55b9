#include "server/KeyValuesJson.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <type_traits>

#include "formats/KeyValueTypes.h"

namespace Orvane::Server {
namespace {

// Room for a key's "[id,type," and any value but a text; the longest value is a double.
constexpr std::size_t kKeyBufferSize = 96;

template <typename T>
char* WriteNumber(char* at, char* end, T value) {
    return std::to_chars(at, end, value).ptr;
}

char* WriteLiteral(char* at, std::string_view text) {
    std::memcpy(at, text.data(), text.size());
    return at + text.size();
}

template <typename T>
char* WriteFloating(char* at, char* end, T value) {
    if (std::isnan(value)) return WriteLiteral(at, "\"NaN\"");
    if (std::isinf(value)) return WriteLiteral(at, value > 0 ? "\"Infinity\"" : "\"-Infinity\"");
    return WriteNumber(at, end, value);
}

// Length of the valid UTF-8 sequence at text[i], or 0 when it is not one.
std::size_t Utf8SequenceLength(std::string_view text, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    std::size_t length = lead < 0xC2 ? 0 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : lead < 0xF5 ? 4 : 0;
    if (length == 0 || i + length > text.size()) return 0;
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
    }
    const unsigned char second = byte(i + 1);
    if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second > 0x9F) || (lead == 0xF0 && second < 0x90) ||
        (lead == 0xF4 && second > 0x8F)) {
        return 0;  // overlong, surrogate or beyond U+10FFFF
    }
    return length;
}

void AppendString(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    out.push_back('"');
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            std::size_t length = Utf8SequenceLength(text, i);
            if (length == 0) {
                out += "\xEF\xBF\xBD";
                ++i;
            } else {
                out.append(text.substr(i, length));
                i += length;
            }
            continue;
        }
        if (c == '"' || c == '\\') {
            out.push_back('\\');
            out.push_back(static_cast<char>(c));
        } else if (c < 0x20 || c == 0x7f) {
            out += "\\u00";
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 0xF]);
        } else {
            out.push_back(static_cast<char>(c));
        }
        ++i;
    }
    out.push_back('"');
}

// Any value but a text, which AppendString writes.
char* WriteScalar(char* at, char* end, const Platform::Value& value) {
    return std::visit(
        [&](const auto& held) -> char* {
            using T = std::decay_t<decltype(held)>;
            if constexpr (std::is_same_v<T, Platform::Absent>) {
                return WriteLiteral(at, "null");
            } else if constexpr (std::is_same_v<T, bool>) {
                return WriteLiteral(at, held ? "true" : "false");
            } else if constexpr (std::is_same_v<T, char16_t>) {
                return WriteNumber(at, end, static_cast<std::int32_t>(held));
            } else if constexpr (std::is_floating_point_v<T>) {
                return WriteFloating(at, end, held);
            } else if constexpr (std::is_same_v<T, std::string>) {
                return at;
            } else {
                return WriteNumber(at, end, held);
            }
        },
        value);
}

}  // namespace

std::string KeyValuesJson::ToStored(const std::vector<Services::DecodedKeyValue>& keys) {
    std::string out;
    out.reserve(2 + keys.size() * 16);
    out.push_back('[');
    // Each key is put together in a local buffer and appended at once: this runs for every
    // stored value, and many small appends cost more than the formatting.
    char buffer[kKeyBufferSize];
    char* const end = buffer + sizeof buffer;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        char* at = buffer;
        if (i > 0) *at++ = ',';
        *at++ = '[';
        at = WriteNumber(at, end, keys[i].id);
        *at++ = ',';
        at = WriteNumber(at, end, static_cast<std::int32_t>(keys[i].type));
        *at++ = ',';
        const auto* text = std::get_if<std::string>(&keys[i].value);
        if (!text) {
            at = WriteScalar(at, end, keys[i].value);
            *at++ = ']';
        }
        out.append(buffer, at);
        if (text) {
            AppendString(out, *text);
            out.push_back(']');
        }
    }
    out.push_back(']');
    return out;
}

nlohmann::json KeyValuesJson::ToApi(std::string_view stored) {
    auto parsed = nlohmann::json::parse(stored, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_array()) return nullptr;
    nlohmann::json out = nlohmann::json::array();
    for (const auto& key : parsed) {
        if (!key.is_array() || key.size() != 3 || !key[0].is_number_integer() || !key[1].is_number_integer()) {
            return nullptr;
        }
        const auto type = Services::KeyValueTypeFromId(key[1].get<std::int32_t>());
        out.push_back({{"id", key[0]}, {"type", Services::KeyValueTypeName(type)}, {"value", key[2]}});
    }
    return out;
}

}  // namespace Orvane::Server
