// The process-wide store of the game's identity, the start-up flags and the player's counters
// that every analytics event and snapshot carries. Static members only; main loop only.
//
// The bootstrap writes the identity and installs the refresh action (SetData_Actioin); callers
// run DataManager::UpdateData() before reading counters that may have changed. Text fields
// that start as "none" read as empty text.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "orvane/platform/engine/Behaviour.h"

namespace Orvane::Services {

class DataManager : public Platform::Behaviour {
public:
    // The company a build is made for; no operation reads it.
    enum class Company : std::int32_t { orvane = 0, halcyra = 1 };

    // ---- identity (public fields of the store) ----
    static inline std::string version = "1.3.9";
    static inline bool IsBetaBuild = false;
    static inline std::string AndroidBundleVersionCode = "21082008";
    static inline std::string IOSBundleVersionCode = "21082008";
    static inline std::string WebGlBundleVersionCode = "0";
    static inline std::string NameVirtualCurrency1;
    static inline std::string NameVirtualCurrency2;
    static inline std::string NameVirtualCurrency3;

    // The refresh source run by UpdateData; installed by the bootstrap.
    static inline std::function<void()> SetData_Actioin;

    // ---- properties over private stores ----
    static const std::string& GameName() { return _GameName; }
    static void SetGameName(std::string value) { _GameName = std::move(value); }
    static const std::string& OneSignalPlayerId() { return _OneSignalPlayerId; }
    static void SetOneSignalPlayerId(std::string value) { _OneSignalPlayerId = std::move(value); }
    static const std::string& REMOVE_ADS_KEY() { return _REMOVE_ADS_KEY; }
    static void SetREMOVE_ADS_KEY(std::string value) { _REMOVE_ADS_KEY = std::move(value); }
    static bool ISLevelUpMediationIsInitialized() { return _ISLevelUpMediationIsInitialized; }
    static void SetISLevelUpMediationIsInitialized(bool value) { _ISLevelUpMediationIsInitialized = value; }
    static bool IsFullyInitialized() { return _IsFullyInitialized; }
    static void SetIsFullyInitialized(bool value) { _IsFullyInitialized = value; }
    static bool IsFirstRun() { return _IsFirstRun; }
    static void SetIsFirstRun(bool value) { _IsFirstRun = value; }
    static const std::string& CurrentCharacterName() { return _CurrentCharacterName; }
    static void SetCurrentCharacterName(std::string value) { _CurrentCharacterName = std::move(value); }

    // ---- computed, read only ----
    static std::int32_t BannerPosition() { return 1; }  // top, in the mediation service's codes
    static std::string CurrentSceneName();              // the engine's active scene now
    static std::string Os() { return "android"; }
    static std::string CurrentPlatformKey() { return "A_"; }
    static std::string ReleaseInfo();  // "v. {version}" or, for a beta build, "v. {version} ({code})"
    static const std::string& CurrentBundleVersionCode() { return AndroidBundleVersionCode; }

    // ---- counters ----
    static std::int32_t GetLevelXp() { return _LevelXP; }
    static std::int32_t GetPlayerVC1() { return _VC1; }
    static std::int32_t GetPlayerVC2() { return _VC2; }
    static std::int32_t GetPlayerVC3() { return _VC3; }
    static std::int32_t GetLevelNumber() { return _LevelNumber; }
    static std::int32_t GetCrashCount() { return _CrashCount; }
    static const std::string& GetTimesPlayed() { return _TimesPlayed; }
    static const std::string& GetMode() { return _Mode; }
    static const std::string& GetWay() { return _Way; }
    static const std::string& GetTimeType() { return _TimeType; }
    static const std::string& GetEnvironmentType() { return _EnvironmentType; }

    // Stores the eleven counters as given; does not run the refresh action.
    static void SetData(std::int32_t XP, std::string TimesPlayed, std::string Mode, std::string Way,
                        std::string TimeType, std::string EnvironmentType, std::int32_t LevelNumber,
                        std::int32_t CrashCount, std::int32_t VC1, std::int32_t VC2, std::int32_t VC3);

    // Runs the installed refresh action; does nothing while none is installed.
    static void UpdateData();

    // The persistent integer named by REMOVE_ADS_KEY; 0 when absent. 1 or more: ads removed.
    static std::int32_t GetBalanceRemoveAds();

    // The engine's audio listener: volume 1 and playing, or volume 0 and paused.
    static void TurnSoundOn();
    static void TurnSoundOff();

private:
    static inline std::string _GameName;
    static inline std::string _OneSignalPlayerId;
    static inline std::string _REMOVE_ADS_KEY;
    static inline bool _ISLevelUpMediationIsInitialized = false;
    static inline bool _IsFullyInitialized = false;
    static inline bool _IsFirstRun = false;
    static inline std::string _CurrentCharacterName = "Player";
    static inline std::int32_t _LevelXP = 1;
    static inline std::int32_t _VC1 = 0;
    static inline std::int32_t _VC2 = 0;
    static inline std::int32_t _VC3 = 0;
    static inline std::string _TimesPlayed = "None";
    static inline std::string _Mode = "None";
    static inline std::string _Way = "None";
    static inline std::string _TimeType = "None";
    static inline std::string _EnvironmentType = "None";
    static inline std::int32_t _LevelNumber = 0;
    static inline std::int32_t _CrashCount = 0;
};

}  // namespace Orvane::Services
