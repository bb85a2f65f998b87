#!/usr/bin/env python3
"""Reads tables of contents, one per line ("FIRST LAST LEADOUT OFFSET..." in frames, lead-in
included), and prints for each the MusicBrainz disc id libdiscid computes from them."""

import sys

import libdiscid


def main():
    for text in sys.stdin:
        numbers = [int(x) for x in text.split()]
        if not numbers:
            continue
        first, last, leadout, offsets = numbers[0], numbers[1], numbers[2], numbers[3:]
        print(libdiscid.put(first, last, leadout, offsets).id)
    return 0


if __name__ == "__main__":
    sys.exit(main())
