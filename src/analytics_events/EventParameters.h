// One event's parameters, built for Firebase and AppMetrica side by side so both receive the
// same names in the same order, each value in the form its back-end takes: integers widen to
// 64 bits on Firebase only, booleans go as "True"/"False" text.
#pragma once

#include <cstdint>
#include <string>

#include "orvane/platform/sdk/AppMetricaSdk.h"
#include "orvane/platform/sdk/FirebaseAnalyticsSdk.h"

namespace Orvane::Services {

class EventParameters {
public:
    void Text(const std::string& name, const std::string& value);
    void Integer(const std::string& name, std::int32_t value);
    void Boolean(const std::string& name, bool value);
    void Real(const std::string& name, double value);
    // "CustomID": the data store's push player id.
    void CustomID();
    // The three currency balances under their configured names, then "XP".
    void BalanceBlock();
    // The three currency balances without "XP" (the key-usage event puts "XP" earlier).
    void CurrencyBalances();

    Platform::FirebaseParameters firebase;
    Platform::AppMetricaMap appMetrica;
};

// "True" or "False", as the game's runtime prints a boolean.
const char* BooleanText(bool value);

}  // namespace Orvane::Services
