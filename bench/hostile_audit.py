#!/usr/bin/python3
"""Runs the hostile-input audit's cases against a built nldiff and prints, per case, the exit
status (or the signal), the wall time, the peak resident memory and the first line of standard
error. The crafted files are made here, in a temporary directory.

    bench/hostile_audit.py build/release/nldiff [CASE ...]

Needs numpy and PIL (Debian's python3-numpy, python3-pil) and the zstd program. The cases that
need much memory or time are bounded by a time limit (-t, default 90 s).
"""
import argparse
import os
import resource
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import threading
import time
import zlib

import numpy as np
from PIL import Image


def tiff(width, height, entries, data=b"", bits=8, samples=1):
    """A little-endian classic TIFF with one directory. entries: (tag, type, values) where
    values is a list; the data block follows the header, the directory follows the data."""
    sizes = {3: 2, 4: 4}
    codes = {3: "H", 4: "I"}
    base = [(256, 4, [width]), (257, 4, [height]), (258, 3, [bits] * samples),
            (262, 3, [1]), (277, 3, [samples])]
    tags = sorted(base + entries, key=lambda e: e[0])
    data_at = 8
    ifd_at = data_at + len(data)
    ifd_at += ifd_at % 2
    extra_at = ifd_at + 2 + 12 * len(tags) + 4
    body = b""
    extra = b""
    for tag, kind, values in tags:
        packed = struct.pack("<%d%s" % (len(values), codes[kind]), *values)
        if len(packed) <= 4:
            body += struct.pack("<HHI", tag, kind, len(values)) + packed.ljust(4, b"\0")
        else:
            body += struct.pack("<HHII", tag, kind, len(values), extra_at + len(extra))
            extra += packed
    out = b"II*\0" + struct.pack("<I", ifd_at) + data
    out = out.ljust(ifd_at, b"\0")
    return out + struct.pack("<H", len(tags)) + body + struct.pack("<I", 0) + extra


def png_chunk(kind, payload):
    return (struct.pack(">I", len(payload)) + kind + payload +
            struct.pack(">I", zlib.crc32(kind + payload) & 0xFFFFFFFF))


def make_files(d):
    files = {}
    # A 16 x 12 grey TIFF whose tile tags claim 65536 x 65536 pixels.
    files["tile"] = os.path.join(d, "tile.tif")
    with open(files["tile"], "wb") as f:
        f.write(tiff(16, 12, [(322, 4, [65536]), (323, 4, [65536]), (324, 4, [8]),
                              (325, 4, [192]), (259, 3, [1])], bytes(range(192))))
    # 46341 x 46340 grey, zstd: every strip of 256 rows points at the same small frame.
    width, height, rows = 46341, 46340, 256
    frame = subprocess.run(["zstd", "-19", "-c", "-q"], input=bytes(width * rows),
                           stdout=subprocess.PIPE, check=True).stdout
    strips = (height + rows - 1) // rows
    files["zstd"] = os.path.join(d, "zstd.tif")
    with open(files["zstd"], "wb") as f:
        f.write(tiff(width, height, [(259, 3, [50000]), (278, 4, [rows]),
                                     (273, 4, [8] * strips), (279, 4, [len(frame)] * strips)],
                     frame))
    # 10000 x 10000 zeros in a PNG of about 97 KB.
    files["bigpng"] = os.path.join(d, "big.png")
    Image.fromarray(np.zeros((10000, 10000), np.uint8)).save(files["bigpng"], optimize=True)
    # 16 x 12 grey PNG with a text chunk of 1 GiB (a sparse file).
    files["textpng"] = os.path.join(d, "text.png")
    ihdr = png_chunk(b"IHDR", struct.pack(">IIBBBBB", 16, 12, 8, 0, 0, 0, 0))
    idat = png_chunk(b"IDAT", zlib.compress(b"".join(b"\0" + bytes(16) for _ in range(12))))
    text_length = 1 << 30
    crc = zlib.crc32(b"tEXtComment\0")
    zeros = bytes(1 << 24)
    for _ in range((text_length - 8) // len(zeros)):
        crc = zlib.crc32(zeros, crc)
    rest = (text_length - 8) % len(zeros)
    crc = zlib.crc32(bytes(rest), crc)
    with open(files["textpng"], "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + ihdr + struct.pack(">I", text_length) + b"tEXtComment\0")
        f.seek(text_length - 8, os.SEEK_CUR)
        f.write(struct.pack(">I", crc & 0xFFFFFFFF) + idat + png_chunk(b"IEND", b""))
    # 16 x 12 grey TIFF whose only strip is declared 100 bytes long, not 192.
    files["shortstrip"] = os.path.join(d, "short.tif")
    with open(files["shortstrip"], "wb") as f:
        f.write(tiff(16, 12, [(273, 4, [8]), (278, 4, [12]), (279, 4, [100]), (259, 3, [1])],
                     bytes(range(100))))
    # A float TIFF large enough to be truncated while it is read: 6000 x 6000, 144 MB.
    files["bigtiff"] = os.path.join(d, "big.tif")
    Image.fromarray(np.random.default_rng(1).random((6000, 6000), np.float32)).save(
        files["bigtiff"])
    # A 512 x 512 grey PNG for the late failures.
    files["photo"] = os.path.join(d, "photo.png")
    Image.fromarray((np.random.default_rng(2).random((512, 512)) * 255).astype(np.uint8)).save(
        files["photo"])
    return files


class Result:
    def __init__(self, status, seconds, peak_mb, stderr):
        self.status, self.seconds, self.peak_mb, self.stderr = status, seconds, peak_mb, stderr

    def __str__(self):
        first = self.stderr.strip().splitlines()
        first = first[0][:150] if first else ""
        return "%-10s %7.2f s %9.1f MB  %s" % (self.status, self.seconds, self.peak_mb, first)


def run(nldiff, args, cwd, stdin=b"", limit=90, env=None, during=None):
    start = time.monotonic()
    proc = subprocess.Popen([nldiff] + args, cwd=cwd, stdin=subprocess.PIPE,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env)
    if during:
        threading.Thread(target=during, daemon=True).start()
    timer = threading.Timer(limit, lambda: proc.send_signal(signal.SIGKILL))
    timer.start()
    out, err = proc.communicate(stdin)
    timer.cancel()
    seconds = time.monotonic() - start
    # RUSAGE_CHILDREN's maximum is over all children: every case runs in a process of its own
    # (see main).
    peak = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss / 1024
    status = proc.returncode
    text = "exit %d" % status if status >= 0 else "signal %s" % signal.Signals(-status).name
    if seconds >= limit:
        text = "killed@%ds" % limit
    return Result(text, seconds, peak, err.decode(errors="replace"))


ISO = ["2d", "isotrop", "1e-6", "1", "0.0001", "linear"]
ANISO = ["2d", "anisotrop", "1.9e-7", "100", "0.00196", "0.0039", "peronamalik", "6.5e6", "linear"]


def cases(nldiff, files, d, limit):
    def truncated_tiff():
        copy = os.path.join(d, "trunc.tif")
        shutil.copy(files["bigtiff"], copy)

        def cut():
            time.sleep(0.03)
            os.truncate(copy, os.path.getsize(copy) // 2)
        return run(nldiff, ISO + ["grey", "imagefile", copy, "out.tif"], d, during=cut,
                   limit=limit)

    def late(name, prepare):
        work = tempfile.mkdtemp(dir=d)
        output = prepare(work)
        try:
            return run(nldiff, ANISO + ["grey", "imagefile", files["photo"], output], work,
                       limit=limit)
        finally:
            if os.path.ismount(os.path.join(work, "ro")):
                subprocess.run(["umount", os.path.join(work, "ro")])

    def readonly(work):
        # Root writes into a directory without write bits: a read-only mount stops it too.
        os.mkdir(os.path.join(work, "ro"))
        subprocess.run(["mount", "-t", "tmpfs", "-o", "ro,size=64k", "tmpfs",
                        os.path.join(work, "ro")], check=True)
        return "ro/out.png"

    def symlink(work):
        os.symlink("elsewhere.png", os.path.join(work, "out.png"))
        return "out.png"

    def longname(work):
        return "x" * 246 + ".png"

    def full_disk(suffix):
        mount = os.path.join(d, "small" + suffix)
        os.mkdir(mount)
        subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64k", "tmpfs", mount], check=True)
        try:
            return run(nldiff, ISO + ["grey", "imagefile", files["photo"],
                                      os.path.join(mount, "out" + suffix)], d, limit=limit)
        finally:
            subprocess.run(["umount", mount])

    def slow_stdin_presmooth():
        proc_args = ["2d", "anisotrop", "1e-3", "2", "0.02", "0.05", "linear", "linear", "grey",
                     "presmooth", "binarystdinout", "4", "4"]
        # Standard input comes after 3 s, as from a slow producer.
        return run_slow(nldiff, proc_args, d, limit)

    noise = (np.random.default_rng(3).random(64 * 64) * 255).astype("<f8")
    return {
        "tiff-truncated-while-read": truncated_tiff,
        "tiff-tile-65536": lambda: run(nldiff, ISO + ["grey", "imagefile", files["tile"],
                                                      "out.tif"], d, limit=limit),
        "tiff-zstd-2^31": lambda: run(nldiff, ISO + ["grey", "imagefile", files["zstd"],
                                                     "out.tif"], d, limit=limit),
        "png-1e8-pixels": lambda: run(nldiff, ISO + ["grey", "imagefile", files["bigpng"],
                                                     "out.png"], d, limit=limit),
        "png-1e8-pixels-ceiling": lambda: run(nldiff, ISO + ["grey", "imagefile", files["bigpng"],
                                                             "out.png"], d, limit=limit,
                                              env=dict(os.environ,
                                                       NLDIFF_MAX_PIXELS="10000000")),
        "png-1GiB-text": lambda: run(nldiff, ISO + ["grey", "imagefile", files["textpng"],
                                                    "out.png"], d, limit=limit),
        "ascii-stdin-empty-20000": lambda: run(nldiff, ISO + ["RGBindependent", "asciistdinout",
                                                              "20000", "20000"], d, limit=limit),
        "tiff-short-strip": lambda: run(nldiff, ISO + ["grey", "imagefile", files["shortstrip"],
                                                       "out.tif"], d, limit=limit),
        "late-readonly-dir": lambda: late("ro", readonly),
        "late-symlink": lambda: late("link", symlink),
        "late-long-name": lambda: late("long", longname),
        "full-disk-png": lambda: full_disk(".png"),
        "full-disk-tif": lambda: full_disk(".tif"),
        "full-disk-pgm": lambda: full_disk(".pgm"),
        "sigma-1e155": lambda: run(nldiff, ["2d", "isotrop", "1e-6", "1", "1e155", "peronamalik",
                                            "6.5e6", "grey", "binarystdinout", "64", "64"], d,
                                   stdin=noise.tobytes(), limit=limit),
        "iterations-3e9": lambda: run(nldiff, ["2d", "isotrop", "1e-6", "3000000000", "0.0001",
                                               "linear", "grey", "binarystdinout", "4", "4"], d,
                                      stdin=struct.pack("<16d", *range(16)), limit=3),
        "anisotrop-presmooth-slow-stdin": slow_stdin_presmooth,
    }


def run_slow(nldiff, args, cwd, limit):
    start = time.monotonic()
    proc = subprocess.Popen([nldiff] + args, cwd=cwd, stdin=subprocess.PIPE,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    done = threading.Event()

    def feed():
        if not done.wait(3.0):
            try:
                proc.stdin.write(struct.pack("<16d", *range(16)))
                proc.stdin.close()
            except OSError:
                pass
    threading.Thread(target=feed, daemon=True).start()
    proc.wait(limit)
    done.set()
    seconds = time.monotonic() - start
    err = proc.stderr.read().decode(errors="replace")
    out = proc.stdout.read().decode(errors="replace")
    peak = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss / 1024
    return Result("exit %d" % proc.returncode, seconds, peak,
                  (err or "(stderr empty)") + " | stdout: " + out)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("nldiff")
    parser.add_argument("case", nargs="*")
    parser.add_argument("-t", type=int, default=90)
    options = parser.parse_args()
    nldiff = os.path.abspath(options.nldiff)
    d = tempfile.mkdtemp(prefix="nldiff-audit-")
    try:
        files = make_files(d)
        table = cases(nldiff, files, d, options.t)
        for name in options.case or table:
            # A process per case, so that the children's peak memory is this case's.
            reader, writer = os.pipe()
            pid = os.fork()
            if pid == 0:
                os.close(reader)
                try:
                    text = str(table[name]())
                except Exception as error:  # noqa: BLE001
                    text = "harness error: %r" % error
                os.write(writer, text.encode())
                os._exit(0)
            os.close(writer)
            with os.fdopen(reader) as pipe:
                text = pipe.read()
            os.waitpid(pid, 0)
            print("%-32s %s" % (name, text), flush=True)
    finally:
        subprocess.run(["chmod", "-R", "u+w", d])
        shutil.rmtree(d, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
