// How the scripted player plays: the chances of its seeded choices and how long a level takes.
#pragma once

namespace Orvane::Sim {

struct PlayerBehaviour {
    double winChance = 0.6;
    double bombLossChance = 0.1;  // of the losses
    double restartChance = 0.3;   // after a loss: restart instead of going back to the map
    double wheelChance = 0.3;     // after a win: open the reward wheel
    double giftBoxChance = 0.25;  // after a win: open the gift box
    double purchaseChance = 0.1;  // per level: visit the shop and buy
    double purchaseCancelChance = 0.4;
    double freeVideoChance = 0.2;  // on the map: press the free-currency video button
    double menuVideoChance = 0.3;  // on a menu with a video button: press it
    double minLevelSeconds = 40;
    double maxLevelSeconds = 110;
};

}  // namespace Orvane::Sim
