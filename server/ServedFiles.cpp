#include "server/ServedFiles.h"

#include <fstream>
#include <iterator>
#include <string>

#include <nlohmann/json.hpp>

#include "orvane/formats/ControlFilesEncoder.h"
#include "orvane/formats/ControlParameters_File.h"
#include "orvane/formats/FormatsJson.h"
#include "orvane/formats/ServerFileKind.h"

namespace Orvane::Server {
namespace {

using Platform::MakeError;
using Platform::Result;

Result<std::vector<std::uint8_t>> ReadWhole(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return MakeError("cannot read " + file.string());
    // Despite the braces this is the iterator-pair constructor, as stream iterators do not convert
    // to bytes. A char of -1 is stored as 255.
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
    // Reached for empty or all-blank input, which then gets the binary parser's error.
    return false;
}

Result<nlohmann::json> ParseJson(const std::vector<std::uint8_t>& bytes) {
    // The last argument turns exceptions off, so bad syntax comes back as a discarded value.
    auto json = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (json.is_discarded()) return MakeError("not valid JSON");
    return json;
}

// Each file is checked for its kind as well: a control file and a keys file swapped would
// otherwise both load, and the devices would record nothing.
Result<std::vector<std::uint8_t>> ControlBytes(std::vector<std::uint8_t> bytes) {
    auto binary = Services::ParseControlFileOfItsKind(bytes);
    if (binary) return bytes;
    if (!LooksLikeJson(bytes)) return binary.error();
    ORVANE_ASSIGN_OR_RETURN(auto json, ParseJson(bytes));
    ORVANE_RETURN_IF_ERROR(Services::CheckControlJsonKind(json));
    ORVANE_ASSIGN_OR_RETURN(auto fromJson, Services::ControlFromJson(json));
    ORVANE_RETURN_IF_ERROR(Services::CheckControlEventsKnown(fromJson));
    return Services::EncodeControlParameters(fromJson);
}

Result<std::vector<std::uint8_t>> KeysBytes(std::vector<std::uint8_t> bytes) {
    auto binary = Services::ParseKeysFileOfItsKind(bytes);
    if (binary) return bytes;
    if (!LooksLikeJson(bytes)) return binary.error();
    ORVANE_ASSIGN_OR_RETURN(auto json, ParseJson(bytes));
    ORVANE_RETURN_IF_ERROR(Services::CheckKeysJsonKind(json));
    ORVANE_ASSIGN_OR_RETURN(auto fromJson, Services::KeysFromJson(json));
    return Services::EncodeKeysIndices(fromJson);
}

// Both files checked and compiled; each error starts with the file's label.
Result<ServedFiles> Checked(std::vector<std::uint8_t> controlBytes, const std::string& controlLabel,
                            std::vector<std::uint8_t> keysBytes, const std::string& keysLabel) {
    auto control = ControlBytes(std::move(controlBytes));
    if (!control)
        return MakeError(controlLabel + " is not a usable control-parameters file: " + control.error().Describe());
    auto keysFile = KeysBytes(std::move(keysBytes));
    if (!keysFile) return MakeError(keysLabel + " is not a usable keys-indices file: " + keysFile.error().Describe());
    // Parsed again from the bytes served, so uploads are decoded with exactly what devices get.
    auto keys = Services::KeysIndices_File::Parse(*keysFile);
    if (!keys) return MakeError(keysLabel + " is not a usable keys-indices file: " + keys.error().Describe());
    return ServedFiles{std::move(*control), std::move(*keysFile), std::move(*keys)};
}

}  // namespace

Result<ServedFiles> ServedFiles::FromBytes(std::vector<std::uint8_t> controlBytes,
                                           std::vector<std::uint8_t> keysBytes) {
    return Checked(std::move(controlBytes), "the control file", std::move(keysBytes), "the keys file");
}

Result<ServedFiles> ServedFiles::Load(const std::filesystem::path& controlFile, const std::filesystem::path& keysFile) {
    auto control = ReadWhole(controlFile);
    if (!control) return MakeError("--control: " + control.error().message);
    auto keys = ReadWhole(keysFile);
    if (!keys) return MakeError("--keys: " + keys.error().message);
    return Checked(std::move(*control), "--control " + controlFile.string(), std::move(*keys),
                   "--keys " + keysFile.string());
}

}  // namespace Orvane::Server
