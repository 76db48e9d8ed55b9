#include "server/store/SnapshotFacts.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>
#include <type_traits>

#include "orvane/formats/AnalyticsEvents.h"

namespace Orvane::Server {
namespace {

using Event = Services::AnalyticsEvents;

std::int32_t IdOf(Event event) { return Services::ServerEventId(event); }

std::optional<std::int32_t> KeyNamed(const Services::KeysIndices_File& keys, std::int32_t eventId,
                                     std::string_view name) {
    for (const auto& key : keys.ParsedKeys()) {
        if (key->EventID == eventId && key->Name == name) return key->ID;
    }
    return std::nullopt;
}

const Platform::Value* ValueOf(const std::vector<Services::DecodedKeyValue>& keys, std::optional<std::int32_t> id) {
    if (!id) return nullptr;
    for (const auto& key : keys) {
        if (key.id == *id) return std::holds_alternative<Platform::Absent>(key.value) ? nullptr : &key.value;
    }
    return nullptr;
}

template <typename F>
std::string FloatText(F value) {
    if (!std::isfinite(value)) return std::isnan(value) ? "NaN" : value > 0 ? "Infinity" : "-Infinity";
    char text[32];
    return std::string(text, std::to_chars(text, text + sizeof text, value).ptr);
}

// A value as the figures compare it, as its stored JSON reads: whole numbers (a character as its
// code) are numbers, and so is a float without a fraction; a truth value is none.
std::optional<std::int64_t> NumberOf(const Platform::Value& value) {
    return std::visit(
        [](const auto& v) -> std::optional<std::int64_t> {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, Platform::Absent> || std::is_same_v<T, std::string> ||
                          std::is_same_v<T, bool>) {
                return std::nullopt;
            } else if constexpr (std::is_floating_point_v<T>) {
                if (!std::isfinite(v) || std::trunc(v) != v || std::fabs(v) > 9e15) return std::nullopt;
                return static_cast<std::int64_t>(v);
            } else {
                return static_cast<std::int64_t>(v);
            }
        },
        value);
}

// The value as text: a text as it is, anything else as its stored JSON text.
std::string TextOf(const Platform::Value& value) {
    if (const auto* text = std::get_if<std::string>(&value)) return *text;
    if (const auto* truth = std::get_if<bool>(&value)) return *truth ? "true" : "false";
    if (auto number = NumberOf(value)) return std::to_string(*number);
    if (const auto* f = std::get_if<float>(&value)) return FloatText(*f);
    if (const auto* d = std::get_if<double>(&value)) return FloatText(*d);
    return {};
}

std::optional<std::int64_t> SecondsOf(const Platform::Value& value) {
    double seconds = 0;
    if (const auto* f = std::get_if<float>(&value)) {
        seconds = *f;
    } else if (const auto* d = std::get_if<double>(&value)) {
        seconds = *d;
    } else if (auto number = NumberOf(value)) {
        seconds = static_cast<double>(*number);
    } else {
        return std::nullopt;
    }
    if (!std::isfinite(seconds) || seconds < 0 || seconds >= kLongestSessionLength) return std::nullopt;
    return static_cast<std::int64_t>(std::floor(seconds));
}

}  // namespace

FactKeys::FactKeys(const Services::KeysIndices_File& keys) {
    const auto add = [&](Event event, std::string_view first, std::string_view second) {
        const std::int32_t id = IdOf(event);
        events_.push_back(
            EventKeys{id, KeyNamed(keys, id, first), second.empty() ? std::nullopt : KeyNamed(keys, id, second)});
    };
    add(Event::Level_Started, "LevelNumber", "");
    add(Event::Level_Finished, "LevelNumber", "EndState");
    add(Event::Level_Restarted, "LevelNumber", "");
    add(Event::Ad_Watched, "Type", "");
    add(Event::No_Ad, "Type", "Reason");
    add(Event::Session_Start, "Version", "Os");
    add(Event::Session_End, "Length", "");
}

const FactKeys::EventKeys* FactKeys::Find(std::int32_t eventId) const {
    for (const auto& event : events_) {
        if (event.eventId == eventId) return &event;
    }
    return nullptr;
}

SnapshotFacts FactKeys::Of(std::int32_t eventId, std::int64_t timeMs,
                           const std::vector<Services::DecodedKeyValue>& keys) const {
    SnapshotFacts facts;
    facts.eventId = eventId;
    facts.timeMs = timeMs;
    const EventKeys* event = Find(eventId);
    if (!event) return facts;
    const Platform::Value* first = ValueOf(keys, event->first);
    const Platform::Value* second = ValueOf(keys, event->second);
    if (eventId == IdOf(Event::Session_Start)) {
        facts.appVersion = first ? TextOf(*first) : std::string{};
        facts.os = second ? TextOf(*second) : std::string{};
        return facts;
    }
    if (eventId == IdOf(Event::Session_End)) {
        if (first) facts.sessionSeconds = SecondsOf(*first);
        return facts;
    }
    if (first) {
        facts.firstNumber = NumberOf(*first);
        facts.firstText = TextOf(*first);
    }
    if (second) {
        if (const auto* text = std::get_if<std::string>(second)) {
            facts.secondTruth = std::strtoll(text->c_str(), nullptr, 10) != 0;
        } else if (const auto* truth = std::get_if<bool>(second)) {
            facts.secondTruth = *truth;
        } else if (auto number = NumberOf(*second)) {
            facts.secondTruth = *number != 0;
        } else {
            // A float with a fraction is not zero; a non-finite one is stored as a text.
            facts.secondTruth = TextOf(*second).find_first_of("NI") == std::string::npos;
        }
        facts.secondText = TextOf(*second);
    }
    return facts;
}

}  // namespace Orvane::Server
