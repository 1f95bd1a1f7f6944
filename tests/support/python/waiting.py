"""Polling with a deadline: nothing in the tests assumes the machine is fast."""
import time


def wait_until(condition, timeout, what, interval=0.1):
    """Polls `condition` until true; raises with `what` after `timeout` seconds."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError("timed out after %d s waiting for %s" % (timeout, what))
        time.sleep(interval)
