#include "MessageWindowGuard.h"

// X11 and macOS deliver the message thread's messages without a window that a close request
// could destroy.
MessageWindowGuard::MessageWindowGuard (std::function<void()>) {}
MessageWindowGuard::~MessageWindowGuard() = default;
