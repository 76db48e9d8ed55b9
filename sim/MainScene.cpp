/*
 * Registers the main scene under its name and builds its "Game" object. The registered builder
 * copies the player's behaviour but refers to the caller's timeline, which must therefore outlive
 * any build of the scene.
 */
#include "sim/MainScene.h"

#include "platform/engine/Engine.h"

namespace Orvane::Sim {

void MainScene::Register(Platform::Engine& engine, const PlayerBehaviour& player, std::uint64_t seed,
                         Timeline& timeline) {
    engine.RegisterScene(Name, [player, seed, &timeline](Platform::Engine& e) { Build(e, player, seed, timeline); });
}

void MainScene::Build(Platform::Engine& engine, const PlayerBehaviour&, std::uint64_t, Timeline&) {
    engine.CreateGameObject("Game");
}

}  // namespace Orvane::Sim
