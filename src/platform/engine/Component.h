// A component of a scene object. Behaviours (with life-cycle steps) and the small UI controls
// derive from it. Components are owned by their object.
#pragma once

#include <string>
#include <string_view>
#include <typeinfo>

namespace Orvane::Platform {

class GameObject;
class Engine;

class Component {
public:
    virtual ~Component() = default;

    GameObject& gameObject() const { return *gameObject_; }
    Engine& engine() const;

    // The component's type name as scene data names it ("LevelManager"): the class name
    // without namespaces unless a component says otherwise.
    virtual std::string TypeName() const;

private:
    friend class GameObject;
    GameObject* gameObject_ = nullptr;
};

// Class name of a type without its namespaces ("Orvane::Sim::LevelManager" -> "LevelManager").
std::string ShortTypeName(const std::type_info& type);

}  // namespace Orvane::Platform
