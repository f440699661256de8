/*
 * Keeps a storyboard's controller factories and segue definitions in maps keyed by identifier, and
 * builds controllers from them. main() returns one function-local static board named "Main",
 * created on its first call. Each controller made here is tagged with this board and its
 * identifier through setStoryboardOrigin.
 */
#include "platform/ui/Storyboard.h"

#include "platform/ui/Controller.h"

namespace m2::platform::ui {

Storyboard::Storyboard(std::string name) : name_(std::move(name)) {}

Storyboard::~Storyboard() = default;

Storyboard& Storyboard::main() {
    static Storyboard board("Main");
    return board;
}

void Storyboard::registerController(const std::string& identifier, Factory make) {
    controllers_[identifier] = std::move(make);
}

void Storyboard::registerSegue(SegueDefinition segue) {
    // The key is copied before the move, so it does not depend on reading segue in the same
    // statement that moves from it.
    const std::string identifier = segue.identifier;
    segues_[identifier] = std::move(segue);
}

void Storyboard::clear() {
    controllers_.clear();
    segues_.clear();
    initial_.clear();
}

std::vector<std::string> Storyboard::controllerIdentifiers() const {
    std::vector<std::string> identifiers;
    identifiers.reserve(controllers_.size());
    // std::map keeps its keys sorted, so the identifiers come out in string order, for example
    // "About" before "Main".
    for (const auto& [identifier, factory] : controllers_) {
        identifiers.push_back(identifier);
    }
    return identifiers;
}

bool Storyboard::hasController(const std::string& identifier) const {
    return controllers_.contains(identifier);
}

std::optional<SegueDefinition> Storyboard::segue(const std::string& identifier) const {
    const auto found = segues_.find(identifier);
    if (found == segues_.end()) {
        return std::nullopt;
    }
    return found->second;
}

std::unique_ptr<Controller> Storyboard::instantiateControllerWithIdentifier(
    const std::string& identifier) {
    const auto found = controllers_.find(identifier);
    // A factory registered as an empty std::function counts as unknown. This returns nullptr
    // instead of throwing bad_function_call.
    if (found == controllers_.end() || !found->second) {
        return nullptr;
    }
    auto made = found->second();
    if (made) {
        made->setStoryboardOrigin(this, identifier);
    }
    return made;
}

std::unique_ptr<Controller> Storyboard::instantiateInitialController() {
    // If setInitialController was never called, this looks up the empty identifier.
    return instantiateControllerWithIdentifier(initial_);
}

}  // namespace m2::platform::ui
