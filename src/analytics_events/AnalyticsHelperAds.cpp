// Ad and interface events: an ad that starts, ad availability per ad network, the revenue of
// each impression, and presses of main-screen and offer buttons.
#include "orvane/analytics_events/AnalyticsBackends.h"
#include "orvane/analytics_events/AnalyticsHelper.h"
#include "orvane/analytics_events/EventParameters.h"
#include "orvane/core/DataManager.h"
#include "orvane/core/OrvaneManager.h"

namespace Orvane::Services {

using namespace AnalyticsBackends;

// The snapshot keys are set first and the snapshot is registered last, so both values are in place
// when it is requested. The snapshot event is called Ad_Watched, while the other back-ends receive
// the name WatchAd.
void AnalyticsHelper::WatchAd(const std::string& type, std::int32_t amount) {
    if (!DataManager::IsFullyInitialized()) return;

    SetSnapshotKey(Formats::AnalyticsEvents::Ad_Watched, "Type", type);
    SetSnapshotKey(Formats::AnalyticsEvents::Ad_Watched, "Amount", amount);

    // One EventParameters object collects both back-ends' lists, so each value is added once and
    // sent twice below.
    EventParameters parameters;
    parameters.Text("Type", type);
    parameters.Integer("Amount", amount);
    parameters.CustomID();
    parameters.BalanceBlock();
    LogFirebase("WatchAd", parameters.firebase);
    ReportAppMetrica("WatchAd", parameters.appMetrica);
    RegisterSnapshot(Formats::AnalyticsEvents::Ad_Watched);
}

void AnalyticsHelper::AdMob(const std::optional<std::string>& type, const std::optional<std::string>& adTag,
                            std::int32_t countofretry, std::int32_t countofrequesterror,
                            const std::optional<std::string>& description) {
    // Of the three per-network entry points, only this one waits for the data store; the other two
    // record at once.
    if (!DataManager::IsFullyInitialized()) return;
    RecordAvailability("Admob", type, adTag, countofretry, countofrequesterror, description);
}

void AnalyticsHelper::IronSource(const std::optional<std::string>& type, const std::optional<std::string>& adTag,
                                 std::int32_t countofretry, std::int32_t countofrequesterror,
                                 const std::optional<std::string>& description) {
    RecordAvailability("IronSource", type, adTag, countofretry, countofrequesterror, description);
}

void AnalyticsHelper::GameDistribution(const std::optional<std::string>& type, const std::optional<std::string>& adTag,
                                       std::int32_t countofretry, std::int32_t countofrequesterror,
                                       const std::optional<std::string>& description) {
    RecordAvailability("GameDistribution", type, adTag, countofretry, countofrequesterror, description);
}

// Shared by the three ad networks, which differ only in the event name. The type decides which
// counters are attached; an unlisted or absent type still sends the event, with just Type, AdTag
// and CustomID. No snapshot is made.
void AnalyticsHelper::RecordAvailability(const std::string& eventName, const std::optional<std::string>& type,
                                         const std::optional<std::string>& adTag, std::int32_t countofretry,
                                         std::int32_t countofrequesterror,
                                         const std::optional<std::string>& description) {
    // An absent type becomes empty text here, so the comparisons below need no separate check for
    // a missing value.
    const std::string typeText = type.value_or("");
    EventParameters parameters;
    parameters.Text("Type", typeText);
    parameters.Text("AdTag", adTag.value_or(""));
    parameters.CustomID();
    if (typeText == NotAvailable) {
        parameters.Integer("CountOfNotAvailable", countofretry);
    } else if (typeText == RequestError) {
        // The retry counter is what the callers count request errors in.
        parameters.Integer("CountOfRequestError", countofretry);
        // Only this branch sends the description. With countofretry 3 and countofrequesterror 5, a
        // RequestError event carries CountOfRequestError 3 and the 5 is not sent.
        parameters.Text("Error", description.value_or(""));
    } else if (typeText == Available) {
        // An Available event reports both counters, each from its own argument: the same 3 and 5
        // go out as CountOfNotAvailable 3 and CountOfRequestError 5.
        parameters.Integer("CountOfNotAvailable", countofretry);
        parameters.Integer("CountOfRequestError", countofrequesterror);
    }
    LogFirebase(eventName, parameters.firebase);
    ReportAppMetrica(eventName, parameters.appMetrica);
}

// Has no data-store check, so an impression is reported even before the store is ready.
void AnalyticsHelper::ImpressionSuccessEvent(const Platform::ImpressionData& impressionData) {
    EventParameters parameters;
    // Only AppMetrica carries the player, and first; the bootstrap's id falls back to the stored one.
    parameters.appMetrica.push_back({"CustomID", OrvaneManager::OneSignalPlayerId()});
    // From here on the values go into both lists; the platform and the currency are fixed texts,
    // not read from the impression.
    parameters.Text("ad_platform", "ironSource");
    parameters.Text("ad_source", impressionData.adNetwork);
    parameters.Text("ad_unit_name", impressionData.adUnit);
    parameters.Text("ad_format", impressionData.instanceName);
    parameters.Text("currency", "USD");
    // An impression without revenue is still reported, with the value 0.0.
    parameters.Real("value", impressionData.revenue.value_or(0.0));
    LogFirebase("ad_impression", parameters.firebase);
    ReportAppMetrica("ad_impression", parameters.appMetrica);
    // IronSource analytics takes the impression's allData rather than the parameters built above,
    // so changes to those do not affect it.
    if (auto* ironSource = IronSourceAnalytics())
        ironSource->HandleImpressionData(Platform::ImpressionMediation::IronSource, impressionData.allData);
}

void AnalyticsHelper::MainUI_Button_Clicked(MainUIButtons Button) {
    if (!DataManager::IsFullyInitialized()) return;
    // Leaves before any snapshot key is set, so a press without a button makes no trace in any
    // back-end.
    if (Button == MainUIButtons::none) return;

    // The snapshot stores the number and the other back-ends the name: VIP_Store goes out as 8
    // here and as "VIP_Store" below. Renumbering the enumeration would change the meaning of
    // snapshots.
    SetSnapshotKey(Formats::AnalyticsEvents::MainUIButtonClick, "ButtonIndex", static_cast<std::int32_t>(Button));

    EventParameters parameters;
    parameters.Text("ButtonID", NameOf(Button));
    parameters.CustomID();
    LogFirebase("MainUIButtonClick", parameters.firebase);
    ReportAppMetrica("MainUIButtonClick", parameters.appMetrica);
    RegisterSnapshot(Formats::AnalyticsEvents::MainUIButtonClick);
}

// Unlike the main-screen buttons, the value none is not filtered out: it is recorded with index 0
// and the name "none".
void AnalyticsHelper::Offer_Button_Clicked(OfferButtons Button, const std::string& OfferID) {
    if (!DataManager::IsFullyInitialized()) return;

    // Both keys belong to the same snapshot event and must be set before RegisterSnapshot at the
    // end. A StoreUI press stores 2 here and sends "StoreUI" as ButtonID.
    SetSnapshotKey(Formats::AnalyticsEvents::OfferButtonClick, "ButtonIndex", static_cast<std::int32_t>(Button));
    SetSnapshotKey(Formats::AnalyticsEvents::OfferButtonClick, "OfferID", OfferID);

    EventParameters parameters;
    parameters.Text("ButtonID", NameOf(Button));
    parameters.Text("OfferID", OfferID);
    parameters.CustomID();
    LogFirebase("OfferButtonClick", parameters.firebase);
    ReportAppMetrica("OfferButtonClick", parameters.appMetrica);
    RegisterSnapshot(Formats::AnalyticsEvents::OfferButtonClick);
}

}  // namespace Orvane::Services
