// The placement table operations of the ad orchestrator: building, lookups, switches and the
// occurrence and interval settings.
#include <cctype>
#include <charconv>
#include <string_view>

#include "orvane/ads/AdsHelper.h"
#include "orvane/ads/AdsPlacementTable.h"
#include "orvane/core/DataManager.h"

namespace Orvane::Services {

namespace {

// Returns a view into the caller's text, which must outlive it. The casts are needed because
// std::isspace is undefined for negative char values.
std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
    return text;
}

// The whole text as one number, with optional surrounding spaces and a leading plus sign.
template <typename Number>
std::optional<Number> ParseWhole(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    auto digits = Trimmed(*text);
    // std::from_chars does not accept a leading plus, so one is removed here. "+5" becomes "5",
    // while "+-5" keeps its plus and is then refused.
    if (digits.size() > 1 && digits.front() == '+' && digits[1] != '-') digits.remove_prefix(1);
    if (digits.empty()) return std::nullopt;
    Number value{};
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // Text left over after the number counts as a failure, as does a value out of range: "12abc"
    // gives no value, and neither does "2.5" when Number is an integer.
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return value;
}

}  // namespace

void AdsHelper::InitAdsPlacements() {
    // Replaces the old records, so pointers handed out earlier by GetPlacement become invalid, and
    // changes made through SetPlacementActive or SetAfterLevelOccurrence are lost.
    AdsPlacements = BuildAdsPlacementTable();
    DynamicPlacements.clear();
    PlacementsKeys.clear();
    for (auto& [code, record] : AdsPlacements) PlacementsKeys.push_back(code);
}

// Searches in table order and returns the first match. The table keeps ownership, so callers must
// not delete the record; null means no match or the master switch off.
AdsPlacement* AdsHelper::GetPlacement(AdPlacements Identifier) {
    if (!IS_ENABLED) return nullptr;
    for (auto& [code, record] : AdsPlacements)
        if (record->Identifier == Identifier) return record.get();
    return nullptr;
}

AdsPlacement* AdsHelper::GetPlacement(const std::string& Name) {
    if (!IS_ENABLED) return nullptr;
    for (auto& [code, record] : AdsPlacements)
        if (record->Placement_Name == Name) return record.get();
    return nullptr;
}

std::optional<std::string> AdsHelper::GetPlacementName(AdPlacements Identifier) {
    if (!IS_ENABLED) return std::string();
    if (auto* record = GetPlacement(Identifier)) return record->Placement_Name;
    return std::nullopt;
}

bool AdsHelper::IsPlacementEnabled(AdPlacements Placement) {
    // Runs before the switch is checked, so the data is updated even when ads are off.
    DataManager::UpdateData();
    if (!IS_ENABLED) return false;
    auto* record = GetPlacement(Placement);
    return record && record->IsEnabled;
}

Platform::Status AdsHelper::SetPlacementActive(const std::string& PlacementKey, bool IsEnabled) {
    // Matches the table code, not Placement_Name, and does not look at the master switch, so a
    // placement can be set while ads are off.
    for (auto& [code, record] : AdsPlacements) {
        if (code == PlacementKey) {
            record->IsEnabled = IsEnabled;
            return Platform::Ok();
        }
    }
    return Platform::MakeError("no ad placement has the code \"" + PlacementKey + "\"");
}

void AdsHelper::SetAfterLevelOccurrence(const std::optional<std::string>& alostr) {
    // Only a failed parse gives the default: " +3 " gives 3 and "3.5" gives 2, but "0" and
    // negative numbers are taken as they are.
    std::int32_t occurrence = ParseWhole<std::int32_t>(alostr).value_or(2);
    // With the master switch off GetPlacement returns null, so the new value is stored nowhere.
    for (auto id : {AdPlacements::After_Level, AdPlacements::After_Network_Level})
        if (auto* record = GetPlacement(id)) record->OccurenceValue = occurrence;
}

void AdsHelper::SetIntervalSecondsForInterstitialAd(const std::optional<std::string>& intervalStr) {
    // Fractions are accepted here: "45.5" gives 45.5, while "45s" falls back to 60.
    AllowedIntervalSecondsForInterstitialAd = ParseWhole<float>(intervalStr).value_or(60.0f);
}

}  // namespace Orvane::Services
