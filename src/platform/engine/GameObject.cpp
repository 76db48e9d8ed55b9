/*
 * Carries activation through the object tree and delivers the life-cycle steps of attached
 * behaviours. An object counts as active only while its own flag and those of its ancestors are
 * set, so a flag change or a new component leads to Awake and OnEnable only then. Flags kept on
 * each behaviour stop a step from being sent twice when callbacks activate objects or add
 * components themselves.
 */
#include "orvane/platform/engine/GameObject.h"

#include <algorithm>

#include "orvane/platform/engine/Behaviour.h"
#include "orvane/platform/engine/Engine.h"

namespace Orvane::Platform {

GameObject::GameObject(Engine& engine, std::string name, std::string scene)
    : engine_(engine), name_(std::move(name)), scene_(std::move(scene)) {}

GameObject::~GameObject() = default;

bool GameObject::activeInHierarchy() const {
    for (const GameObject* o = this; o; o = o->parent_)
        if (!o->active_) return false;
    return !destroyed_;
}

void GameObject::SetActive(bool active) {
    if (active_ == active) return;
    // Compares the effective state before and after the flag changes. Under an inactive parent
    // both are false, so only the flag is stored, and the steps go out when the parent is
    // activated.
    bool wasActive = activeInHierarchy();
    active_ = active;
    bool nowActive = activeInHierarchy();
    if (wasActive != nowActive) PropagateActivation(nowActive);
}

// Sends the activation steps to this object's behaviours and to its children whose own flags
// let the change through.
void GameObject::PropagateActivation(bool nowActive) {
    Engine::StepDelivery delivery(engine_);
    // Indexed because a callback may add a component and reallocate the vector, which would
    // invalidate iterators.
    for (std::size_t i = 0; i < components_.size(); ++i) {
        auto* b = dynamic_cast<Behaviour*>(components_[i].get());
        if (!b) continue;
        if (nowActive) {
            if (!b->awoken_) {
                b->awoken_ = true;
                b->Awake();
            }
            if (b->enabled_ && !b->onEnableSent_ && !destroyed_) {
                b->onEnableSent_ = true;
                b->OnEnable();
            }
        } else {
            // Deactivating an object stops its behaviours' routines, as the engine does.
            engine_.StopRoutinesOf(b);
            if (b->onEnableSent_) {
                b->onEnableSent_ = false;
                b->OnDisable();
            }
        }
    }
    // Iterates over a copy, since a callback may reparent children and change the list.
    for (auto* child : std::vector<GameObject*>(children_))
        if (child->active_) child->PropagateActivation(nowActive);
}

void GameObject::SetParent(GameObject* parent) {
    if (parent_) {
        auto& siblings = parent_->children_;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
    }
    parent_ = parent;
    if (parent_) {
        parent_->children_.push_back(this);
        scene_ = parent_->scene_;
    }
}

GameObject* GameObject::FindChild(const std::string& name) const {
    for (auto* child : children_)
        if (child->name_ == name && !child->destroyed_) return child;
    return nullptr;
}

Component* GameObject::GetComponentByTypeName(const std::string& typeName) const {
    for (auto& c : components_)
        if (c->TypeName() == typeName) return c.get();
    return nullptr;
}

void GameObject::Attach(std::unique_ptr<Component> component) {
    component->gameObject_ = this;
    Component* raw = component.get();
    components_.push_back(std::move(component));
    auto* b = dynamic_cast<Behaviour*>(raw);
    // On an inactive object the behaviour stays unawoken until PropagateActivation reaches it.
    if (!b || !activeInHierarchy()) return;
    Engine::StepDelivery delivery(engine_);
    b->awoken_ = true;
    b->Awake();
    if (b->enabled_ && !b->onEnableSent_ && !destroyed_) {
        b->onEnableSent_ = true;
        b->OnEnable();
    }
}

}  // namespace Orvane::Platform
