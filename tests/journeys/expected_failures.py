"""Journeys that fail only because of a known fault, with the fault. A journey listed here that
fails is reported as an expected failure (XFAIL) and does not fail the suite; one that passes
is reported as an unexpected pass (XPASS): take it off the list. A crash fails a journey
whether it is listed or not."""

EXPECTED_FAILURES = {}
