// The services layer's tagged logging facade over the engine's log. A tagged message becomes
// one entry "{tag} {message}"; untagged messages and the real-time variants are silenced.
// Stateless; usable wherever the engine's log is (it is thread-safe).
#pragma once

#include <concepts>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/common/Result.h"
#include "platform/common/Value.h"

namespace Orvane::Platform {
class GameObject;
}

namespace Orvane::Services {

namespace LoggerArgs {
template <typename T>
concept Text = std::is_convertible_v<const T&, std::string_view>;
template <typename T>
concept SceneObject = std::is_convertible_v<const T&, const Platform::GameObject*>;
// Any other value the facade can print (numbers, booleans, characters, Value).
template <typename T>
concept PlainObject = !Text<T> && !SceneObject<T> && std::is_constructible_v<Platform::Value, const T&>;
template <typename T>
concept Printable = Text<T> || PlainObject<T>;
}  // namespace LoggerArgs

class Logger {
public:
    template <LoggerArgs::PlainObject T>
    static void Log(const T& /*message*/) {}
    static void Log(std::string_view /*message*/) {}
    static void Log(std::string_view /*message*/, const Platform::GameObject* /*context*/) {}

    template <LoggerArgs::PlainObject T>
    static void Log(std::string_view tag, const T& message) {
        WriteInfo(Tagged(tag, TextOf(message)), nullptr);
    }
    // A context that is not a scene object is not passed on.
    template <LoggerArgs::Printable M, typename C>
        requires(!(LoggerArgs::Text<M> && LoggerArgs::SceneObject<C>))
    static void Log(std::string_view tag, const M& message, const C& /*context*/) {
        WriteInfo(Tagged(tag, TextOf(message)), nullptr);
    }
    static void Log(std::string_view tag, std::string_view message);
    static void Log(std::string_view tag, std::string_view message, const Platform::GameObject* context);

    static void LogWithRealtime(std::string_view /*message*/) {}
    static void LogWithRealtime(std::string_view /*tag*/, std::string_view /*message*/) {}

    // Composite formatting: "{index}" or "{index,alignment}", "{{" and "}}" for braces; an
    // absent argument prints as empty text. A malformed format writes nothing and says why.
    static Platform::Status LogFormat(std::string_view format, const std::vector<Platform::Value>& args);

    static void LogWarning(std::string_view /*message*/) {}
    static void LogWarning(std::string_view tag, std::string_view message);

    static void LogError(std::string_view /*message*/, const Platform::GameObject* /*gameobj*/) {}
    static void LogError(std::string_view tag, std::string_view message, const Platform::GameObject* gameobj);

    // The composite formatter LogFormat uses.
    static Platform::Result<std::string> Format(std::string_view format, const std::vector<Platform::Value>& args);

private:
    template <typename T>
    static std::string TextOf(const T& message) {
        if constexpr (LoggerArgs::Text<T>)
            return std::string(std::string_view(message));
        else
            return Platform::ValueToText(Platform::Value(message));
    }
    static std::string Tagged(std::string_view tag, std::string_view message);
    static void WriteInfo(std::string message, const Platform::GameObject* context);
};

}  // namespace Orvane::Services
