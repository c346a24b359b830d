// wcnt32's worker protocol: how the worker and the dialog share the die flag,
// the worker's start and stop, and the posts that carry its titles and lines
// (see wcnt32worker.cpp). Private to the program: the walk (wcnt32.cpp) and the
// dialog use it.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "wcnt32.h"

namespace wcnt32 {

// Sizes of the fixed title fields: the dialog's title buffer and the window-list
// entry's (MAXNAMEL + 4, 63 characters and a NUL).
constexpr size_t kTitleSize = 255;
// Progress titles are coalesced at the source: a directory's title is posted
// when this much time has passed since the walk's last one (the first always).
constexpr auto kTitleInterval = std::chrono::milliseconds(16);

// prefix + text in buf (size bytes with the NUL); a text that does not fit is
// shortened at its start with "..." (the end of a path tells most).
void makeTitle(char* buf, size_t size, const char* prefix, const char* text);

// How a post waits when the queue is full.
enum class Wait {
    Once,   // progress titles: tried once (a newer title follows)
    Line,   // result lines: wait for room until the die flag is raised
    Final,  // the final title: as a line, but with the flag raised it still goes
            // out while the dialog makes room; it gives up after 10 ms without room
};

// Posts a heap copy of text, followed by `counts` after its NUL, with `cmd`,
// waiting for room as `wait` says (10 ms at a time, checking the die flag after
// each wait). A text not posted, and every text when the dialog is gone, is
// freed here.
bool postText(USHORT cmd, const char* text, size_t len, Wait wait, const PostCounts& counts);
// Posts the result line "%10lld PATH" of one directory, with the number of
// files below it.
void postLine(uint64_t total, uint64_t files, const std::string& path);
// Posts the title of the directory the walk enters, with what it has read so
// far; tried once (a newer title follows).
void postProgress(const std::string& path, const PostCounts& soFar);

// Lines and titles of an earlier walk are dropped; 0 marks the dialog's own.
bool currentWalk(MPARAM mp1);

// Starts a worker on `start` to display depth `walkDepth`, after stopping the
// one that runs: sets dir, depth and the walk number, creates the thread
// suspended and resumes it once tid holds its id. false when it cannot start
// (then tid is 0).
bool startWorker(const std::string& start, LONG walkDepth);

}  // namespace wcnt32
