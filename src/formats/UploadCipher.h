// The DES key and iv of the analytics upload file, agreed between the game's build and the
// analytics server. The build's configuration starts from them, and so do the server's and
// orvane-files' --key and --iv when those are not given.
#pragma once

#include "orvane/platform/crypto/DesBlock.h"

namespace Orvane::Formats {

struct UploadCipher {
    Platform::DesBlock key{0x4f, 0x72, 0x76, 0x61, 0x6e, 0x65, 0x21, 0x4b};
    Platform::DesBlock iv{0x50, 0x6c, 0x75, 0x6d, 0x64, 0x72, 0x6f, 0x70};
};

}  // namespace Orvane::Formats
