// What the read-ahead (readahead.cpp) does with a listing on its workers and
// on the walk's thread, from the listing's own operations (listing.cpp).
#pragma once

#include <cstddef>
#include <memory>

#include "node.h"
#include "state.h"

namespace walkint {

// Reads every name of the directory into the listing; NO_ERROR or the read's error.
APIRET readAll(State& m);

// Makes a listing whose entries are read the open listing of `node`'s directory.
void markOpen(State& m, std::shared_ptr<Node> node);

// Fetches the status of entry i of an open listing through `fd`, its directory;
// with `pack` false its time is kept in mtimes[i] for the walk's thread to pack.
void fetchStatus(State& m, int fd, size_t i, bool pack = true);

}  // namespace walkint
