// A close request that reaches JUCE's hidden message window (taskkill without /F sends WM_CLOSE to
// every top-level window of the process) must neither destroy it nor stop what the message
// thread is posted: the quit that the main window's close asks for travels that way.

#include "main/MessageWindowGuard.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <windows.h>

namespace juce
{
extern HWND juce_messageWindowHandle;
} // namespace juce

namespace
{
// Posts WM_CLOSE to the message window as taskkill does, then an async call after it; true if
// the call arrived within a generous bound.
bool asyncCallArrivesAfterAClose()
{
    EXPECT_TRUE (PostMessageW (juce::juce_messageWindowHandle, WM_CLOSE, 0, 0));
    // Let the close be handled before anything else is posted.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (100);

    auto arrived = std::make_shared<bool> (false);
    juce::MessageManager::callAsync ([arrived] { *arrived = true; });
    for (int i = 0; i < 100 && ! *arrived; ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    return *arrived;
}
} // namespace

TEST (MessageWindowGuard, ACloseRequestToTheMessageWindowKeepsMessagesFlowingAndIsPassedOn)
{
    // Wine makes windows only with a display (the test command's virtual one).
    ASSERT_TRUE (IsWindow (juce::juce_messageWindowHandle))
        << "JUCE's message window was not made: no display?";

    int closeRequests = 0;
    MessageWindowGuard guard ([&closeRequests] { ++closeRequests; });

    for (int round = 1; round <= 2; ++round)
    {
        SCOPED_TRACE (round);
        EXPECT_TRUE (asyncCallArrivesAfterAClose());
        EXPECT_TRUE (IsWindow (juce::juce_messageWindowHandle));
        EXPECT_EQ (closeRequests, round);
    }
}
