#include "server/ServedFiles.h"

#include <fstream>
#include <iterator>

#include <nlohmann/json.hpp>

#include "orvane/formats/ControlFilesEncoder.h"
#include "orvane/formats/ControlParameters_File.h"
#include "orvane/formats/FormatsJson.h"

namespace Orvane::Server {
namespace {

using Platform::MakeError;
using Platform::Result;

Result<std::vector<std::uint8_t>> ReadWhole(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return MakeError("cannot read " + file.string());
    std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) return MakeError("cannot read " + file.string());
    return bytes;
}

// A JSON form starts with '{' after blanks. The binary parse, checksum included, is tried
// first; a file is read as JSON only when that fails.
bool LooksLikeJson(const std::vector<std::uint8_t>& bytes) {
    for (std::uint8_t b : bytes) {
        if (b == ' ' || b == '\t' || b == '\r' || b == '\n') continue;
        return b == '{';
    }
    return false;
}

Result<nlohmann::json> ParseJson(const std::vector<std::uint8_t>& bytes) {
    auto json = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (json.is_discarded()) return MakeError("not valid JSON");
    return json;
}

Result<std::vector<std::uint8_t>> ControlBytes(std::vector<std::uint8_t> bytes) {
    Formats::ControlParameters_File control;
    auto binary = control.Parse(bytes);
    if (binary) return bytes;
    if (!LooksLikeJson(bytes)) return binary.error();
    ORVANE_ASSIGN_OR_RETURN(auto json, ParseJson(bytes));
    ORVANE_ASSIGN_OR_RETURN(auto fromJson, Formats::ControlFromJson(json));
    return Formats::EncodeControlParameters(fromJson);
}

Result<std::vector<std::uint8_t>> KeysBytes(std::vector<std::uint8_t> bytes) {
    auto binary = Formats::KeysIndices_File::Parse(bytes);
    if (binary) return bytes;
    if (!LooksLikeJson(bytes)) return binary.error();
    ORVANE_ASSIGN_OR_RETURN(auto json, ParseJson(bytes));
    ORVANE_ASSIGN_OR_RETURN(auto fromJson, Formats::KeysFromJson(json));
    return Formats::EncodeKeysIndices(fromJson);
}

}  // namespace

Result<ServedFiles> ServedFiles::FromBytes(std::vector<std::uint8_t> controlBytes,
                                           std::vector<std::uint8_t> keysBytes) {
    auto control = ControlBytes(std::move(controlBytes));
    if (!control) return MakeError("the control-parameters file is not usable: " + control.error().Describe());
    auto keysFile = KeysBytes(std::move(keysBytes));
    if (!keysFile) return MakeError("the keys-indices file is not usable: " + keysFile.error().Describe());
    // Parsed again from the bytes served, so uploads are decoded with exactly what devices get.
    auto keys = Formats::KeysIndices_File::Parse(*keysFile);
    if (!keys) return MakeError("the keys-indices file is not usable: " + keys.error().Describe());
    return ServedFiles{std::move(*control), std::move(*keysFile), std::move(*keys)};
}

Result<ServedFiles> ServedFiles::Load(const std::filesystem::path& controlFile, const std::filesystem::path& keysFile) {
    ORVANE_ASSIGN_OR_RETURN(auto control, ReadWhole(controlFile));
    ORVANE_ASSIGN_OR_RETURN(auto keys, ReadWhole(keysFile));
    return FromBytes(std::move(control), std::move(keys));
}

}  // namespace Orvane::Server
