#include "body/hierarchy_links.h"

#include <utility>

HierarchyLinks::HierarchyLinks(std::size_t jointCount)
    : hasParent(jointCount, false), setParent(jointCount), setSize(jointCount, 1) {
    for (std::size_t i = 0; i < jointCount; i++)
        setParent[i] = i;
}

std::size_t HierarchyLinks::FindSet(std::size_t joint) {
    std::size_t top = joint;
    while (setParent[top] != top)
        top = setParent[top];
    // Point every joint on the way straight at the set's representative,
    // which keeps later look-ups short.
    while (setParent[joint] != top) {
        const std::size_t next = setParent[joint];
        setParent[joint] = top;
        joint = next;
    }
    return top;
}

HierarchyLinks::Result HierarchyLinks::Link(std::size_t parent, std::size_t child) {
    if (parent == child)
        return Result::Loop;
    if (hasParent[child])
        return Result::SecondParent;
    std::size_t parentSet = FindSet(parent);
    std::size_t childSet = FindSet(child);
    // The child tops its tree; the parent in that same tree lies below it.
    if (parentSet == childSet)
        return Result::Loop;
    hasParent[child] = true;
    if (setSize[parentSet] < setSize[childSet])
        std::swap(parentSet, childSet);
    setParent[childSet] = parentSet;
    setSize[parentSet] += setSize[childSet];
    return Result::Linked;
}
