"""Stands in for openpyxl on PYTHONPATH, for the tests that show what happens
when the export readers cannot import it."""
raise ImportError("openpyxl is hidden for this test")
