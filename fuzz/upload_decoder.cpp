// Fuzzes the upload-file decoder on the input taken both as a plain stream and as an encrypted
// file, with a keys-indices file that declares every value encoding.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "orvane/formats/UploadFileDecoder.h"

namespace {

using namespace Orvane;

const Formats::KeysIndices_File& Keys() {
    static const Formats::KeysIndices_File keys = [] {
        std::vector<Formats::KeyInfoPtr> list;
        for (std::int32_t type = 0; type <= 10; ++type)
            list.push_back(std::make_shared<const Formats::KeyInfo>(
                Formats::KeyInfo{.ID = type + 1, .EventID = 58, .ValueTypeID = type}));
        list.push_back(
            std::make_shared<const Formats::KeyInfo>(Formats::KeyInfo{.ID = 1, .EventID = 0, .ValueTypeID = 9}));
        return Formats::KeysIndices_File(0, std::move(list));
    }();
    return keys;
}

// Fixed fuzzing cipher (not the build's): the seeds are encrypted with it.
const Platform::DesBlock kKey{0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef};
const Platform::DesBlock kIv{0x12, 0x34, 0x56, 0x78, 0x90, 0xab, 0xcd, 0xef};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    (void)Formats::DecodeUploadPlain(bytes, Keys());
    (void)Formats::DecodeUploadFile(bytes, Keys(), kKey, kIv);
    return 0;
}
