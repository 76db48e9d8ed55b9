// Economy events: shop and store purchases, key use, offers, completed offer-wall rewards, and
// the no-ad event that says why a placement showed nothing.
#include "orvane/analytics_events/AnalyticsBackends.h"
#include "orvane/analytics_events/AnalyticsHelper.h"
#include "orvane/analytics_events/EventParameters.h"
#include "orvane/analytics_events/FirebaseNames.h"
#include "orvane/core/DataManager.h"

namespace Orvane::Services {

using namespace AnalyticsBackends;

namespace {

// The limit counts characters, not bytes, so an id with multi-byte characters can still take more
// than 20 bytes.
constexpr std::size_t StoreItemMaxCharacters = 20;

// In UTF-8 the second and later bytes of a character have the top bits 10. The mask keeps just
// those two bits: 0xA9 gives 0x80 and is a continuation, while the lead byte 0xC3 gives 0xC0 and
// is not.
bool IsUtf8Continuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

// The last `count` characters of a UTF-8 text, never splitting a character.
std::string LastCharacters(const std::string& text, std::size_t count) {
    // Walks back from the end, one whole character per round. For "aé" (3 bytes) and a count of 1,
    // start goes from 3 to 2, finds a continuation byte, moves on to 1 and stops at the lead byte,
    // so "é" is returned.
    std::size_t start = text.size();
    for (std::size_t taken = 0; start > 0 && taken < count; ++taken) {
        --start;
        while (start > 0 && IsUtf8Continuation(text[start])) --start;
    }
    // A text with no more than count characters brings start down to 0 and comes back whole; an
    // empty one stays empty.
    return text.substr(start);
}

}  // namespace

void AnalyticsHelper::RecordPurchase(const std::string& iD) {
    // This check comes before the arm is touched, so a call made too early leaves the arm set for
    // a later purchase.
    if (!DataManager::IsFullyInitialized()) return;
    if (!IsPurchaseLoggingEnabled) return;
    // The arm is used up here, even when the player id check below stops the event.
    IsPurchaseLoggingEnabled = false;
    if (DataManager::OneSignalPlayerId().empty()) return;

    SetSnapshotKey(Formats::AnalyticsEvents::Item_Purchased, "item", iD);

    EventParameters parameters;
    parameters.Text("item", iD);
    parameters.CustomID();
    parameters.BalanceBlock();
    LogFirebase("Purchase", parameters.firebase);
    LogCrashlytics("AnalyticsHelper.RecordPurchase: " + iD);
    ReportAppMetrica("Purchase", parameters.appMetrica);
    RegisterSnapshot(Formats::AnalyticsEvents::Item_Purchased);
}

void AnalyticsHelper::RecordMarketPurchaseSuccess(const std::string& PviName, std::int32_t PviPrice) {
    if (!DataManager::IsFullyInitialized()) return;
    if (!IsMarketPurchaseLoggingEnabled) return;
    // One armed flag lets one purchase through; further calls return above until the flag is set
    // again. Unlike RecordPurchase, there is no player id check here, so CustomID can go out as
    // empty text.
    IsMarketPurchaseLoggingEnabled = false;

    constexpr auto event = Formats::AnalyticsEvents::Market_Purchases;
    // The one name the caller gives fills ItemId, Id and Name alike, here and in the back-end
    // parameters below.
    SetSnapshotKey(event, "ItemId", PviName);
    SetSnapshotKey(event, "Id", PviName);
    SetSnapshotKey(event, "Name", PviName);
    SetSnapshotKey(event, "Price", std::to_string(PviPrice));

    EventParameters parameters;
    parameters.Text("ItemId", PviName);
    parameters.Text("Id", PviName);
    parameters.Text("Name", PviName);
    parameters.Integer("Price", PviPrice);
    parameters.CustomID();
    parameters.BalanceBlock();
    LogFirebase("MarketPurchase", parameters.firebase);
    ReportAppMetrica("MarketPurchase", parameters.appMetrica);
    RegisterSnapshot(event);
}

// Goes to IronSource alone, with no snapshot and no start-up gate; the one condition is that the
// IronSource back-end is present.
void AnalyticsHelper::RecordRealmoneyPurchaseSuccess(const StoreProduct& prod) {
    auto* ironSource = IronSourceAnalytics();
    if (!ironSource) return;
    Platform::IronSourcePurchase purchase;
    // The end of the id is kept because product ids often share their beginning:
    // "com.studio.game.coins_pack_large" becomes "ame.coins_pack_large".
    purchase.item = LastCharacters(prod.id, StoreItemMaxCharacters);
    purchase.category = "gold";
    purchase.amountPaid = prod.localizedPrice;
    purchase.placement = "store";
    // A missing currency code and one that is present but empty both end up as the fallback below.
    purchase.currency = prod.isoCurrencyCode.value_or("");
    if (purchase.currency.empty()) purchase.currency = "TRY";
    ironSource->LogInAppPurchase(purchase);
}

void AnalyticsHelper::RecordKeyUsage(bool HasKey, const std::string& reason, const std::string& description,
                                     const std::optional<std::string>& CarId, bool consume) {
    if (!DataManager::IsFullyInitialized()) return;

    // A missing CarId is treated like an empty one: the snapshot still gets its Car key, with
    // empty text, while the back-ends get no Car parameter at all.
    const std::string car = CarId.value_or("");
    constexpr auto event = Formats::AnalyticsEvents::Key_Usage;
    SetSnapshotKey(event, "HasKey", HasKey);
    SetSnapshotKey(event, "Reason", reason);
    SetSnapshotKey(event, "Description", description);
    SetSnapshotKey(event, "XP", DataManager::GetLevelXp());
    SetSnapshotKey(event, "IsConsume", consume);
    SetSnapshotKey(event, "Car", car);

    EventParameters parameters;
    // The spend is always reported against the third virtual currency, whatever the reason or the
    // consume flag says.
    parameters.Text(FirebaseNames::ParameterVirtualCurrencyName, DataManager::NameVirtualCurrency3);
    parameters.Boolean("HasKey", HasKey);
    parameters.Text("Reason", reason);
    parameters.Text("Description", description);
    parameters.Integer("XP", DataManager::GetLevelXp());
    parameters.Boolean("IsConsume", consume);
    parameters.CustomID();
    // BalanceBlock would add XP a second time, since it is already in the list above.
    parameters.CurrencyBalances();
    if (!car.empty()) parameters.Text("Car", car);
    LogFirebase(FirebaseNames::EventSpendVirtualCurrency, parameters.firebase);
    ReportAppMetrica(FirebaseNames::EventSpendVirtualCurrency, parameters.appMetrica);
    RegisterSnapshot(event);
}

void AnalyticsHelper::RecordOffer(const std::string& OfferName, const std::string& OfferDisplayName,
                                  const std::string& OfferType, const std::string& OfferPrice) {
    if (!DataManager::IsFullyInitialized()) return;

    constexpr auto event = Formats::AnalyticsEvents::Offer_Purchased;
    SetSnapshotKey(event, "DisplayName", OfferDisplayName);
    SetSnapshotKey(event, "Name", OfferName);
    SetSnapshotKey(event, "Type", OfferType);
    SetSnapshotKey(event, "Price", OfferPrice);

    EventParameters parameters;
    parameters.Text("DisplayName", OfferDisplayName);
    parameters.Text("Name", OfferName);
    parameters.Text("Type", OfferType);
    // The price is passed on as the caller's text, without parsing, unlike the integer price of a
    // market purchase.
    parameters.Text("Price", OfferPrice);
    parameters.CustomID();
    parameters.BalanceBlock();
    LogFirebase("Offers", parameters.firebase);
    ReportAppMetrica("Offers", parameters.appMetrica);
    RegisterSnapshot(event);
}

// The back-ends get just the currency and the amount here: neither CustomID nor the balances are
// added.
void AnalyticsHelper::CompletedTapjoyOffer(const std::string& currency, std::int32_t amount) {
    if (!DataManager::IsFullyInitialized()) return;

    constexpr auto event = Formats::AnalyticsEvents::Tapjoy_Offer_Completed;
    SetSnapshotKey(event, "Currency", currency);
    SetSnapshotKey(event, "Amount", amount);

    EventParameters parameters;
    parameters.Text(FirebaseNames::ParameterVirtualCurrencyName, currency);
    parameters.Integer(FirebaseNames::ParameterValue, amount);
    LogFirebase("TapjoyOffer", parameters.firebase);
    ReportAppMetrica("TapjoyOffer", parameters.appMetrica);
    RegisterSnapshot(event);
}

void AnalyticsHelper::NoAd(const std::string& type, const std::string& reason) {
    if (!DataManager::IsFullyInitialized()) return;

    // The keys are set under the same event value that RegisterSnapshot is given at the end; keep
    // the two in step when changing either.
    SetSnapshotKey(Formats::AnalyticsEvents::No_Ad, "Type", type);
    SetSnapshotKey(Formats::AnalyticsEvents::No_Ad, "Reason", reason);

    EventParameters parameters;
    parameters.Text("Type", type);
    parameters.Text("Reason", reason);
    parameters.CustomID();
    LogFirebase("NoAd", parameters.firebase);
    ReportAppMetrica("NoAd", parameters.appMetrica);
    RegisterSnapshot(Formats::AnalyticsEvents::No_Ad);
}

}  // namespace Orvane::Services
