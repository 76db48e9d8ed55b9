// JSON forms of the control-parameters file, the keys-indices file and a decoded upload file,
// for people and for the tools. Field names are fixed; the *FromJson side names the faulty
// field in its error.
#pragma once

#include <nlohmann/json.hpp>

#include "orvane/formats/ControlParameters_File.h"
#include "orvane/formats/KeysIndices_File.h"
#include "orvane/formats/UploadFileDecoder.h"
#include "orvane/platform/common/Result.h"

namespace Orvane::Formats {

nlohmann::json ControlToJson(const ControlParameters_File& control);
Platform::Result<ControlParameters_File> ControlFromJson(const nlohmann::json& json);

nlohmann::json KeysToJson(const KeysIndices_File& keys);
Platform::Result<KeysIndices_File> KeysFromJson(const nlohmann::json& json);

// Values: true/false, a number (characters as their code), a string, null for `none`; a
// non-finite float is the text "NaN", "Infinity" or "-Infinity".
nlohmann::json UploadToJson(const DecodedUpload& upload);
// Values come back loosely typed (bool, int32 or int64, double, text, Absent); the writer
// converts them to each key's encoding.
Platform::Result<DecodedUpload> UploadFromJson(const nlohmann::json& json);

}  // namespace Orvane::Formats
