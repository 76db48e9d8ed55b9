/*
 * Builds log text and passes it to the engine's log. Tagged calls join tag and message and end in
 * Write, while LogFormat first runs Format, which walks the format string and hands each braced
 * item to FormatItem. Without an engine in the context the finished text is dropped silently, but
 * formatting errors still reach the caller.
 */
#include "orvane/core/Logger.h"

#include <charconv>
#include <optional>

#include "orvane/core/ServicesContext.h"
#include "orvane/platform/engine/Engine.h"

namespace Orvane::Services {

namespace {

// Looked up for each message rather than kept, so a newly installed context takes effect at once.
Platform::Log* EngineLog() {
    auto* engine = Context().engine;
    return engine ? &engine->GetLog() : nullptr;
}

void Write(Platform::LogLevel level, std::string message, const Platform::GameObject* context) {
    if (auto* log = EngineLog()) log->Write(level, std::move(message), context);
}

// The whole text, spaces around it aside, as a decimal integer; nothing when it is not one.
std::optional<int> ParseInt(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    if (text.empty()) return std::nullopt;
    int number = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
    // from_chars stops at the first character it cannot use, so the end check refuses "1x"; the
    // error code covers text without digits and numbers too large for int.
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return number;
}

// One "{...}" item without its braces: index, then an optional alignment.
Platform::Result<std::string> FormatItem(std::string_view item, const std::vector<Platform::Value>& args) {
    // Refused rather than ignored, so a format that relies on such options does not print a
    // wrongly formatted value.
    if (item.find(':') != std::string_view::npos)
        return Platform::MakeError("format string: item options after ':' are not supported");
    std::string_view indexText = item;
    std::string_view alignText;
    if (auto comma = item.find(','); comma != std::string_view::npos) {
        indexText = item.substr(0, comma);
        alignText = item.substr(comma + 1);
    }
    const std::optional<int> parsedIndex = ParseInt(indexText);
    // ParseInt accepts a minus sign, so negative indexes must be stopped here, before the cast to
    // an unsigned type.
    if (!parsedIndex || *parsedIndex < 0)
        return Platform::MakeError("format string: bad item index '" + std::string(indexText) + "'");
    const int index = *parsedIndex;
    if (static_cast<std::size_t>(index) >= args.size())
        return Platform::MakeError("format string: item index " + std::to_string(index) + " has no argument");
    // An item without alignment gets width 0, which adds no padding.
    const std::optional<int> alignment = alignText.empty() ? std::optional<int>(0) : ParseInt(alignText);
    if (!alignment) return Platform::MakeError("format string: bad alignment '" + std::string(alignText) + "'");
    std::string text = Platform::ValueToText(args[static_cast<std::size_t>(index)]);
    const std::size_t width = static_cast<std::size_t>(*alignment < 0 ? -*alignment : *alignment);
    // Positive alignment pads on the left, negative on the right: for "42", alignment 5 puts three
    // spaces before it and -5 puts them after. Text already as wide as the field is kept whole,
    // and width is counted in bytes.
    if (text.size() < width) {
        std::string pad(width - text.size(), ' ');
        text = *alignment > 0 ? pad + text : text + pad;
    }
    return text;
}

}  // namespace

// The space is written even if a side is missing or empty, so a null tag with "ready" gives "
// ready".
std::string Logger::Tagged(LoggerArgs::TextArg tag, LoggerArgs::TextArg message) {
    std::string text;
    text.reserve(tag.view().size() + 1 + message.view().size());
    text.append(tag.view()).append(" ").append(message.view());
    return text;
}

void Logger::WriteInfo(std::string message, const Platform::GameObject* context) {
    Write(Platform::LogLevel::Info, std::move(message), context);
}

void Logger::Log(LoggerArgs::TextArg tag, LoggerArgs::TextArg message) { WriteInfo(Tagged(tag, message), nullptr); }

void Logger::Log(LoggerArgs::TextArg tag, LoggerArgs::TextArg message, const Platform::GameObject* context) {
    WriteInfo(Tagged(tag, message), context);
}

void Logger::LogWarning(LoggerArgs::TextArg tag, LoggerArgs::TextArg message) {
    Write(Platform::LogLevel::Warning, Tagged(tag, message), nullptr);
}

void Logger::LogError(LoggerArgs::TextArg tag, LoggerArgs::TextArg message, const Platform::GameObject* gameobj) {
    Write(Platform::LogLevel::Error, Tagged(tag, message), gameobj);
}

Platform::Status Logger::LogFormat(LoggerArgs::TextArg format, const std::vector<Platform::Value>& args) {
    // A formatting error returns from here, so nothing is written for a bad format.
    ORVANE_ASSIGN_OR_RETURN(auto text, Format(format, args));
    WriteInfo(std::move(text), nullptr);
    return Platform::Ok();
}

Platform::Result<std::string> Logger::Format(LoggerArgs::TextArg formatArg, const std::vector<Platform::Value>& args) {
    // A null format is an error, whereas an empty one succeeds and gives empty text.
    if (formatArg.missing()) return Platform::MakeError("format string: missing");
    const std::string_view format = formatArg.view();
    std::string out;
    for (std::size_t i = 0; i < format.size(); ++i) {
        const char c = format[i];
        // Items are consumed whole further down, so a '}' met here lies outside any item and is
        // valid only when doubled.
        if (c == '}') {
            if (i + 1 < format.size() && format[i + 1] == '}') {
                out += '}';
                ++i;
                continue;
            }
            return Platform::MakeError("format string: unmatched '}'", i);
        }
        if (c != '{') {
            out += c;
            continue;
        }
        // Tested before looking for an item, so "{{0}}" comes out as the literal text "{0}" and
        // needs no argument.
        if (i + 1 < format.size() && format[i + 1] == '{') {
            out += '{';
            ++i;
            continue;
        }
        // The first '}' ends the item, so items cannot nest.
        const auto close = format.find('}', i + 1);
        if (close == std::string_view::npos) return Platform::MakeError("format string: unclosed '{'", i);
        auto item = FormatItem(format.substr(i + 1, close - i - 1), args);
        // FormatItem sees only the item's text, so its message is issued again with the position
        // of the opening brace in the whole format.
        if (!item) return Platform::MakeError(item.error().message, i);
        out += item.value();
        // The loop's ++i then steps past the closing brace: in "a{0}b" the item opens at 1 and
        // closes at 3, and scanning goes on with 'b' at 4.
        i = close;
    }
    return out;
}

}  // namespace Orvane::Services
