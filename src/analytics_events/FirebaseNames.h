// Firebase Analytics' predefined event and parameter names, as its SDK publishes them. Kept in
// one place so every event that uses a predefined name sends the same text everywhere.
#pragma once

namespace Orvane::Services::FirebaseNames {

inline constexpr const char* EventLevelUp = "level_up";
inline constexpr const char* EventSpendVirtualCurrency = "spend_virtual_currency";

inline constexpr const char* ParameterLevel = "level";
inline constexpr const char* ParameterCharacter = "character";
inline constexpr const char* ParameterVirtualCurrencyName = "virtual_currency_name";
inline constexpr const char* ParameterValue = "value";

}  // namespace Orvane::Services::FirebaseNames
