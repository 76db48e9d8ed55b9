// The services layer's tagged logging facade over the engine's log. A tagged message becomes
// one entry "{tag} {message}"; untagged messages and the real-time variants are silenced.
// Stateless; usable wherever the engine's log is (it is thread-safe).
#pragma once

#include <concepts>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "orvane/platform/common/Result.h"
#include "orvane/platform/common/Value.h"

namespace Orvane::Platform {
class GameObject;
}

namespace Orvane::Services {

namespace LoggerArgs {
// A tag, message or format. A null C string is missing text: it prints as nothing, the way
// composite formatting prints a missing argument, instead of being read through a null pointer.
class TextArg {
public:
    TextArg(const char* text) : view_(text ? std::string_view(text) : std::string_view()), missing_(!text) {}
    TextArg(std::string_view text) : view_(text) {}
    TextArg(const std::string& text) : view_(text) {}

    std::string_view view() const { return view_; }
    bool missing() const { return missing_; }

private:
    std::string_view view_;
    bool missing_ = false;
};

template <typename T>
concept Text = std::is_convertible_v<const T&, std::string_view>;
template <typename T>
concept SceneObject = std::is_convertible_v<const T&, const Platform::GameObject*>;
// A scene object itself, given by reference rather than by pointer.
template <typename T>
concept SceneObjectRef = std::same_as<std::remove_cv_t<T>, Platform::GameObject>;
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
    static void Log(LoggerArgs::TextArg /*message*/) {}
    static void Log(LoggerArgs::TextArg /*message*/, const Platform::GameObject* /*context*/) {}
    static void Log(LoggerArgs::TextArg /*message*/, const Platform::GameObject& /*context*/) {}

    template <LoggerArgs::PlainObject T>
    static void Log(LoggerArgs::TextArg tag, const T& message) {
        WriteInfo(Tagged(tag, TextOf(message)), nullptr);
    }
    // A context that is not a scene object is not passed on.
    template <LoggerArgs::Printable M, typename C>
    requires(!(LoggerArgs::Text<M> && (LoggerArgs::SceneObject<C> || LoggerArgs::SceneObjectRef<C>))) static void Log(
        LoggerArgs::TextArg tag, const M& message, const C& /*context*/) {
        WriteInfo(Tagged(tag, TextOf(message)), nullptr);
    }
    static void Log(LoggerArgs::TextArg tag, LoggerArgs::TextArg message);
    static void Log(LoggerArgs::TextArg tag, LoggerArgs::TextArg message, const Platform::GameObject* context);
    static void Log(LoggerArgs::TextArg tag, LoggerArgs::TextArg message, const Platform::GameObject& context) {
        Log(tag, message, &context);
    }

    static void LogWithRealtime(LoggerArgs::TextArg /*message*/) {}
    static void LogWithRealtime(LoggerArgs::TextArg /*tag*/, LoggerArgs::TextArg /*message*/) {}

    // Composite formatting: "{index}" or "{index,alignment}", "{{" and "}}" for braces; an
    // absent argument prints as empty text. A malformed or missing format writes nothing and
    // says why.
    static Platform::Status LogFormat(LoggerArgs::TextArg format, const std::vector<Platform::Value>& args);

    static void LogWarning(LoggerArgs::TextArg /*message*/) {}
    static void LogWarning(LoggerArgs::TextArg tag, LoggerArgs::TextArg message);

    static void LogError(LoggerArgs::TextArg /*message*/, const Platform::GameObject* /*gameobj*/) {}
    static void LogError(LoggerArgs::TextArg /*message*/, const Platform::GameObject& /*gameobj*/) {}
    static void LogError(LoggerArgs::TextArg tag, LoggerArgs::TextArg message, const Platform::GameObject* gameobj);
    static void LogError(LoggerArgs::TextArg tag, LoggerArgs::TextArg message, const Platform::GameObject& gameobj) {
        LogError(tag, message, &gameobj);
    }

    // The composite formatter LogFormat uses.
    static Platform::Result<std::string> Format(LoggerArgs::TextArg format, const std::vector<Platform::Value>& args);

private:
    template <typename T>
    static std::string TextOf(const T& message) {
        if constexpr (LoggerArgs::Text<T>)
            return std::string(LoggerArgs::TextArg(message).view());
        else if constexpr (std::same_as<T, char>)
            return std::string(1, message);  // a character, not its code
        else
            return Platform::ValueToText(Platform::Value(message));
    }
    static std::string Tagged(LoggerArgs::TextArg tag, LoggerArgs::TextArg message);
    static void WriteInfo(std::string message, const Platform::GameObject* context);
};

}  // namespace Orvane::Services
