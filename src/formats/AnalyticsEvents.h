// The catalogue of snapshot events: each event's fixed code, its name and the server event id
// it is recorded under. The device's manager records by it and the server's read side names
// and groups the stored snapshots by it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace Orvane::Formats {

enum class AnalyticsEvents : std::int32_t {
    Exceptions = 0,
    Item_Purchased = 1,
    Balance_Change = 2,
    Screen_Change = 3,
    Game_Play = 4,
    Touch = 5,
    Initialization = 6,
    Market_Purchases = 7,
    Level_Started = 8,
    Level_Finished = 9,
    Offer_Purchased = 10,
    Key_Usage = 11,
    Ad_Watched = 12,
    No_Ad = 13,
    Tapjoy_Offer_Completed = 14,
    Level_Up = 15,
    Level_Paused = 16,
    Level_Restarted = 17,
    Level_Exit = 18,
    Session_Start = 19,
    Session_End = 20,
    DeepLink_Received = 21,
    MainUIButtonClick = 22,
    OfferButtonClick = 23,
    Diagnose = 24,
};

// Codes run from 0 to ANALYTICS_EVENT_COUNT - 1.
inline constexpr std::int32_t ANALYTICS_EVENT_COUNT = 25;

// The enumerator's name ("Level_Started"); the code in digits for a value outside the catalogue.
std::string AnalyticsEventName(AnalyticsEvents event);
// The fixed server event id of an event (0 outside the catalogue), and the event of a server id
// (none for an id no event has).
std::int32_t ServerEventId(AnalyticsEvents event);
std::optional<AnalyticsEvents> EventOfServerId(std::int32_t serverEventId);

}  // namespace Orvane::Formats
