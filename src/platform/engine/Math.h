// Local positions and rotations of scene objects.
#pragma once

namespace Orvane::Platform {

struct Vector3 {
    float x = 0, y = 0, z = 0;
    bool operator==(const Vector3&) const = default;
};

struct Quaternion {
    float x = 0, y = 0, z = 0, w = 1;
    bool operator==(const Quaternion&) const = default;
    static Quaternion Identity() { return {}; }
};

}  // namespace Orvane::Platform
