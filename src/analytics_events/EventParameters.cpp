/*
 * Each adder appends one entry to both lists, which keeps them equal in length and order. Text,
 * Integer and Real do the pushing; the other methods are built on them, so a change of value form
 * belongs in those three.
 */
#include "orvane/analytics_events/EventParameters.h"

#include "orvane/core/DataManager.h"

namespace Orvane::Services {

const char* BooleanText(bool value) { return value ? "True" : "False"; }

void EventParameters::Text(const std::string& name, const std::string& value) {
    firebase.push_back({name, value});
    appMetrica.push_back({name, value});
}

void EventParameters::Integer(const std::string& name, std::int32_t value) {
    firebase.push_back({name, static_cast<std::int64_t>(value)});
    appMetrica.push_back({name, value});
}

void EventParameters::Boolean(const std::string& name, bool value) { Text(name, BooleanText(value)); }

void EventParameters::Real(const std::string& name, double value) {
    firebase.push_back({name, value});
    appMetrica.push_back({name, value});
}

// An unknown id is still sent, as empty text.
void EventParameters::CustomID() { Text("CustomID", DataManager::OneSignalPlayerId()); }

void EventParameters::CurrencyBalances() {
    Integer(DataManager::NameVirtualCurrency1, DataManager::GetPlayerVC1());
    Integer(DataManager::NameVirtualCurrency2, DataManager::GetPlayerVC2());
    Integer(DataManager::NameVirtualCurrency3, DataManager::GetPlayerVC3());
}

// XP must stay out of CurrencyBalances, which callers use when they add it themselves.
void EventParameters::BalanceBlock() {
    CurrencyBalances();
    Integer("XP", DataManager::GetLevelXp());
}

}  // namespace Orvane::Services
