// IronSource analytics as the services use it: the app user id, the start with the settings the
// SDK keeps itself, real-money purchases, and the impression data the mediation service hands
// out (its full text). Main loop only.
#pragma once

#include <string>

namespace Orvane::Platform {

// A completed in-app purchase as IronSource analytics takes it.
struct IronSourcePurchase {
    std::string item;
    std::string category;
    double amountPaid = 0;
    std::string placement;
    std::string currency;

    bool operator==(const IronSourcePurchase&) const = default;
};

// The mediation that produced an impression record.
enum class ImpressionMediation { IronSource };

class IronSourceAnalyticsSdk {
public:
    virtual ~IronSourceAnalyticsSdk() = default;

    virtual void SetAppUserId(const std::string& appUserId) = 0;
    // Starts with the settings stored in the SDK.
    virtual void Start() = 0;
    virtual void LogInAppPurchase(const IronSourcePurchase& purchase) = 0;
    virtual void HandleImpressionData(ImpressionMediation mediation, const std::string& allData) = 0;
};

}  // namespace Orvane::Platform
