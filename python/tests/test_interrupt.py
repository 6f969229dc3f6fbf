"""Ctrl-C ends a long run between two steps with KeyboardInterrupt, and the filter runs with the
interpreter free for other threads."""

import os
import signal
import threading
import time

import numpy as np
import pytest

import nldiff
from conftest import noisy_image

LONG_ENHANCE = {"time": 400.0, "steps": 100000, "contrast": 10.0, "threads": 1}


@pytest.mark.skipif(
    threading.current_thread() is not threading.main_thread(), reason="signals reach the main thread"
)
def test_sigint_ends_a_long_run_soon():
    image = noisy_image((128, 128), seed=30)
    sent = []

    def interrupt():
        sent.append(time.monotonic())
        os.kill(os.getpid(), signal.SIGINT)

    timer = threading.Timer(0.5, interrupt)
    timer.start()
    try:
        with pytest.raises(KeyboardInterrupt):
            nldiff.enhance(image, **LONG_ENHANCE)
        ended = time.monotonic()
    finally:
        timer.cancel()
    assert sent, "the run ended before the signal"
    assert ended - sent[0] < 2.0
    # The module still works after the interrupted run.
    assert nldiff.blur(image, 1.0).shape == image.shape


def test_other_threads_run_while_the_filter_works():
    image = noisy_image((160, 160), seed=31)
    ticks = []
    stop = threading.Event()

    def count():
        while not stop.is_set():
            ticks.append(1)
            time.sleep(0.001)

    counter = threading.Thread(target=count)
    counter.start()
    try:
        started = len(ticks)
        nldiff.smooth(image, time=40.0, contrast=10.0, threads=1)
        during = len(ticks) - started
    finally:
        stop.set()
        counter.join()
    assert during > 20
