// What the event families share: enumeration names, the free-form event and the user id.
#include "orvane/analytics_events/AnalyticsHelper.h"

#include "orvane/analytics_events/AnalyticsBackends.h"
#include "orvane/core/DataManager.h"
#include "orvane/core/ServicesContext.h"

namespace Orvane::Services {

namespace {

// Takes any of the enumerations through one abbreviated template and prints the underlying number,
// so an unlisted value 9 becomes "9".
std::string Unnamed(auto value) { return std::to_string(static_cast<std::int32_t>(value)); }

}  // namespace

// The returned texts are spelled out by hand, so renaming an enumerator does not change the text,
// and a new enumerator yields its number until a case is added here.
std::string AnalyticsHelper::NameOf(RestartEventSources value) {
    // There is no default case, which lets compilers that check switches over enumerations warn
    // about an enumerator left out.
    switch (value) {
        case RestartEventSources::Rewards:
            return "Rewards";
        case RestartEventSources::Pause:
            return "Pause";
        case RestartEventSources::Network1:
            return "Network1";
        case RestartEventSources::Network2:
            return "Network2";
        case RestartEventSources::Cards:
            return "Cards";
        case RestartEventSources::Blueprints:
            return "Blueprints";
        case RestartEventSources::DailyChallenge:
            return "DailyChallenge";
    }
    // Reached only by a value without a case, such as an integer cast to the enumeration that is
    // out of its range; the caller still gets usable text instead of a failure.
    return Unnamed(value);
}

std::string AnalyticsHelper::NameOf(HomeEventSources value) {
    switch (value) {
        case HomeEventSources::Pause:
            return "Pause";
        case HomeEventSources::Rewards:
            return "Rewards";
    }
    return Unnamed(value);
}

std::string AnalyticsHelper::NameOf(DiagnosingIssues value) {
    switch (value) {
        case DiagnosingIssues::none:
            return "none";
        case DiagnosingIssues::FetchingOneSignalUserID:
            return "FetchingOneSignalUserID";
    }
    return Unnamed(value);
}

// Button events send this text as their ButtonID, while the snapshot gets the enumerator's number,
// so the two must keep describing the same button.
std::string AnalyticsHelper::NameOf(MainUIButtons value) {
    switch (value) {
        case MainUIButtons::none:
            return "none";
        case MainUIButtons::Daily_Event:
            return "Daily_Event";
        case MainUIButtons::Daily_Reward_Button:
            return "Daily_Reward_Button";
        case MainUIButtons::Free_Gift_Button:
            return "Free_Gift_Button";
        case MainUIButtons::Collecting_Daily_Reward:
            return "Collecting_Daily_Reward";
        case MainUIButtons::RateUs:
            return "RateUs";
        case MainUIButtons::VIP_Main:
            return "VIP_Main";
        case MainUIButtons::VIP_Upper:
            return "VIP_Upper";
        case MainUIButtons::VIP_Store:
            return "VIP_Store";
        case MainUIButtons::VIP_Garage:
            return "VIP_Garage";
        case MainUIButtons::Free_Coin:
            return "Free_Coin";
        case MainUIButtons::Quick_Race:
            return "Quick_Race";
        case MainUIButtons::Other_Mode:
            return "Other_Mode";
    }
    return Unnamed(value);
}

// "none" is an ordinary name here, and the offer button event does send it.
std::string AnalyticsHelper::NameOf(OfferButtons value) {
    switch (value) {
        case OfferButtons::none:
            return "none";
        case OfferButtons::MainUI:
            return "MainUI";
        case OfferButtons::StoreUI:
            return "StoreUI";
        case OfferButtons::AutoAppear:
            return "AutoAppear";
    }
    return Unnamed(value);
}

// The screen name serves as the parameter's key and the status as its value. With "Popup", "Shop"
// and "Yes", Firebase gets the event Popup with Shop = Yes. There is no data-store check and no
// snapshot step, so the event goes out at any stage of startup.
void AnalyticsHelper::RecordCustomEvent(const std::string& CustomEventName, const std::string& ScreenName,
                                        const std::string& AccepatnceStatus) {
    AnalyticsBackends::LogFirebase(CustomEventName, {{ScreenName, AccepatnceStatus}});
    // AppMetrica gets one more level than Firebase: the pair is wrapped in a map under the event's
    // own name, so the same example arrives as Popup, holding Popup, holding Shop = Yes.
    Platform::AppMetricaMap inner{{ScreenName, AccepatnceStatus}};
    AnalyticsBackends::ReportAppMetrica(CustomEventName, {{CustomEventName, std::move(inner)}});
}

// Before the data store is fully initialized this returns without setting anything and remembers
// no request, so the id reaches the back-ends only through a call made after that point.
void AnalyticsHelper::SetUserID(const std::string& /*oneSignalPlayerId*/) {
    // The stored id is the one every event carries; the argument may be stale.
    if (!DataManager::IsFullyInitialized()) return;
    // The two back-ends are tested separately, so the absence of one does not keep the id from the
    // other.
    if (auto* firebase = Context().firebase) firebase->SetUserId(DataManager::OneSignalPlayerId());
    if (auto* appMetrica = Context().appMetrica) appMetrica->SetUserProfileID(DataManager::OneSignalPlayerId());
}

}  // namespace Orvane::Services
