// Small helpers shared by the format tests: hex byte vectors and a test cipher key.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "orvane/core/BuildConfig.h"
#include "support/FileBytes.h"

namespace Orvane::Testing {

// "07 00 FE" or "0700fe" -> bytes.
inline Bytes Hex(const std::string& text) {
    std::string digits;
    for (char c : text)
        if (c != ' ') digits.push_back(c);
    Bytes out;
    for (std::size_t i = 0; i + 1 < digits.size(); i += 2)
        out.push_back(static_cast<std::uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
    return out;
}

// A test key and iv (the FIPS 81 example), so golden ciphertexts do not depend on the build's.
inline const Platform::DesBlock kTestKey{0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef};
inline const Platform::DesBlock kTestIv{0x12, 0x34, 0x56, 0x78, 0x90, 0xab, 0xcd, 0xef};

// 36 UTF-16 code units, as a header needs.
inline const std::string kFormatPlayerId = "0123456789abcdef0123456789abcdef0123";

}  // namespace Orvane::Testing
