// The control-parameters file and the keys-indices file say nothing of their kind, and a file of
// one kind often parses as the other: a keys file read as a control file lists no events, so a
// swap silently switches every device's recording off. Each can still be told from the other by
// what it holds: a file of its own kind fills its layout up to the checksum, the other kind
// does not. These parsers, for the server's start and the tools, refuse the other kind with
// what the file looks like, and refuse a control file naming an event the game never records.
// The device's own readers stay as lenient as the format (bytes after the entries are ignored).
#pragma once

#include <cstdint>
#include <span>

#include <nlohmann/json_fwd.hpp>

#include "orvane/formats/ControlParameters_File.h"
#include "orvane/formats/KeysIndices_File.h"
#include "orvane/platform/common/Result.h"

namespace Orvane::Services {

// The bytes as a control-parameters file; an error when they hold a keys-indices file, do not
// parse, or allow an event outside the catalogue of snapshot events.
Platform::Result<ControlParameters_File> ParseControlFileOfItsKind(std::span<const std::uint8_t> bytes);

// The bytes as a keys-indices file; an error when they hold a control-parameters file or do not parse.
Platform::Result<KeysIndices_File> ParseKeysFileOfItsKind(std::span<const std::uint8_t> bytes);

// The JSON forms: an error when the document is the other kind's form; otherwise the form's own
// reader says what is wrong with it.
Platform::Status CheckControlJsonKind(const nlohmann::json& document);
Platform::Status CheckKeysJsonKind(const nlohmann::json& document);

// Every allowed event of the control file is a snapshot event of the catalogue.
Platform::Status CheckControlEventsKnown(const ControlParameters_File& control);

}  // namespace Orvane::Services
