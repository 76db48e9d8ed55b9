#include "analytics_pipeline/KeyValueSources.h"

#include <exception>

#include "analytics_pipeline/KeysIndices_File.h"
#include "core/DataManager.h"
#include "platform/engine/Engine.h"

namespace Orvane::Services {

using AnalyticsEvents = Analytics_Manager::AnalyticsEvents;
using Platform::Value;

bool KeyValueSources::Store(AnalyticsEvents event, const std::string& key, Value value) {
    auto entry = CachedKeysValues.find(event);
    if (entry == CachedKeysValues.end()) return false;
    entry->second[key] = std::move(value);
    return true;
}

bool KeyValueSources::Clear(AnalyticsEvents event) {
    auto entry = CachedKeysValues.find(event);
    if (entry == CachedKeysValues.end()) return false;
    entry->second.clear();
    return true;
}

Platform::Result<Value> KeyValueSources::getKeyValue(Platform::Engine& engine, AnalyticsEvents event,
                                                     const std::string& key) const {
    const KeyInfo* automatic = nullptr;
    for (const auto& info : KeysIndices_File::Keys) {
        if (!info->IsAutoKey || info->Name != key) continue;
        if (automatic) return Platform::MakeError("more than one automatic key is named \"" + key + "\"");
        automatic = info.get();
    }
    if (automatic) return ReadAutomatic(engine, *automatic);

    struct BuiltIn {
        const char* name;
        AnalyticsEvents event;
        Value (*read)(Platform::Engine&);
    };
    static const BuiltIn kFixedNames[] = {
        {"SandboxType", AnalyticsEvents::Initialization,
         [](Platform::Engine& e) { return Value{std::string(Platform::SandboxTypeName(e.Sandbox()))}; }},
        {"Os", AnalyticsEvents::Initialization, [](Platform::Engine&) { return Value{std::string("android")}; }},
        {"GameName", AnalyticsEvents::Initialization, [](Platform::Engine&) { return Value{DataManager::GameName()}; }},
        {"Version", AnalyticsEvents::Initialization, [](Platform::Engine&) { return Value{DataManager::version}; }},
        {"GameMode", AnalyticsEvents::Level_Started, [](Platform::Engine&) { return Value{DataManager::GetMode()}; }},
        {"SelectedCar", AnalyticsEvents::Level_Started,
         [](Platform::Engine&) { return Value{DataManager::CurrentCharacterName()}; }},
        {"WayType", AnalyticsEvents::Level_Started, [](Platform::Engine&) { return Value{DataManager::GetWay()}; }},
        {"TimesPlayed", AnalyticsEvents::Level_Started,
         [](Platform::Engine&) { return Value{DataManager::GetTimesPlayed()}; }},
    };
    for (const auto& builtIn : kFixedNames) {
        if (key != builtIn.name) continue;
        return event == builtIn.event ? builtIn.read(engine) : CachedValue(event, key);
    }

    // Balance keys: the currency names are the game's, so they are compared at lookup time.
    const std::pair<const std::string*, std::int32_t> balances[] = {
        {&DataManager::NameVirtualCurrency1, DataManager::GetPlayerVC1()},
        {&DataManager::NameVirtualCurrency2, DataManager::GetPlayerVC2()},
        {&DataManager::NameVirtualCurrency3, DataManager::GetPlayerVC3()},
    };
    for (const auto& [name, balance] : balances) {
        if (key != *name) continue;
        if (event != AnalyticsEvents::Balance_Change) return CachedValue(event, key);
        return Value{balance};
    }
    if (key == "XP") {
        if (event != AnalyticsEvents::Balance_Change) return CachedValue(event, key);
        return Value{DataManager::GetLevelXp()};
    }
    return CachedValue(event, key);
}

// Only members a behaviour registered as readable can be reached: the names come from a
// downloaded file, so nothing else of the component is exposed to it.
Value KeyValueSources::ReadAutomatic(Platform::Engine& engine, const KeyInfo& key) const {
    if (!key.SceneName.empty() && key.SceneName != DataManager::CurrentSceneName()) return {};
    Platform::GameObject* object = engine.Find(key.ObjectName);
    if (!object) return {};
    auto* behaviour = dynamic_cast<Platform::Behaviour*>(object->GetComponentByTypeName(key.ComponentTypeName));
    if (!behaviour) return {};
    try {
        return behaviour->ReadMember(key.PropertyName).value_or(Value{});
    } catch (const std::exception& e) {
        engine.GetLog().Error(e.what());
    } catch (...) {
        engine.GetLog().Error("reading " + key.ComponentTypeName + "." + key.PropertyName + " failed");
    }
    return {};
}

Value KeyValueSources::CachedValue(AnalyticsEvents event, const std::string& key) const {
    auto entry = CachedKeysValues.find(event);
    if (entry == CachedKeysValues.end()) return {};
    auto value = entry->second.find(key);
    return value == entry->second.end() ? Value{} : value->second;
}

}  // namespace Orvane::Services
