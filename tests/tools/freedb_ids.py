#!/usr/bin/env python3
"""Reads tables of contents, one per line ("LEADOUT OFFSET1 OFFSET2 ..." in frames, lead-in
included), and prints for each the freedb disc id libdiscid computes and the cddb query line
built from it, as "ID<TAB>LINE" with the line's newline written as "\\n"."""

import sys

import libdiscid


def main():
    for text in sys.stdin:
        numbers = [int(x) for x in text.split()]
        if not numbers:
            continue
        leadout, offsets = numbers[0], numbers[1:]
        disc = libdiscid.put(1, len(offsets), leadout, offsets)
        playing = leadout // 75 - offsets[0] // 75
        line = "cddb query %s %d %s %d\\n" % (disc.freedb_id, len(offsets),
                                             " ".join(str(o) for o in offsets), playing)
        print("%s\t%s" % (disc.freedb_id, line))
    return 0


if __name__ == "__main__":
    sys.exit(main())
