// The descriptors of the process, shared out once from its limit between the
// walk and the work done ahead of it on other threads.
//
// The limit is read once, the first time anything asks (a pool of threads
// asks before its first thread starts): the soft limit is first raised to the
// hard one, the descriptors already open are counted, and the descriptor
// table is grown to hold the shares below, so that it never has to grow while
// threads run (growing a table that several threads share makes every thread
// that opens a file wait for the others).
//
// What is left above the descriptors already open is shared out three ways:
// - a reserve (kReserve) that nothing holds for long: the file the walk opens
//   for a test, the step of a re-open, the C library and a command's pipes;
// - the walk's listings: each directory of the descent keeps its descriptor,
//   and beyond this share the shallowest gives it up (see reopen.h);
// - the helpers' share: every descriptor a worker opens (a directory read
//   ahead, a file searched on a worker) and every descriptor kept for them (a
//   directory whose files or sub-directories are handed out). A helper only
//   ever takes one when the share has one free, and never waits for one: the
//   work it could not do is done by the walk in its turn.
// So the walk always finds the descriptors it needs, and the answers are the
// same at every limit and thread count. Below kMinimumLimit descriptors the
// tools still work one at a time, with no helper descriptor at all.
#pragma once

namespace host {

struct DescriptorShares {
    int limit = 0;         // the soft limit, after raising it
    int base = 0;          // open when the shares were worked out
    int walkListings = 0;  // the walk's listings that keep their descriptor
    int helpers = 0;       // the helpers' share
};

// Descriptors kept free for what the walk opens only for a moment.
constexpr int kReserve = 4;
// The smallest limit at which the helpers have a descriptor of their own.
constexpr int kMinimumLimit = 10;

// The shares, worked out on first call (see above); the same ever after.
const DescriptorShares& descriptorShares();

// Takes one descriptor of the helpers' share: false when none is free (the
// caller then leaves the work to the walk). Each true is given back with
// giveHelperDescriptor() once the descriptor is closed.
bool takeHelperDescriptor();
void giveHelperDescriptor();
// Descriptors of the helpers' share held now (for tests).
int helperDescriptorsHeld();

}  // namespace host
