// A test thread's session with the window layer, without a terminal: its
// anchor block and a message queue of 50 messages, and the loops that dispatch
// what is queued. The window layer's tests and wcnt32's share it; a test that
// includes it links the window layer (pmwin, or wcnt32core).
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "pmwin.h"

namespace testsupport {

class PmSession {
public:
    // Initializes the layer and creates the queue (a test's SetUp calls it).
    void openSession() {
        hab = WinInitialize(PMINIT_NOTERMINAL);
        ASSERT_NE(hab, 0u);
        hmq = WinCreateMsgQueue(hab, 50);
        ASSERT_NE(hmq, 0u);
    }
    // Destroys the queue and ends the layer (after the test's windows are gone).
    void closeSession() {
        WinDestroyMsgQueue(hmq);
        WinTerminate(hab);
    }
    // Dispatches everything queued.
    void pump() {
        QMSG m;
        while (WinPeekMsg(hab, &m, 0, 0, 0, PM_REMOVE)) WinDispatchMsg(hab, &m);
    }
    // Dispatches messages until cond() holds; false after `seconds`.
    bool pumpUntil(const std::function<bool()>& cond, int seconds = 60) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (!cond()) {
            QMSG m;
            if (WinPeekMsg(hab, &m, 0, 0, 0, PM_REMOVE)) {
                WinDispatchMsg(hab, &m);
                continue;
            }
            if (std::chrono::steady_clock::now() > deadline) return false;
            pmWaitMsg(hab, 20);
        }
        return true;
    }

    HAB hab = 0;
    HMQ hmq = 0;
};

}  // namespace testsupport
