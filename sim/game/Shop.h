// The shop window and the platform store behind it: a buy button starts the store purchase
// (recorded at once); the store later confirms it (granted, then recorded) or the player
// cancels it (nothing more).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "orvane/platform/engine/Behaviour.h"

namespace Orvane::Sim {

struct ShopProduct {
    std::string id;
    double price;
    std::int32_t gems;
};

class Shop : public Platform::Behaviour {
public:
    static const std::vector<ShopProduct>& Catalogue();

    // An open shop arms the facade's one-shot purchase record.
    void OnEnable() override;

    void PressBuy(const std::string& productId);
    // The store's answers to the purchase in progress.
    void StoreConfirms();
    void StoreCancels();
    const std::optional<ShopProduct>& PurchaseInProgress() const { return pending_; }

private:
    std::optional<ShopProduct> pending_;
};

}  // namespace Orvane::Sim
