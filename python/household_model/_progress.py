"""Progress of a sweep on standard error: a tqdm bar when tqdm is installed
(Debian: python3-tqdm), otherwise one line per finished run with the runs
done, the pace and the time left at that pace."""

import sys
import time


class SweepProgress:
    """Counts finished runs of a sweep of `total` runs, `done` of them already
    done (by an earlier session on the same folder). Silent unless `enabled`."""

    def __init__(self, total, done=0, enabled=True, stream=None):
        self.total = total
        self.done = done
        self._done_at_start = done
        self._enabled = enabled and total > done
        self._stream = stream
        self._start = time.monotonic()
        self._bar = None
        if not self._enabled:
            return
        try:
            from tqdm import tqdm
        except ImportError:
            return
        self._bar = tqdm(total=total, initial=done, unit="run", desc="sweep", file=self._out(),
                         dynamic_ncols=True, smoothing=0.1)

    def _out(self):
        # Looked up at each use, so a redirected sys.stderr is followed.
        return self._stream if self._stream is not None else sys.stderr

    def run_finished(self):
        self.done += 1
        if not self._enabled:
            return
        if self._bar is not None:
            self._bar.update(1)
            return
        out = self._out()
        if out is None:
            return
        elapsed = time.monotonic() - self._start
        made = self.done - self._done_at_start
        pace = made / elapsed * 60 if elapsed > 0 else 0.0
        left = self.total - self.done
        line = f"sweep: {self.done} of {self.total} runs done, {pace:.1f} runs/min"
        if left > 0 and pace > 0:
            line += f", about {_duration(left / pace * 60)} left"
        print(line, file=out, flush=True)

    def close(self):
        if self._bar is not None:
            self._bar.close()
            self._bar = None


def _duration(seconds):
    if seconds < 90:
        return f"{seconds:.0f} s"
    if seconds < 90 * 60:
        return f"{seconds / 60:.0f} min"
    return f"{seconds / 3600:.1f} h"
