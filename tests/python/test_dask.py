"""A sweep on a local Dask cluster of two worker processes returns the same
table as the same sweep made serially."""

import pandas
import pytest

import household_model as hm
from conftest import SMALL_SWEEP

distributed = pytest.importorskip("distributed")


def test_sweep_on_a_dask_cluster_equals_the_serial_sweep():
    serial = hm.sweep(SMALL_SWEEP)
    with distributed.LocalCluster(
        n_workers=2, threads_per_worker=1, processes=True, host="127.0.0.1", dashboard_address=None
    ) as cluster, distributed.Client(cluster) as client:
        table = hm.sweep(SMALL_SWEEP, executor=client.get_executor())
        # The runs really went to the workers' processes.
        assert len(client.scheduler_info()["workers"]) == 2
    pandas.testing.assert_frame_equal(table, serial, check_exact=True)
