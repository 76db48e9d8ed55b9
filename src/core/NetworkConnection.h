// The no-connection dialog of the connectivity gate: shown (pausing the game) while a check
// finds no network, hidden (resuming it) when a check finds one. Its retry button runs the
// bootstrap's check at once.
#pragma once

#include "orvane/platform/engine/Behaviour.h"
#include "orvane/platform/engine/Ui.h"

namespace Orvane::Services {

class NetworkConnection : public Platform::Behaviour {
public:
    Platform::Button* RetryConnection_Btn = nullptr;  // scene configuration
    bool IsPlay = false;                              // the dialog is shown

    void Start() override;
    void RetryConnection_Btn_OnClick();
    void Show();
    void Hide();
};

}  // namespace Orvane::Services
