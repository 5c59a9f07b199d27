#pragma once

#include <cstddef>
#include <vector>

// The parent links of joints numbered 0 to n - 1 while a hierarchy is read.
// Each link is checked as it comes, in near-constant time, so that a long
// chain is read in linear time: the joints linked so far form trees, kept
// as the sets of a union-find. A joint that has no parent yet is the top of
// its tree, so linking it below a joint of the same tree would close a loop.
class HierarchyLinks {
public:
    enum class Result { Linked, SecondParent, Loop };

    explicit HierarchyLinks(std::size_t jointCount);

    // Makes `child` a child of `parent` unless that would give `child` a
    // second parent or make it its own ancestor. A joint listed as its own
    // child is a loop even when it already has a parent.
    Result Link(std::size_t parent, std::size_t child);

private:
    std::size_t FindSet(std::size_t joint);

    std::vector<bool> hasParent;
    std::vector<std::size_t> setParent;
    std::vector<std::size_t> setSize;
};
