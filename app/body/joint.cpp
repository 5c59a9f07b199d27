#include "body/joint.h"

Joint::~Joint() {
    // Left to itself, each joint would destroy its children from inside its
    // own destructor, one stack frame per level: a long chain of joints
    // would run the call stack out. Children this joint alone still holds
    // are taken apart here, one at a time.
    std::vector<std::shared_ptr<Joint>> pending = std::move(children);
    while (!pending.empty()) {
        std::shared_ptr<Joint> joint = std::move(pending.back());
        pending.pop_back();
        // With ours the only reference nobody can take another (joints have
        // no weak references); a joint held elsewhere keeps its children.
        if (joint.use_count() == 1) {
            for (std::shared_ptr<Joint>& child : joint->children)
                pending.push_back(std::move(child));
            joint->children.clear();
        }
    }
}
