#!/usr/bin/env python3
"""Writes the seed corpora in tests/fuzz/seeds/ (the byte layout is that of
fuzz_input.h): valid calls and the edge calls each function must refuse."""
import os
import struct

SPECIALS = {"0": 0, "1": 1, "-1": 2, "0.5": 3, "nan": 4, "inf": 5, "-inf": 6, "1e308": 7,
            "2.9": 14, "255": 15, "255.9": 16, "256": 17, "-0.7": 18, "-0.99": 19,
            "2^31": 22, "1000": 27, "-1100.5": 29}
CLASSES = {"double": 0, "single": 1, "int8": 2, "int32": 3, "logical": 4, "char": 5,
           "cell": 6, "struct": 7, "sparse": 8, "complex": 9}


def value(v):
    if isinstance(v, str):
        return bytes([SPECIALS[v]])
    code = int(round((v + 10) * 4 + 40))
    if 40 <= code < 255 and (code - 40) / 4 - 10 == v:
        return bytes([code])
    return bytes([255]) + struct.pack("<d", v)


def array(cls, dims, values=(), nzmax=0):
    out = bytes([CLASSES[cls], len(dims) - 1]) + bytes(d for d in dims)
    if cls == "sparse":
        out += bytes([nzmax])
    return out + b"".join(value(v) for v in values)


def call(nlhs, *inputs):
    return bytes([nlhs, len(inputs)]) + b"".join(inputs)


def write(name, seeds):
    folder = os.path.join(os.path.dirname(__file__), "seeds", name)
    os.makedirs(folder, exist_ok=True)
    for i, data in enumerate(seeds):
        with open(os.path.join(folder, "seed%02d" % i), "wb") as f:
            f.write(data)


def gibbs(x, mu, sigma, a, b, samples, nlhs=2):
    return call(nlhs, x, mu, sigma, a, b, samples)


def main():
    write("softmax", [
        call(1, array("double", [2, 2], [1, 2, 3, 4])),
        call(1, array("double", [3, 1], ["nan", 1, 2])),
        call(1, array("double", [2, 3, 4], list(range(24)))),
        call(1, array("double", [0, 3])),
        call(1, array("double", [3, 0, 2])),
        call(1, array("double", [2, 1], [0, "1000"])),
        call(1, array("double", [3, 1], ["-inf", 1, "inf"])),
        call(1, array("complex", [2, 2], [1, 2, 3, 4])),
        call(1, array("single", [2, 2])),
        call(1, array("sparse", [3, 3], nzmax=2)),
        call(0, array("double", [1, 1], [1])),
        call(2, array("double", [1, 1], [1]), array("double", [1, 1], [1])),
    ])
    d2 = array("double", [2, 1], [0.5, -1])
    mu = array("double", [2, 6], [0, 1, 2, -1, 0.5, 3, 1, 1, 0, 2, -2, 1])
    sig = array("double", [2, 6], [1] * 12)
    a = array("double", [3, 2], [0.25, 0.25, 0.5, 0.5, 0, 0.5])
    b = array("double", [2, 3], [0.5, 0.5, 1, 0, 0.25, 0.75])
    write("gibbs_chain", [
        gibbs(d2, mu, sig, a, b, array("double", [1, 1], [4])),
        gibbs(d2, mu, sig, a, b, array("double", [1, 1], ["2.9"])),
        gibbs(d2, mu, sig, a, array("double", [6, 1], [0.5, 0.5, 1, 0, 0.25, 0.75]),
              array("double", [1, 1], [3])),
        gibbs(d2, array("double", [2, 2, 3], list(range(12))), sig, a, b,
              array("double", [1, 1], [2])),
        gibbs(d2, mu, sig, array("double", [3, 3], [1] * 9), b, array("double", [1, 1], [2])),
        gibbs(d2, mu, sig, a, array("double", [7, 1], [1] * 7), array("double", [1, 1], [2])),
        gibbs(d2, mu, sig, a, b, array("double", [1, 1], [0])),
        gibbs(d2, mu, sig, a, b, array("double", [1, 1], ["nan"])),
        gibbs(d2, mu, sig, a, b, array("double", [1, 1], ["2^31"])),
        gibbs(d2, mu, sig, a, b, array("int32", [1, 1])),
        gibbs(array("double", [0, 1]), mu, sig, a, b, array("double", [1, 1], [2])),
        gibbs(d2, mu, sig, a, array("double", [0, 0]), array("double", [1, 1], [2])),
        gibbs(d2, array("sparse", [2, 6], nzmax=1), sig, a, b, array("double", [1, 1], [2])),
        gibbs(d2, mu, array("double", [2, 6], [0, "-1", "nan", 1, "inf", 1] * 2), a, b,
              array("double", [1, 1], [3])),
        call(0),
        call(1, d2),
    ])
    write("cdf_remap", [
        call(1, array("double", [1, 4], [0, 0, "255", "255"])),
        call(1, array("double", [1, 3], [3.75, 3.25, 1])),
        call(1, array("double", [1, 3], [-0.5, 0, 0.75])),
        call(1, array("double", [1, 1], ["255.9"])),
        call(1, array("double", [2, 2, 3], list(range(12)))),
        call(1, array("double", [1, 2], ["256", 1])),
        call(1, array("double", [1, 2], ["nan", 1])),
        call(1, array("double", [1, 2], ["-1", 1])),
        call(1, array("complex", [2, 2], [1, 2, 3, 4])),
        call(1, array("int8", [2, 2])),
        call(1, array("double", [0, 5])),
        call(1, array("sparse", [3, 3], nzmax=1)),
        call(0, array("double", [1, 1], [1])),
    ])


main()
