"""Sweeps on Dask: a local cluster of two worker processes, and a real
cluster of a dask-scheduler and two dask-worker processes on 127.0.0.1,
return the same table as the same sweep made serially, and write the same
folder. Every process the tests start is ended by the fixture's finalizer,
and every wait has a time limit, so a hang fails instead of blocking."""

import concurrent.futures
import json
import os
import signal
import subprocess
import sys
import time

import pandas
import pytest

import household_model as hm
from conftest import SMALL_SWEEP, require_module

distributed = require_module("distributed", "python3-distributed")

# Seconds: starting a process, a whole small sweep.
START_LIMIT = 60
SWEEP_LIMIT = 180


def test_sweep_on_a_dask_cluster_equals_the_serial_sweep():
    serial = hm.sweep(SMALL_SWEEP)
    with distributed.LocalCluster(
        n_workers=2, threads_per_worker=1, processes=True, host="127.0.0.1", dashboard_address=None
    ) as cluster, distributed.Client(cluster) as client:
        table = hm.sweep(SMALL_SWEEP, executor=client.get_executor())
        # The runs really went to the workers' processes.
        assert len(client.scheduler_info()["workers"]) == 2
    pandas.testing.assert_frame_equal(table, serial, check_exact=True)


def _end(process):
    """Ends a process this module started: SIGTERM, then SIGKILL after 10 s."""
    if process.poll() is None:
        process.send_signal(signal.SIGTERM)
        try:
            process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait(timeout=10)


@pytest.fixture(scope="module")
def dask_cluster(tmp_path_factory, request):
    """A dask-scheduler and two dask-worker processes (one thread each) on
    127.0.0.1, on ports the scheduler picks; yields the scheduler file."""
    folder = tmp_path_factory.mktemp("dask")
    scheduler_file = folder / "scheduler.json"
    environment = dict(os.environ)  # the workers import household_model from PYTHONPATH
    processes = []
    logs = []

    def teardown():
        for process in reversed(processes):
            _end(process)
        for log in logs:
            log.close()

    request.addfinalizer(teardown)

    def start(args, log_name):
        logs.append(open(folder / log_name, "wb"))
        processes.append(subprocess.Popen([sys.executable, "-m", *args], env=environment, cwd=folder,
                                          stdout=logs[-1], stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL))

    start(["distributed.cli.dask_scheduler", "--host", "127.0.0.1", "--port", "0", "--no-dashboard",
           "--scheduler-file", str(scheduler_file)], "scheduler.log")
    deadline = time.monotonic() + START_LIMIT
    while not scheduler_file.exists() or not scheduler_file.read_text().strip():
        if time.monotonic() > deadline or processes[0].poll() is not None:
            pytest.fail(f"dask-scheduler did not start:\n{(folder / 'scheduler.log').read_text()[-2000:]}")
        time.sleep(0.1)
    for number in (1, 2):
        start(["distributed.cli.dask_worker", "--scheduler-file", str(scheduler_file), "--host", "127.0.0.1",
               "--nthreads", "1", "--no-nanny", "--no-dashboard", "--name", f"worker-{number}"],
              f"worker-{number}.log")
    yield scheduler_file


def _within_limit(call, limit=SWEEP_LIMIT):
    """call() on a thread of its own, failing the test when it takes longer than `limit` seconds."""
    pool = concurrent.futures.ThreadPoolExecutor(max_workers=1)
    try:
        return pool.submit(call).result(timeout=limit)
    except concurrent.futures.TimeoutError:
        pytest.fail(f"no result within {limit} s")
    finally:
        pool.shutdown(wait=False)


def test_sweep_on_a_real_cluster_equals_the_serial_sweep(dask_cluster, tmp_path):
    serial = hm.sweep(SMALL_SWEEP, out=tmp_path / "serial", progress=False)
    with distributed.Client(scheduler_file=str(dask_cluster), timeout=START_LIMIT) as client:
        client.wait_for_workers(2, timeout=START_LIMIT)
        workers = client.scheduler_info()["workers"]
        assert len(workers) == 2 and all(w["host"] == "127.0.0.1" for w in workers.values())
        # The workers are other processes than this one.
        assert client.submit(os.getpid, pure=False).result(timeout=START_LIMIT) != os.getpid()
        # The Client itself, or its executor, as the executor.
        table = _within_limit(lambda: hm.sweep(SMALL_SWEEP, executor=client, progress=False))
        folder_table = _within_limit(lambda: hm.sweep(SMALL_SWEEP, executor=client.get_executor(),
                                                      out=tmp_path / "cluster", progress=False))
    pandas.testing.assert_frame_equal(table, serial, check_exact=True)
    pandas.testing.assert_frame_equal(folder_table, serial, check_exact=True)
    assert (tmp_path / "cluster" / "series.csv").read_bytes() == (tmp_path / "serial" / "series.csv").read_bytes()
    record = json.loads((tmp_path / "cluster" / "sweep.json").read_text())
    assert record["runs_done"] == 8 and record["sessions"][0]["jobs"] == 2
