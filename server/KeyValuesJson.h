// The JSON form of a snapshot's key values, as the snapshot database stores them and the
// snapshots endpoint returns them: [{"id": N, "type": "Integer", "value": V}, ...] in record order.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "analytics_pipeline/UploadFileDecoder.h"

namespace Orvane::Server {

class KeyValuesJson {
public:
    // V is true/false, a number (a character as its code), a string, or null for a key without
    // a value; a non-finite float is the text "NaN", "Infinity" or "-Infinity".
    static nlohmann::json ToJson(const std::vector<Services::DecodedKeyValue>& keys);

    // Compact text; invalid UTF-8 in a string value becomes U+FFFD rather than an error.
    static std::string ToText(const std::vector<Services::DecodedKeyValue>& keys);
};

}  // namespace Orvane::Server
