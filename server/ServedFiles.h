// The two control files the server publishes, as the exact bytes it serves, and the keys file
// parsed, which is what uploads are decoded with. Each comes from a binary file (served as it is
// on disk, once it parses) or from its JSON form (compiled to the binary layout at load).
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "orvane/formats/KeysIndices_File.h"
#include "orvane/platform/common/Result.h"

namespace Orvane::Server {

struct ServedFiles {
    std::vector<std::uint8_t> controlParameters;
    std::vector<std::uint8_t> keysIndices;
    Services::KeysIndices_File keys;

    // Reads, checks and (for JSON) compiles both files given on the command line; the error
    // names the flag, the file and its fault ("--control keys.dat is not a usable
    // control-parameters file: holds a keys-indices file (...)").
    static Platform::Result<ServedFiles> Load(const std::filesystem::path& controlFile,
                                              const std::filesystem::path& keysFile);

    // The same from bytes already in memory.
    static Platform::Result<ServedFiles> FromBytes(std::vector<std::uint8_t> controlBytes,
                                                   std::vector<std::uint8_t> keysBytes);
};

}  // namespace Orvane::Server
