/*
 * Prints analytics calls as text lines on the stream given to each adapter, with the service's
 * name in a padded first column. Firebase events show every parameter, turned into text by one
 * helper, while AppMetrica events show only how many there are.
 */
#include "GameAnalytics.h"

#include <cstdint>
#include <variant>

namespace Embed {

namespace {

std::string Text(const Orvane::Platform::FirebaseValue& value) {
    if (const auto* text = std::get_if<std::string>(&value)) return *text;
    // The integer is tried before the double, so 3 prints as "3", while a double 2.5 prints as
    // "2.500000".
    if (const auto* number = std::get_if<std::int64_t>(&value)) return std::to_string(*number);
    return std::to_string(std::get<double>(value));
}

}  // namespace

void ConsoleFirebase::LogEvent(const std::string& name, const Orvane::Platform::FirebaseParameters& parameters) {
    out_ << "firebase    " << name;
    for (const auto& parameter : parameters) out_ << ' ' << parameter.name << '=' << Text(parameter.value);
    out_ << '\n';
}

void ConsoleFirebase::SetUserId(const std::string& userId) { out_ << "firebase    user id " << userId << '\n'; }

void ConsoleFirebase::SetAnalyticsCollectionEnabled(bool enabled) {
    out_ << "firebase    collection " << (enabled ? "on" : "off") << '\n';
}

void ConsoleFirebase::CheckAndFixDependenciesAsync(
    std::function<void(Orvane::Platform::FirebaseDependencyStatus)> completed) {
    // The callback runs before this call returns, so whatever it reads must be set up beforehand.
    completed(Orvane::Platform::FirebaseDependencyStatus::Available);
}

void ConsoleAppMetrica::ReportEvent(const std::string& name, const Orvane::Platform::AppMetricaMap& parameters) {
    out_ << "appmetrica  " << name << " (" << parameters.size() << " parameters)\n";
}

void ConsoleAppMetrica::SetUserProfileID(const std::string& profileId) {
    out_ << "appmetrica  profile id " << profileId << '\n';
}

}  // namespace Embed
