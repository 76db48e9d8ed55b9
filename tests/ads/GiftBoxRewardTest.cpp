/*
 * Checks how a gift box reward is turned into what the player sees. The fixture builds a picture
 * object with two overlay children and two separate buttons, and the tests pass a boost type and a
 * picture index to SetGiftBoxReward. The index chooses the sprite and the boost type chooses the
 * overlay, independently of each other, and the buttons are hidden in both tests.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "orvane/ads/GiftBoxReward.h"
#include "orvane/platform/engine/Engine.h"
#include "orvane/platform/engine/Ui.h"
#include "support/ServicesTest.h"

namespace Orvane::Testing {
namespace {

using Services::GiftBoxReward;
using Services::GiftBoxRewardEntry;

class GiftBoxRewardTest : public ServicesTest {
protected:
    GiftBoxRewardTest() {
        auto& picture = engine->CreateGameObject("RewardPicture");
        picture.AddComponent<Platform::Image>().sprite = "empty";
        // The overlays are children of the picture, and the component is handed the buttons but
        // not these two, so it has to reach them through its own object.
        stripes = &engine->CreateGameObject("Stripes", &picture);
        moves = &engine->CreateGameObject("Moves", &picture);
        stripes->SetActive(false);
        moves->SetActive(false);
        claim = &engine->CreateGameObject("Claim");
        close = &engine->CreateGameObject("Close");
        reward = &picture.AddComponent<GiftBoxReward>();
        reward->boostSprites = {"moves", "bomb", "stripes"};
        reward->claimButton = claim;
        reward->closeButton = close;
    }
    std::string Sprite() const { return reward->gameObject().GetComponent<Platform::Image>()->sprite; }

    GiftBoxReward* reward = nullptr;
    Platform::GameObject *stripes = nullptr, *moves = nullptr, *claim = nullptr, *close = nullptr;
};

TEST_F(GiftBoxRewardTest, ShowsThePictureAndTheBoostOverlayAndHidesTheButtons) {
    struct Case {
        std::int32_t boostType;
        std::int32_t sprite;
        const char* picture;
        bool stripesShown;
        bool movesShown;
    };
    for (const Case& c :
         {Case{2, 2, "stripes", true, false}, Case{0, 0, "moves", false, true}, Case{1, 1, "bomb", false, false}}) {
        SCOPED_TRACE(c.boostType);
        // The objects are shared by the three cases, so overlays go off and buttons on before each
        // call; otherwise a result could be left over from the previous case.
        stripes->SetActive(false);
        moves->SetActive(false);
        claim->SetActive(true);
        close->SetActive(true);
        stripes->localRotation = {};
        reward->SetGiftBoxReward({c.boostType, c.sprite});
        EXPECT_EQ(Sprite(), c.picture);
        EXPECT_EQ(stripes->activeSelf(), c.stripesShown);
        EXPECT_EQ(moves->activeSelf(), c.movesShown);
        EXPECT_FALSE(claim->activeSelf());
        EXPECT_FALSE(close->activeSelf());
        if (c.stripesShown) {
            auto q = stripes->localRotation;
            EXPECT_FLOAT_EQ(q.x, 0);
            EXPECT_FLOAT_EQ(q.y, 0);
            // For a turn about z the quaternion holds the sine and cosine of half the angle. At
            // -20 degrees z is about -0.174 and w about 0.985, atan2 gives -10 degrees, and
            // doubling gives -20.
            EXPECT_NEAR(2 * std::atan2(q.z, q.w) * 180 / 3.14159265358979, -20, 1e-4);
        }
    }
}

TEST_F(GiftBoxRewardTest, PictureOutsideTheListKeepsTheOldOneAndSaysSo) {
    // Three sprites make 0 to 2 the valid indexes. With 7 the sprite stays and a message is
    // logged, but boost type 0 still shows the moves overlay and the buttons are still hidden.
    reward->SetGiftBoxReward({0, 7});
    EXPECT_EQ(Sprite(), "empty");
    EXPECT_TRUE(log().Contains("gift box reward picture 7 does not exist"));
    EXPECT_TRUE(moves->activeSelf());
    EXPECT_FALSE(claim->activeSelf());
}

}  // namespace
}  // namespace Orvane::Testing
