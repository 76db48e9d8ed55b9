#include "server/KeyValuesJson.h"

#include <cmath>
#include <type_traits>

namespace Orvane::Server {
namespace {

nlohmann::json ValueJson(const Platform::Value& value) {
    return std::visit(
        [](const auto& held) -> nlohmann::json {
            using T = std::decay_t<decltype(held)>;
            if constexpr (std::is_same_v<T, Platform::Absent>) {
                return nullptr;
            } else if constexpr (std::is_same_v<T, char16_t>) {
                return static_cast<std::int32_t>(held);
            } else if constexpr (std::is_floating_point_v<T>) {
                if (std::isnan(held)) return "NaN";
                if (std::isinf(held)) return held > 0 ? "Infinity" : "-Infinity";
                return held;
            } else {
                return held;
            }
        },
        value);
}

}  // namespace

nlohmann::json KeyValuesJson::ToJson(const std::vector<Services::DecodedKeyValue>& keys) {
    nlohmann::json out = nlohmann::json::array();
    for (const auto& key : keys) {
        out.push_back({{"id", key.id}, {"type", Services::KeyValueTypeName(key.type)}, {"value", ValueJson(key.value)}});
    }
    return out;
}

std::string KeyValuesJson::ToText(const std::vector<Services::DecodedKeyValue>& keys) {
    return ToJson(keys).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace Orvane::Server
