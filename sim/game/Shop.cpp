/*
 * Keeps the chosen product pending from PressBuy until the store answers: a confirmation adds its
 * gems, records the purchase and clears it, a cancellation just clears it.
 */
#include "sim/game/Shop.h"

#include "orvane/integration/ShopHooks.h"
#include "sim/game/GameKeys.h"

namespace Orvane::Sim {

const std::vector<ShopProduct>& Shop::Catalogue() {
    static const std::vector<ShopProduct> products{
        {"com.plumdrop.gems_small", 0.99, 100},
        {"com.plumdrop.gems_medium", 4.99, 600},
        {"com.plumdrop.gems_large", 9.99, 1500},
    };
    return products;
}

void Shop::OnEnable() { Services::AnalyticsHelper::IsPurchaseLoggingEnabled = true; }

void Shop::PressBuy(const std::string& productId) {
    for (const auto& product : Catalogue())
        if (product.id == productId) pending_ = product;
    if (!pending_) return;
    Services::ShopHooks::OnBuyButton(productId);
}

void Shop::StoreConfirms() {
    // A confirmation with nothing pending, such as a second one for the same purchase, grants and
    // records nothing.
    if (!pending_) return;
    GameKeys::AddGems(pending_->gems);
    Services::ShopHooks::OnPurchaseConfirmed({pending_->id, pending_->price, "USD"});
    pending_.reset();
}

void Shop::StoreCancels() { pending_.reset(); }

}  // namespace Orvane::Sim
