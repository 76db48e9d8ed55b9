/*
 * Gives each encoding its enumerator's spelling as a string literal, which callers may keep and
 * must not free.
 */
#include "orvane/formats/KeyValueTypes.h"

namespace Orvane::Formats {

const char* KeyValueTypeName(KeyValueTypes type) {
    switch (type) {
        case KeyValueTypes::none:
            return "none";
        case KeyValueTypes::Bool:
            return "Bool";
        case KeyValueTypes::_Half_Byte_Integer:
            return "_Half_Byte_Integer";
        case KeyValueTypes::_One_Byte_Integer:
            return "_One_Byte_Integer";
        case KeyValueTypes::_Half_Integer:
            return "_Half_Integer";
        case KeyValueTypes::Integer:
            return "Integer";
        case KeyValueTypes::Float:
            return "Float";
        case KeyValueTypes::Double:
            return "Double";
        case KeyValueTypes::Char:
            return "Char";
        case KeyValueTypes::String:
            return "String";
    }
    // Reached only by a number outside the enumerators, such as 12 cast to the type, which its
    // fixed underlying type can hold; it reads as "none".
    return "none";
}

}  // namespace Orvane::Formats
