/*
 * Translates between an event's code, its name and its server id. Two tables indexed by the code
 * hold the data, and a shared range check guards the lookups that start from an event.
 */
#include "orvane/formats/AnalyticsEvents.h"

namespace Orvane::Formats {

namespace {

// The position is the code, so entries must keep the order of the AnalyticsEvents values.
const char* const kEventNames[ANALYTICS_EVENT_COUNT] = {
    "Exceptions",
    "Item_Purchased",
    "Balance_Change",
    "Screen_Change",
    "Game_Play",
    "Touch",
    "Initialization",
    "Market_Purchases",
    "Level_Started",
    "Level_Finished",
    "Offer_Purchased",
    "Key_Usage",
    "Ad_Watched",
    "No_Ad",
    "Tapjoy_Offer_Completed",
    "Level_Up",
    "Level_Paused",
    "Level_Restarted",
    "Level_Exit",
    "Session_Start",
    "Session_End",
    "DeepLink_Received",
    "MainUIButtonClick",
    "OfferButtonClick",
    "Diagnose",
};
// The ids don't follow the code order: codes 1, 2 and 5 give 52, 51 and 53, and code 24 jumps to
// 80. They can't be computed from the code.
constexpr std::int32_t kServerEventIds[ANALYTICS_EVENT_COUNT] = {50, 52, 51, 54, 55, 53, 56, 57, 58, 59, 60, 61, 62,
                                                                 63, 64, 65, 66, 67, 68, 69, 70, 71, 72, 73, 80};

bool InCatalogue(std::int32_t code) { return code >= 0 && code < ANALYTICS_EVENT_COUNT; }

}  // namespace

std::string AnalyticsEventName(AnalyticsEvents event) {
    const auto code = static_cast<std::int32_t>(event);
    return InCatalogue(code) ? kEventNames[code] : std::to_string(code);
}

std::int32_t ServerEventId(AnalyticsEvents event) {
    const auto code = static_cast<std::int32_t>(event);
    return InCatalogue(code) ? kServerEventIds[code] : 0;
}

std::optional<AnalyticsEvents> EventOfServerId(std::int32_t serverEventId) {
    // No table entry is 0, so the 0 that ServerEventId gives for an unknown event finds nothing
    // here.
    for (std::int32_t code = 0; code < ANALYTICS_EVENT_COUNT; ++code) {
        if (kServerEventIds[code] == serverEventId) return static_cast<AnalyticsEvents>(code);
    }
    return std::nullopt;
}

}  // namespace Orvane::Formats
