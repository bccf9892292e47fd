"""Stands in for networkx on PYTHONPATH, for the tests that show what happens
when the export readers cannot import it."""
raise ImportError("networkx is hidden for this test")
