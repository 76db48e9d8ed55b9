#include "analytics_pipeline/Analytics_Manager.h"

namespace Orvane::Services {

namespace {
const char* const kEventNames[] = {
    "Exceptions",        "Item_Purchased",  "Balance_Change",    "Screen_Change",     "Game_Play",
    "Touch",             "Initialization",  "Market_Purchases",  "Level_Started",     "Level_Finished",
    "Offer_Purchased",   "Key_Usage",       "Ad_Watched",        "No_Ad",             "Tapjoy_Offer_Completed",
    "Level_Up",          "Level_Paused",    "Level_Restarted",   "Level_Exit",        "Session_Start",
    "Session_End",       "DeepLink_Received", "MainUIButtonClick", "OfferButtonClick", "Diagnose",
};
}  // namespace

std::string Analytics_Manager::Request::ToString() const {
    return "Key = " + Key + " :: Event =" + AnalyticsEventName(Event);
}

Analytics_Manager::Analytics_Manager() {
    const std::int32_t ids[] = {50, 52, 51, 54, 55, 53, 56, 57, 58, 59, 60, 61, 62,
                                63, 64, 65, 66, 67, 68, 69, 70, 71, 72, 73, 80};
    for (std::int32_t code = 0; code < 25; ++code) eventsIDs_[static_cast<AnalyticsEvents>(code)] = ids[code];
}

Analytics_Manager::~Analytics_Manager() {
    if (Instance == this) Instance = nullptr;
}

void Analytics_Manager::Awake() { Instance = this; }

void Analytics_Manager::OnDestroy() {
    if (Instance == this) Instance = nullptr;
}

void Analytics_Manager::Initialize() {}

void Analytics_Manager::Initialize(std::int32_t controlParametersFileVersion, std::int32_t keysIndicesFileVersion,
                                   std::int32_t analyticsFileSizeToUpload) {
    ControlParametersFile_Version = controlParametersFileVersion;
    KeysIndicesFile_Version = keysIndicesFileVersion;
    AnalyticsFile_SizeToUpload = analyticsFileSizeToUpload;
    Initialize();
}

void Analytics_Manager::RegisterEvent(AnalyticsEvents) {}
void Analytics_Manager::RegisterManualKey(AnalyticsEvents, const std::string&, Platform::Value) {}
void Analytics_Manager::SetKeyValue(AnalyticsEvents, const std::string&, Platform::Value) {}

void Analytics_Manager::SetServer_Time(DateTime serverTime) { server_time = serverTime; }

std::string Analytics_Manager::AnalyticsEventName(AnalyticsEvents event) {
    auto code = static_cast<std::int32_t>(event);
    if (code < 0 || code >= 25) return std::to_string(code);
    return kEventNames[code];
}

}  // namespace Orvane::Services
