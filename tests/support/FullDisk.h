#pragma once

#include <cstdint>
#include <memory>

namespace zvtest
{
/** While it lives, this process's writes fail as on a full disk once a file would grow beyond
    `maxBytes`, and work again after it. Each platform makes the fault its own way
    (FullDisk_<platform>.cpp):

    - POSIX: the process's file-size limit (root included, which a real full disk would not
      stop); writes beyond it come up short and SIGXFSZ is ignored so the process survives them.
    - Windows: the temporary folder's disk is filled until nothing more fits (a stricter form of
      the same fault: any new bytes fail), and emptied again on destruction. Only a small disk is
      ever filled: under Wine the test runner mounts a small file system of the test's own there
      (tests/support/wine-private-run.sh); on a large disk the fault is refused.

    `isActive()` is false when the fault could not be made. */
class ScopedFullDisk
{
public:
    explicit ScopedFullDisk (std::int64_t maxBytes);
    ~ScopedFullDisk();

    bool isActive() const;

    ScopedFullDisk (const ScopedFullDisk&) = delete;
    ScopedFullDisk& operator= (const ScopedFullDisk&) = delete;

private:
    struct State;
    std::unique_ptr<State> state;
};
} // namespace zvtest
