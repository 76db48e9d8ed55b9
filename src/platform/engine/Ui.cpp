#include "orvane/platform/engine/Ui.h"

namespace Orvane::Platform {

void Button::Click() {
    if (!interactable) return;
    // A listener may add or remove listeners; run the ones present at the press.
    auto listeners = listeners_;
    for (auto& listener : listeners) listener();
}

}  // namespace Orvane::Platform
