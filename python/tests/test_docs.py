"""The examples of the docstrings run and show what they say; the defaults they name are the
command line's."""

import doctest
import inspect
import subprocess

import pytest

import nldiff


def test_the_docstring_examples_hold():
    failures, tried = doctest.testmod(nldiff, optionflags=doctest.NORMALIZE_WHITESPACE)
    assert tried >= 3
    assert failures == 0


@pytest.mark.parametrize(
    "function, parameter, option",
    [
        (nldiff.smooth, "coupling", "--coupling"),
        (nldiff.smooth, "diffusivity", "--diffusivity"),
        (nldiff.enhance, "along", "--along"),
    ],
)
def test_the_defaults_are_the_command_lines(command_line, function, parameter, option):
    default = inspect.signature(function).parameters[parameter].default
    assert f"Default {default!r}" in " ".join(function.__doc__.split())
    help_text = subprocess.run(
        [command_line.program, function.__name__, "--help"], capture_output=True, text=True
    ).stdout
    (line,) = [line for line in help_text.splitlines() if line.strip().startswith(option + " ")]
    assert f"default {default})" in line
