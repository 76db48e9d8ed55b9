// A snapshot's key values as the snapshot database stores them, compact JSON written by hand on
// the ingest path: [[id, type code, value], ...] in record order. The snapshots endpoint turns
// them into [{"id": N, "type": "Integer", "value": V}, ...].
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "orvane/formats/UploadFileDecoder.h"

namespace Orvane::Server {

class KeyValuesJson {
public:
    // Values: true/false, a number (a character as its code, floats in their shortest exact
    // form), a string, null for a key without a value; a non-finite float is the text "NaN",
    // "Infinity" or "-Infinity". Text that is not valid UTF-8 has its bad bytes as U+FFFD.
    static std::string ToStored(const std::vector<Formats::DecodedKeyValue>& keys);
    // The same, put together in `scratch`, which grows as needed: a caller writing many records
    // keeps one for all of them.
    static std::string ToStored(const std::vector<Formats::DecodedKeyValue>& keys, std::string& scratch);

    // The keys as the snapshots endpoint shows them, [{"id":N,"type":"Name","value":V},...], each
    // value written as ToStored writes it (so the same text as ToStored and then reading the
    // stored form back for the endpoint), appended to `out`.
    static void AppendApi(std::string& out, const std::vector<Formats::DecodedKeyValue>& keys);
    // The same written at `at`, which has room for ApiRoom(keys) characters; where it ended.
    static std::size_t ApiRoom(const std::vector<Formats::DecodedKeyValue>& keys);
    static char* WriteApi(char* at, const std::vector<Formats::DecodedKeyValue>& keys);

    // The stored form back as key values, typed by their stored type codes; a form that does not
    // parse gives none, a value that does not fit its type is absent.
    static std::vector<Formats::DecodedKeyValue> FromStored(std::string_view stored);

    // The stored form as the endpoint shows it; null when it does not parse.
    static nlohmann::json ToApi(std::string_view stored);
};

}  // namespace Orvane::Server
