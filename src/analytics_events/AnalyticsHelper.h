// The one entry point through which the game and the services record what happens in play.
// Each operation turns one game event into a Firebase event, an AppMetrica event, for most
// events a snapshot request to the snapshot manager, and for a few a record for the engine's
// analytics, Crashlytics or IronSource analytics. Static only; main loop only.
//
// Back-ends are reached through the services context; an empty pointer means that back-end is
// not present and is skipped. Until the snapshot manager exists, events skip their snapshot
// steps and still go to the other back-ends.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "orvane/platform/sdk/MediationSdk.h"

namespace Orvane::Services {

class AnalyticsHelper {
public:
    // Where a level restart came from.
    enum class RestartEventSources : std::int32_t {
        Rewards = 0,
        Pause = 1,
        Network1 = 2,
        Network2 = 3,
        Cards = 4,
        Blueprints = 5,
        DailyChallenge = 6,
    };

    // Where a return to the home screen came from.
    enum class HomeEventSources : std::int32_t { Pause = 0, Rewards = 1 };

    enum class DiagnosingIssues : std::int32_t { none = 0, FetchingOneSignalUserID = 1 };

    // Buttons of the main screen.
    enum class MainUIButtons : std::int32_t {
        none = 0,
        Daily_Event = 1,
        Daily_Reward_Button = 2,
        Free_Gift_Button = 3,
        Collecting_Daily_Reward = 4,
        RateUs = 5,
        VIP_Main = 6,
        VIP_Upper = 7,
        VIP_Store = 8,
        VIP_Garage = 9,
        Free_Coin = 10,
        Quick_Race = 11,
        Other_Mode = 12,
    };

    // Where an offer button was pressed.
    enum class OfferButtons : std::int32_t { none = 0, MainUI = 1, StoreUI = 2, AutoAppear = 3 };

    // A completed purchase in the platform's store.
    struct StoreProduct {
        std::string id;
        double localizedPrice = 0;
        std::optional<std::string> isoCurrencyCode;  // ISO 4217; may be absent or empty
    };

    // ---- no-ad reasons and ad-availability types ----
    static inline const std::string RemoveAds = "RemoveAds";
    static inline const std::string AllowedInterval = "AllowedInterval";
    static inline const std::string SkipFirstAd = "SkipFirstAd";
    static inline const std::string Disabled = "Disabled";
    static inline const std::string LevelOccurrence = "CLO";
    static inline const std::string NotAvailable = "NotAvailable";
    static inline const std::string RequestError = "RequestError";
    static inline const std::string Available = "Available";

    // ---- state ----
    // Set by SessionStart when it records; never cleared and read by nothing.
    static inline bool IsSessionStarted = false;
    // One-shot arms: the next call past the data-store gate clears the arm and records.
    static inline bool IsPurchaseLoggingEnabled = false;
    static inline bool IsMarketPurchaseLoggingEnabled = false;

    // ---- session and gameplay ----
    static void SessionStart();
    static void SessionEnds();
    // "Play", "Pause", "Restart" or "Home"; SourceScreen is a RestartEventSources value with
    // "Restart", a HomeEventSources value with "Home", and not read otherwise.
    static void RecordPlay(const std::string& EventName, std::int32_t SourceScreen);
    static void RecordLevelState(bool isCompleted);
    static void LevelUP(std::int32_t currentXPLevel);
    static void DiagnoseIssue(DiagnosingIssues Issue);
    static void DeepLinkReceived(const std::map<std::string, std::string>& _params);

    // ---- economy ----
    static void RecordPurchase(const std::string& iD);
    static void RecordMarketPurchaseSuccess(const std::string& PviName, std::int32_t PviPrice);
    static void RecordRealmoneyPurchaseSuccess(const StoreProduct& prod);
    static void RecordKeyUsage(bool HasKey, const std::string& reason, const std::string& description,
                               const std::optional<std::string>& CarId, bool consume);
    static void RecordOffer(const std::string& OfferName, const std::string& OfferDisplayName,
                            const std::string& OfferType, const std::string& OfferPrice);
    static void CompletedTapjoyOffer(const std::string& currency, std::int32_t amount);
    static void NoAd(const std::string& type, const std::string& reason);

    // ---- ads and interface ----
    static void WatchAd(const std::string& type, std::int32_t amount);
    // Ad availability per ad network; type is Available, NotAvailable or RequestError. Absent
    // texts go out as empty text.
    static void AdMob(const std::optional<std::string>& type, const std::optional<std::string>& adTag,
                      std::int32_t countofretry, std::int32_t countofrequesterror,
                      const std::optional<std::string>& description);
    static void IronSource(const std::optional<std::string>& type, const std::optional<std::string>& adTag,
                           std::int32_t countofretry, std::int32_t countofrequesterror,
                           const std::optional<std::string>& description);
    static void GameDistribution(const std::optional<std::string>& type, const std::optional<std::string>& adTag,
                                 std::int32_t countofretry, std::int32_t countofrequesterror,
                                 const std::optional<std::string>& description);
    static void ImpressionSuccessEvent(const Platform::ImpressionData& impressionData);
    static void MainUI_Button_Clicked(MainUIButtons Button);
    static void Offer_Button_Clicked(OfferButtons Button, const std::string& OfferID);

    // ---- free-form ----
    static void RecordCustomEvent(const std::string& CustomEventName, const std::string& ScreenName,
                                  const std::string& AccepatnceStatus);
    // Sets both event back-ends to the data store's push player id; the argument is not read.
    static void SetUserID(const std::string& oneSignalPlayerId);

    // An enumeration value's name, or its decimal text when it has none.
    static std::string NameOf(RestartEventSources value);
    static std::string NameOf(HomeEventSources value);
    static std::string NameOf(DiagnosingIssues value);
    static std::string NameOf(MainUIButtons value);
    static std::string NameOf(OfferButtons value);

private:
    static void RecordAvailability(const std::string& eventName, const std::optional<std::string>& type,
                                   const std::optional<std::string>& adTag, std::int32_t countofretry,
                                   std::int32_t countofrequesterror, const std::optional<std::string>& description);
};

}  // namespace Orvane::Services
