#include "orvane/formats/ServerFileKind.h"

#include <string>

#include <nlohmann/json.hpp>

#include "orvane/formats/AnalyticsEvents.h"
#include "orvane/formats/ControlFilesEncoder.h"

namespace Orvane::Services {
namespace {

using Platform::MakeError;
using Platform::Result;
using Platform::Status;

// A parse that reads its entries up to the checksum, with no bytes left over: the file is of that
// kind. Encoding what was parsed gives the layout's exact length (texts keep their code-unit counts).
// A file of one kind read as the other fills the layout only by a rare accident; where either
// layout leaves bytes over, the other kind is recognised by having entries.
Result<ControlParameters_File> WholeControlFile(std::span<const std::uint8_t> bytes) {
    ControlParameters_File control;
    ORVANE_RETURN_IF_ERROR(control.Parse(bytes));
    if (EncodeControlParameters(control).size() != bytes.size()) return MakeError("bytes follow the allowed events");
    return control;
}

Result<KeysIndices_File> WholeKeysFile(std::span<const std::uint8_t> bytes) {
    ORVANE_ASSIGN_OR_RETURN(auto keys, KeysIndices_File::Parse(bytes));
    if (EncodeKeysIndices(keys).size() != bytes.size()) return MakeError("bytes follow the keys");
    return keys;
}

// A name from the file for a one-line message: control characters shown as '?', at most 40 bytes.
std::string Printable(std::string text) {
    if (text.size() > 40) text = text.substr(0, 40) + "...";
    for (char& c : text) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    }
    return text;
}

std::string LooksLikeKeys(const KeysIndices_File& keys) {
    const auto& list = keys.ParsedKeys();
    std::string what = "a keys-indices file (" + std::to_string(list.size()) + (list.size() == 1 ? " key" : " keys");
    if (!list.empty()) what += ", the first named \"" + Printable(list.front()->Name) + "\"";
    return what + ")";
}

std::string LooksLikeControl(const ControlParameters_File& control) {
    std::string what = "a control-parameters file (id " + std::to_string(control.ID) + ", events";
    if (control.AllowedEvents_And_AttachedKeys.empty()) what += " none";
    std::string separator = " ";
    int listed = 0;
    for (const auto& [eventId, keys] : control.AllowedEvents_And_AttachedKeys) {
        if (++listed > 5) {
            what += ", ...";
            break;
        }
        what += separator + std::to_string(eventId);
        separator = ", ";
    }
    return what + ")";
}

}  // namespace

Status CheckControlEventsKnown(const ControlParameters_File& control) {
    for (const auto& [eventId, keys] : control.AllowedEvents_And_AttachedKeys) {
        if (!EventOfServerId(eventId))
            return MakeError("allows event " + std::to_string(eventId) +
                             ", which is not a snapshot event of the game (50 to 73, or 80)");
    }
    return Platform::Ok();
}

Result<ControlParameters_File> ParseControlFileOfItsKind(std::span<const std::uint8_t> bytes) {
    auto control = WholeControlFile(bytes);
    if (!control) {
        // A control file with bytes after its events reads as a keys file with no keys at most.
        if (auto keys = KeysIndices_File::Parse(bytes); keys && !keys->ParsedKeys().empty())
            return MakeError("holds " + LooksLikeKeys(*keys) + ", not a control-parameters file");
        ControlParameters_File lenient;
        ORVANE_RETURN_IF_ERROR(lenient.Parse(bytes));
        control = std::move(lenient);
    }
    ORVANE_RETURN_IF_ERROR(CheckControlEventsKnown(*control));
    return control;
}

Result<KeysIndices_File> ParseKeysFileOfItsKind(std::span<const std::uint8_t> bytes) {
    if (auto keys = WholeKeysFile(bytes)) return keys;
    // A keys file with bytes after its keys reads as a control file with no events at most.
    ControlParameters_File control;
    if (control.Parse(bytes) && !control.AllowedEvents_And_AttachedKeys.empty())
        return MakeError("holds " + LooksLikeControl(control) + ", not a keys-indices file");
    return KeysIndices_File::Parse(bytes);
}

Status CheckControlJsonKind(const nlohmann::json& document) {
    if (document.is_object() && document.contains("timestamp_ticks") && document.contains("keys"))
        return MakeError("holds the JSON form of a keys-indices file, not of a control-parameters file");
    return Platform::Ok();
}

Status CheckKeysJsonKind(const nlohmann::json& document) {
    if (document.is_object() && document.contains("events") && document.contains("id"))
        return MakeError("holds the JSON form of a control-parameters file, not of a keys-indices file");
    return Platform::Ok();
}

}  // namespace Orvane::Services
