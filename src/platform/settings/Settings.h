// The engine's persistent key-value settings: integer and string values by key. A key holds
// one value of one kind; reading it as the other kind gives the default.
//
// Durability: a write survives a crash of the process or of the machine once it is committed.
// Outside a frame every write is committed before it returns. Between BeginFrame and EndFrame
// the writes are held in one transaction and committed together when the frame ends, so a
// crash inside a frame loses that frame's writes as a whole, never part of them; Commit makes
// the writes held so far durable at once, for a caller that must not go on before they are.
// Writing the value a key already holds writes nothing.
//
// Writes and Commit return a Status: an error means the value (or, for Commit, the frame's
// writes so far) did not reach the store, so a caller that must not go on without it learns so
// here, without reading values back.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "orvane/platform/common/Result.h"

namespace Orvane::Platform {

class Settings {
public:
    virtual ~Settings() = default;

    virtual bool HasKey(std::string_view key) const = 0;
    virtual Status DeleteKey(std::string_view key) = 0;

    virtual std::int32_t GetInt(std::string_view key, std::int32_t defaultValue = 0) const = 0;
    virtual Status SetInt(std::string_view key, std::int32_t value) = 0;

    virtual std::string GetString(std::string_view key, std::string_view defaultValue = {}) const = 0;
    virtual Status SetString(std::string_view key, std::string_view value) = 0;

    virtual void BeginFrame() {}
    virtual void EndFrame() {}
    virtual Status Commit() { return Ok(); }
};

}  // namespace Orvane::Platform
