// Work that reads much and shares nothing split into parts, each on a
// thread of its own, for the caller to wait on: a read of the whole request
// log takes its time once per core, not once.
#pragma once

#include <cstddef>
#include <functional>

namespace qel {

// How many parts `count` items are worth, at least `minimum` items each:
// one per core at most, and at least one.
size_t partsFor(size_t count, size_t minimum);

// Runs work(part) for every part below `parts`, all at once (the parts past
// the first on threads below normal priority), and returns when all have
// ended; then rethrows the first part's failure, if any.
void runParts(size_t parts, const std::function<void(size_t part)>& work);

}  // namespace qel
