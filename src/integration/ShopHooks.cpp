/*
 * Forwards the start and the confirmation of a purchase to analytics; only the start refreshes the
 * data first.
 */
#include "orvane/integration/ShopHooks.h"

#include "orvane/core/DataManager.h"

namespace Orvane::Services {

void ShopHooks::OnBuyButton(const std::string& productId) {
    DataManager::UpdateData();
    AnalyticsHelper::RecordPurchase(productId);
}

void ShopHooks::OnPurchaseConfirmed(const AnalyticsHelper::StoreProduct& product) {
    AnalyticsHelper::RecordRealmoneyPurchaseSuccess(product);
}

}  // namespace Orvane::Services
