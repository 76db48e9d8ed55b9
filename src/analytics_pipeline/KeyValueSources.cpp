/*
 * Gathers the values that analytics keys take in a snapshot. Callers' values collect in
 * CachedKeysValues, one map per event; Take copies them out when a registration is made, adds
 * freshly read built-in and balance values, and empties that event's map. getKeyValue later
 * resolves one key against this bundle, trying a live automatic key first, then the built-in and
 * balance names, and last the handed-in values. Store relies on KeepOnly having run, because
 * having an entry is what marks an event as allowed.
 */
#include "orvane/analytics_pipeline/KeyValueSources.h"

#include <exception>

#include "orvane/core/DataManager.h"
#include "orvane/formats/KeysIndices_File.h"
#include "orvane/platform/engine/Engine.h"

namespace Orvane::Services {

using AnalyticsEvents = Analytics_Manager::AnalyticsEvents;
using Platform::Value;

namespace {

struct BuiltIn {
    const char* name;
    Formats::AnalyticsEvents event;
    Value (*read)(Platform::Engine&);
};

// Names must stay unique here: FixedName returns the first match, and that row's event alone
// decides whether the built-in value is used.
const BuiltIn kFixedNames[] = {
    {"SandboxType", Formats::AnalyticsEvents::Initialization,
     [](Platform::Engine& e) { return Value{std::string(Platform::SandboxTypeName(e.Sandbox()))}; }},
    {"Os", Formats::AnalyticsEvents::Initialization, [](Platform::Engine&) { return Value{std::string("android")}; }},
    {"GameName", Formats::AnalyticsEvents::Initialization,
     [](Platform::Engine&) { return Value{DataManager::GameName()}; }},
    {"Version", Formats::AnalyticsEvents::Initialization,
     [](Platform::Engine&) { return Value{DataManager::version}; }},
    {"GameMode", Formats::AnalyticsEvents::Level_Started,
     [](Platform::Engine&) { return Value{DataManager::GetMode()}; }},
    {"SelectedCar", Formats::AnalyticsEvents::Level_Started,
     [](Platform::Engine&) { return Value{DataManager::CurrentCharacterName()}; }},
    {"WayType", Formats::AnalyticsEvents::Level_Started,
     [](Platform::Engine&) { return Value{DataManager::GetWay()}; }},
    {"TimesPlayed", Formats::AnalyticsEvents::Level_Started,
     [](Platform::Engine&) { return Value{DataManager::GetTimesPlayed()}; }},
};

const BuiltIn* FixedName(const std::string& key) {
    for (const auto& builtIn : kFixedNames)
        if (key == builtIn.name) return &builtIn;
    return nullptr;
}

// The balance keys' names are the game's currency names, so they are compared as they are now.
bool IsBalanceName(const std::string& key) {
    return key == DataManager::NameVirtualCurrency1 || key == DataManager::NameVirtualCurrency2 ||
           key == DataManager::NameVirtualCurrency3 || key == "XP";
}

Value Lookup(const KeyValues& values, const std::string& key) {
    auto value = values.find(key);
    return value == values.end() ? Value{} : value->second;
}

}  // namespace

bool KeyValueSources::Store(Formats::AnalyticsEvents event, const std::string& key, Value value) {
    // Uses find because operator[] would create the entry and so let in values for an event that
    // is not allowed.
    auto entry = CachedKeysValues.find(event);
    if (entry == CachedKeysValues.end()) return false;
    entry->second[key] = std::move(value);
    return true;
}

void KeyValueSources::StoreBeforeInitialization(Formats::AnalyticsEvents event, const std::string& key, Value value) {
    CachedKeysValues[event][key] = std::move(value);
}

void KeyValueSources::KeepOnly(const std::vector<Formats::AnalyticsEvents>& allowed) {
    std::map<Formats::AnalyticsEvents, KeyValues> kept;
    for (Formats::AnalyticsEvents event : allowed) {
        auto entry = CachedKeysValues.find(event);
        // An allowed event with nothing handed in still gets an empty map, since Store refuses
        // events without an entry. If the list names an event twice, try_emplace keeps the first
        // map; the second pass finds its source already moved from.
        kept.try_emplace(event, entry == CachedKeysValues.end() ? KeyValues{} : std::move(entry->second));
    }
    CachedKeysValues = std::move(kept);
}

bool KeyValueSources::Clear(Formats::AnalyticsEvents event) {
    auto entry = CachedKeysValues.find(event);
    if (entry == CachedKeysValues.end()) return false;
    entry->second.clear();
    return true;
}

// Copies the handed-in values and reads the built-ins of this event. The balances are read
// whatever the event is, though getKeyValue serves them just for Balance_Change.
RegistrationValues KeyValueSources::Sample(Platform::Engine& engine, Formats::AnalyticsEvents event) const {
    RegistrationValues values;
    if (auto entry = CachedKeysValues.find(event); entry != CachedKeysValues.end()) values.handedIn = entry->second;
    for (const auto& builtIn : kFixedNames)
        if (builtIn.event == event) values.builtIn.emplace(builtIn.name, builtIn.read(engine));
    // The first name that matches serves the key, as at lookup.
    values.balances.try_emplace(DataManager::NameVirtualCurrency1, Value{DataManager::GetPlayerVC1()});
    values.balances.try_emplace(DataManager::NameVirtualCurrency2, Value{DataManager::GetPlayerVC2()});
    values.balances.try_emplace(DataManager::NameVirtualCurrency3, Value{DataManager::GetPlayerVC3()});
    values.balances.try_emplace("XP", Value{DataManager::GetLevelXp()});
    return values;
}

RegistrationValues KeyValueSources::Take(Platform::Engine& engine, Formats::AnalyticsEvents event) {
    // Sample must run first, as it copies the map that the next line empties. The entry itself
    // stays, so Store goes on accepting values for the following registration.
    RegistrationValues values = Sample(engine, event);
    if (auto entry = CachedKeysValues.find(event); entry != CachedKeysValues.end()) entry->second.clear();
    return values;
}

Platform::Result<Value> KeyValueSources::getKeyValue(Platform::Engine& engine, Formats::AnalyticsEvents event,
                                                     const std::string& key, const RegistrationValues& values) const {
    // The scan goes on past the first match to notice a second one. A single match settles the
    // key: if its live reading is absent, the carried values are not tried.
    const Formats::KeyInfo* automatic = nullptr;
    for (const auto& info : Formats::KeysIndices_File::Keys) {
        if (!info->IsAutoKey || info->Name != key) continue;
        if (automatic) return Platform::MakeError("more than one automatic key is named \"" + key + "\"");
        automatic = info.get();
    }
    // Read from the live member as the snapshot is built, not when the event was registered.
    if (automatic) return ReadAutomatic(engine, *automatic);

    // For example, GameMode at Level_Started comes from builtIn even if a caller handed in a value
    // under that name, while at Initialization the same name is looked up in handedIn.
    if (const BuiltIn* builtIn = FixedName(key))
        return builtIn->event == event ? Lookup(values.builtIn, key) : Lookup(values.handedIn, key);
    if (IsBalanceName(key))
        return event == Formats::AnalyticsEvents::Balance_Change ? Lookup(values.balances, key)
                                                                 : Lookup(values.handedIn, key);
    return Lookup(values.handedIn, key);
}

// Only members a behaviour registered as readable can be reached: the names come from a
// downloaded file, so nothing else of the component is exposed to it.
Value KeyValueSources::ReadAutomatic(Platform::Engine& engine, const Formats::KeyInfo& key) const {
    if (!key.SceneName.empty() && key.SceneName != DataManager::CurrentSceneName()) return {};
    Platform::GameObject* object = engine.Find(key.ObjectName);
    if (!object) return {};
    // A dynamic_cast of null gives null, so the one test below covers both a missing component and
    // one that is not a Behaviour.
    auto* behaviour = dynamic_cast<Platform::Behaviour*>(object->GetComponentByTypeName(key.ComponentTypeName));
    if (!behaviour) return {};
    // A member that throws must not stop the snapshot from being built: the error is logged and
    // the key has no value.
    try {
        return behaviour->ReadMember(key.PropertyName).value_or(Value{});
    } catch (const std::exception& e) {
        engine.GetLog().Error(e.what());
    } catch (...) {
        engine.GetLog().Error("reading " + key.ComponentTypeName + "." + key.PropertyName + " failed");
    }
    return {};
}

}  // namespace Orvane::Services
