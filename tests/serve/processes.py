"""Starting and stopping the processes of a test: each in its own process
group, stopped by its own id, and told to end should the test runner die."""
import ctypes
import os
import signal
import subprocess

_PR_SET_PDEATHSIG = 1
_libc = ctypes.CDLL(None, use_errno=True)


def start_process(args, before_exec=None, **kwargs):
    def child():
        _libc.prctl(_PR_SET_PDEATHSIG, signal.SIGTERM)
        if before_exec:
            before_exec()

    return subprocess.Popen(args, start_new_session=True, preexec_fn=child, close_fds=False,
                            stdin=subprocess.DEVNULL, **kwargs)


def stop_process(proc, grace=5.0):
    """Ends the process and its group (its group id is its own id)."""
    if proc.poll() is None:
        try:
            os.killpg(proc.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
        try:
            proc.wait(timeout=grace)
        except subprocess.TimeoutExpired:
            pass
    try:
        os.killpg(proc.pid, signal.SIGKILL)  # children left behind in the group
    except ProcessLookupError:
        pass
    if proc.poll() is None:
        proc.wait()
