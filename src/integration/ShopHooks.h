// The shop's hook points: the product id is recorded when the purchase starts, the product
// record again only when the store confirms it.
#pragma once

#include <string>

#include "orvane/analytics_events/AnalyticsHelper.h"

namespace Orvane::Services {

class ShopHooks {
public:
    // A buy button was pressed and the store purchase has just started.
    static void OnBuyButton(const std::string& productId);
    // The store completed a purchase of a catalogue product, after the game granted it.
    static void OnPurchaseConfirmed(const AnalyticsHelper::StoreProduct& product);
};

}  // namespace Orvane::Services
