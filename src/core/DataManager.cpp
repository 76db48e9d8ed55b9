/*
 * Implements the parts of the static store that go beyond plain field access: the bulk counter
 * update, the refresh hook and the reads that need the engine or the settings. Both services are
 * fetched from the context at each call. Without them the reads fall back to empty text or 0, and
 * the sound switches do nothing.
 */
#include "orvane/core/DataManager.h"

#include "orvane/core/ServicesContext.h"
#include "orvane/platform/engine/Engine.h"
#include "orvane/platform/settings/Settings.h"

namespace Orvane::Services {

std::string DataManager::CurrentSceneName() {
    auto* engine = Context().engine;
    return engine ? engine->ActiveSceneName() : std::string();
}

std::string DataManager::ReleaseInfo() {
    if (IsBetaBuild) return "v. " + version + " (" + AndroidBundleVersionCode + ")";
    return "v. " + version;
}

void DataManager::SetData(std::int32_t XP, std::string TimesPlayed, std::string Mode, std::string Way,
                          std::string TimeType, std::string EnvironmentType, std::int32_t LevelNumber,
                          std::int32_t CrashCount, std::int32_t VC1, std::int32_t VC2, std::int32_t VC3) {
    _LevelXP = XP;
    _TimesPlayed = std::move(TimesPlayed);
    _Mode = std::move(Mode);
    _Way = std::move(Way);
    _TimeType = std::move(TimeType);
    _EnvironmentType = std::move(EnvironmentType);
    _LevelNumber = LevelNumber;
    _CrashCount = CrashCount;
    _VC1 = VC1;
    _VC2 = VC2;
    _VC3 = VC3;
}

void DataManager::UpdateData() {
    // Calling an empty std::function would throw, so a refresh before the bootstrap has run is
    // skipped.
    if (SetData_Actioin) SetData_Actioin();
}

std::int32_t DataManager::GetBalanceRemoveAds() {
    auto* settings = Context().settings;
    // Looks under whatever key is set at this moment, so the key must be set before the balance is
    // asked for.
    return settings ? settings->GetInt(_REMOVE_ADS_KEY, 0) : 0;
}

void DataManager::TurnSoundOn() {
    auto* engine = Context().engine;
    if (!engine) return;
    engine->AudioListener().volume = 1;
    engine->AudioListener().pause = false;
}

void DataManager::TurnSoundOff() {
    auto* engine = Context().engine;
    if (!engine) return;
    engine->AudioListener().volume = 0;
    engine->AudioListener().pause = true;
}

}  // namespace Orvane::Services
