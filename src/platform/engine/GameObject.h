// A scene object: a name, an active flag, children, a local position and rotation, and
// components. Objects are created and destroyed through the Engine, which owns them.
#pragma once

#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "orvane/platform/engine/Component.h"
#include "orvane/platform/engine/Math.h"

namespace Orvane::Platform {

class Behaviour;

class GameObject {
public:
    GameObject(Engine& engine, std::string name, std::string scene);
    ~GameObject();
    GameObject(const GameObject&) = delete;
    GameObject& operator=(const GameObject&) = delete;

    const std::string& name() const { return name_; }
    void SetName(std::string name) { name_ = std::move(name); }
    Engine& engine() const { return engine_; }
    const std::string& scene() const { return scene_; }

    // Active flag of this object alone, and whether it and every parent are active.
    bool activeSelf() const { return active_; }
    bool activeInHierarchy() const;
    void SetActive(bool active);

    bool IsDestroyed() const { return destroyed_; }

    GameObject* parent() const { return parent_; }
    const std::vector<GameObject*>& children() const { return children_; }
    void SetParent(GameObject* parent);
    // Direct child with that name, active or not.
    GameObject* FindChild(const std::string& name) const;

    Vector3 localPosition;
    Quaternion localRotation;

    template <typename T, typename... Args>
    T& AddComponent(Args&&... args) {
        auto owned = std::make_unique<T>(std::forward<Args>(args)...);
        T& ref = *owned;
        Attach(std::move(owned));
        return ref;
    }

    template <typename T>
    T* GetComponent() const {
        for (auto& c : components_)
            if (auto* t = dynamic_cast<T*>(c.get())) return t;
        return nullptr;
    }

    // This object's or a descendant's component; inactive objects only when asked.
    template <typename T>
    T* GetComponentInChildren(bool includeInactive = false) const {
        if (!includeInactive && !activeInHierarchy()) return nullptr;
        if (auto* t = GetComponent<T>()) return t;
        for (auto* child : children_)
            if (auto* t = child->GetComponentInChildren<T>(includeInactive)) return t;
        return nullptr;
    }

    Component* GetComponentByTypeName(const std::string& typeName) const;
    const std::vector<std::unique_ptr<Component>>& components() const { return components_; }

private:
    friend class Engine;
    void Attach(std::unique_ptr<Component> component);
    void PropagateActivation(bool nowActive);

    Engine& engine_;
    std::string name_;
    std::string scene_;
    bool active_ = true;
    bool destroyed_ = false;
    GameObject* parent_ = nullptr;
    std::vector<GameObject*> children_;
    std::vector<std::unique_ptr<Component>> components_;
};

}  // namespace Orvane::Platform
