/*
 * Turns a Value into text in two ways: its type's name, looked up by the variant's index, and its
 * contents, through a visitor with one overload for each alternative.
 */
#include "orvane/platform/common/Value.h"

#include <iterator>

#include <fmt/format.h>
#include <utf8.h>

namespace Orvane::Platform {

const char* ValueTypeName(const Value& v) {
    // Must keep the order of Value's alternatives: index 4 gives "int32". An alternative added
    // without a name here would shift the names or read past the end.
    static constexpr const char* names[] = {"none",  "bool",  "char",   "int16", "int32",
                                            "int64", "float", "double", "string"};
    return names[v.index()];
}

std::string ValueToText(const Value& v) {
    struct Visitor {
        // Absent gives the same text as an empty string; ValueTypeName tells them apart.
        std::string operator()(const Absent&) const { return {}; }
        std::string operator()(bool b) const { return b ? "True" : "False"; }
        std::string operator()(char16_t c) const {
            const char16_t one[] = {c};
            std::string out;
            try {
                // The checked conversion throws on any surrogate, since a single unit cannot hold
                // a pair.
                utf8::utf16to8(std::begin(one), std::end(one), std::back_inserter(out));
            } catch (const utf8::exception&) {
                return "?";  // a lone surrogate has no UTF-8 form
            }
            return out;
        }
        std::string operator()(std::int16_t x) const { return std::to_string(x); }
        std::string operator()(std::int32_t x) const { return std::to_string(x); }
        std::string operator()(std::int64_t x) const { return std::to_string(x); }
        // The shortest digits that read back to the same float, so 0.1f gives "0.1".
        std::string operator()(float x) const { return fmt::format("{}", x); }
        std::string operator()(double x) const { return fmt::format("{}", x); }
        std::string operator()(const std::string& s) const { return s; }
    };
    return std::visit(Visitor{}, v);
}

}  // namespace Orvane::Platform
