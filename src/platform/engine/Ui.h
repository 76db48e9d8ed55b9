// The few interface controls the services touch: a progress slider, a button, an image with
// a sprite name, and a text label.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "orvane/platform/engine/Component.h"

namespace Orvane::Platform {

class Slider : public Component {
public:
    float value = 0;
    float minValue = 0;
    float maxValue = 1;
    void SetValue(float v) { value = v < minValue ? minValue : (v > maxValue ? maxValue : v); }
};

class Button : public Component {
public:
    bool interactable = true;
    void AddListener(std::function<void()> listener) { listeners_.push_back(std::move(listener)); }
    void RemoveAllListeners() { listeners_.clear(); }
    // A press by the player: every listener, in the order added.
    void Click();

private:
    std::vector<std::function<void()>> listeners_;
};

class Image : public Component {
public:
    std::string sprite;
};

class Text : public Component {
public:
    std::string text;
};

}  // namespace Orvane::Platform
