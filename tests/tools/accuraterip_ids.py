#!/usr/bin/env python3
"""Reads tables of contents, one per line ("LEADOUT START START ..." in frames, lead-in included,
a start followed by "d" for a data track), and prints for each the address of the disc's file in
the AccurateRip database, computed here from the formulas alone, with libdiscid for the freedb
id (over every track, data tracks included):

    X/Y/Z/dBAR-NNN-AAAAAAAA-BBBBBBBB-CCCCCCCC.bin

X, Y, Z the last, second-last and third-last hexadecimal digits of id1; NNN the number of audio
tracks; id1 the sum of the audio tracks' sector addresses (frame - 150) and the lead-out's; id2
the sum of max(address, 1) times the track's place among the audio tracks, plus the lead-out
times (audio tracks + 1); both modulo 2^32."""

import sys

import libdiscid


def address(leadout, starts):
    frames = [frame for frame, _ in starts]
    audio = [frame - 150 for frame, data in starts if not data]
    out = leadout - 150
    id1 = (sum(audio) + out) % 2**32
    id2 = (sum(max(a, 1) * (i + 1) for i, a in enumerate(audio)) + out * (len(audio) + 1)) % 2**32
    freedb = libdiscid.put(1, len(frames), leadout, frames).freedb_id
    digits = "%08x" % id1
    return "%s/%s/%s/dBAR-%03d-%s-%08x-%s.bin" % (digits[7], digits[6], digits[5], len(audio),
                                                  digits, id2, freedb)


def main():
    for text in sys.stdin:
        words = text.split()
        if not words:
            continue
        leadout = int(words[0])
        starts = [(int(w.rstrip("d")), w.endswith("d")) for w in words[1:]]
        print(address(leadout, starts))
    return 0


if __name__ == "__main__":
    sys.exit(main())
