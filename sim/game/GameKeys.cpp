#include "sim/game/GameKeys.h"

#include "orvane/core/ServicesContext.h"
#include "orvane/platform/settings/Settings.h"

namespace Orvane::Sim {

namespace {
Platform::Settings& Store() { return *Services::Context().settings; }
}  // namespace

std::int32_t GameKeys::Gems() { return Store().GetInt("Gems", 0); }

void GameKeys::AddGems(std::int32_t amount) {
    std::int32_t gems = Gems() + amount;
    // A failed save is in the engine's log; the game goes on with the value it has.
    (void)Store().SetInt("Gems", gems < 0 ? 0 : gems);
}

std::int32_t GameKeys::Lives() { return Store().GetInt("Lifes", 0); }

void GameKeys::SetLives(std::int32_t lives) { (void)Store().SetInt("Lifes", lives); }

std::int32_t GameKeys::OpenLevel() { return Store().GetInt("OpenLevel", 1); }

void GameKeys::SetOpenLevel(std::int32_t level) { (void)Store().SetInt("OpenLevel", level); }

// The key's spelling is part of the stored data; changing it would make an installed game look
// never launched.
bool GameKeys::Launched() { return Store().GetInt("Lauched", 0) != 0; }

void GameKeys::MarkLaunched() {
    if (Launched()) return;
    (void)Store().SetInt("Lauched", 1);
    SetLives(FullLives);
}

}  // namespace Orvane::Sim
