#!/usr/bin/env python3
"""Writes a CUE/BIN disc image from generated audio, for tests and benchmarks.

    mkdisc.py [options] OUT

writes OUT.cue and OUT.bin (libcdio opens "x.cue" with the BIN "x.bin" beside it, so the two
always share their base name). Every audio track is a tone of its own plus seeded noise, with
the track number and the sector's index inside the track written into the lowest bit of the
first 32 samples of each sector, so every sector of the image differs from every other one and
a read that lands one sector off is caught. A test that needs the exact bytes of a sector reads
them from the BIN.

Layouts:
  --tracks N              N audio tracks (default 1)
  --seconds S             length of each audio track in seconds (default 4; fractions allowed)
  --sectors N             length of each audio track in sectors (instead of --seconds)
  --lengths A,B,...       length of each audio track in sectors, one per track
  --levels A,B,...        loudness of each audio track: a factor on its samples, one per track
                          (default 1 each; 0 leaves only the sector stamps, near silence)
  --data-track            append one data track (MODE1/2352) after a two-second pregap: an
                          enhanced CD, audio first
  --data-first            put one data track (MODE1/2352) before the audio tracks, the first
                          audio track after a two-second pregap: a mixed-mode CD, data first
  --data-only             one data track and no audio
  --data-sectors N        length of the data track in sectors (default 300)
  --first-frame F         track 1 starts at frame F (default 150: sector 0 of the disc)
  --seed N                noise seed (default 1)
  --toc                   also write OUT.toc, a cdrdao table of contents over the same BIN
                          (audio-only layouts)
  --print-layout          print one line per track: number, start frame, sector count, kind

CD-TEXT (none unless one of these is given):
  --disc-title TEXT       the disc's TITLE line in the cue sheet
  --disc-performer TEXT   the disc's PERFORMER line
  --track-title TEXT      TITLE of the next audio track (once per track, in order)
  --track-performer TEXT  PERFORMER of the next audio track ("" for none)
  --cue-encoding ENC      how the cue sheet with these lines is written: utf-8 (default) or
                          latin-1
  --cd-text-file          write the texts as binary CD-TEXT packs (ISO-8859-1) to OUT.cdt and
                          name it with a CDTEXTFILE line instead of TITLE and PERFORMER lines
"""

import argparse
import math
import os
import random
import struct
import sys

SECTOR = 2352
FRAMES_PER_SECOND = 75
LEAD_IN = 150


def msf(frames):
    """Cue-sheet time (minutes:seconds:frames) of a frame count."""
    return "%02d:%02d:%02d" % (frames // (60 * 75), (frames // 75) % 60, frames % 75)


def base_block(track, seed, sectors, level=1.0):
    """Up to one second of audio for a track: left and right tones of their own plus noise, all
    scaled by level."""
    rng = random.Random(seed * 1000 + track)
    samples = min(sectors, FRAMES_PER_SECOND) * 588
    left_hz = 220.0 + 55.0 * track
    right_hz = 330.0 + 40.0 * track
    out = bytearray()
    pack = struct.Struct("<hh").pack
    for n in range(samples):
        t = n / 44100.0
        left = int(8000 * math.sin(2 * math.pi * left_hz * t)) + (rng.getrandbits(11) - 1024)
        right = int(6000 * math.sin(2 * math.pi * right_hz * t)) + (rng.getrandbits(11) - 1024)
        out += pack(int(left * level), int(right * level))
    return bytes(out)


def write_audio_track(out, track, seed, sectors, level=1.0):
    base = base_block(track, seed, sectors, level)
    per_block = len(base) // SECTOR
    for i in range(sectors):
        offset = (i % per_block) * SECTOR
        sector = bytearray(base[offset:offset + SECTOR])
        stamp = (track << 24) | (i & 0xFFFFFF)
        for bit in range(32):
            sector[bit * 2] = (sector[bit * 2] & 0xFE) | ((stamp >> (31 - bit)) & 1)
        out.write(sector)


def bcd(value):
    return ((value // 10) << 4) | (value % 10)


def write_data_track(out, first_lba, sectors):
    """MODE1/2352 sectors: sync pattern, BCD header, 2048 bytes of data, empty EDC/ECC."""
    sync = b"\x00" + b"\xff" * 10 + b"\x00"
    for i in range(sectors):
        address = first_lba + i + LEAD_IN
        header = bytes([bcd(address // 4500), bcd((address // 75) % 60), bcd(address % 75), 1])
        payload = (b"QUILLET-DATA-%08d" % i).ljust(2048, b"\x00")
        out.write(sync + header + payload + b"\x00" * 288)


def crc16(data):
    """The CRC of a CD-TEXT pack: CCITT polynomial, initial value 0, inverted."""
    crc = 0
    for byte in data:
        crc ^= byte << 8
        for _ in range(8):
            crc = ((crc << 1) ^ 0x1021) if crc & 0x8000 else crc << 1
            crc &= 0xFFFF
    return crc ^ 0xFFFF


def text_packs(kind, texts, sequence):
    """The 18-byte packs of one kind (0x80 titles, 0x81 performers) for the texts of the disc
    (index 0) and its tracks, each text ending in a zero byte; and the next sequence number."""
    data = b""
    starts = []
    for track, text in enumerate(texts):
        starts.append((track, len(data)))
        data += text.encode("latin-1") + b"\0"
    packs = []
    for position in range(0, len(data), 12):
        track, start = max((t, s) for t, s in starts if s <= position)
        header = bytes([kind, track, sequence, min(position - start, 15)])
        body = header + data[position:position + 12].ljust(12, b"\0")
        packs.append(body + struct.pack(">H", crc16(body)))
        sequence += 1
    return packs, sequence


def cd_text_file(disc_title, disc_performer, titles, performers, last_track):
    """Binary CD-TEXT as a drive returns it (without the 4-byte header): title and performer
    packs, then the three size information packs of block 0 (ISO-8859-1, English)."""
    packs, sequence = text_packs(0x80, [disc_title] + titles, 0)
    performer_packs, sequence = text_packs(0x81, [disc_performer] + performers, sequence)
    counts = [0] * 16
    counts[0] = len(packs)
    counts[1] = len(performer_packs)
    counts[15] = 3
    packs += performer_packs
    last_sequence = [sequence + 2] + [0] * 7
    languages = [0x09] + [0] * 7
    info = bytes([0x00, 1, last_track, 0] + counts + last_sequence + languages)
    for i in range(3):
        body = bytes([0x8F, i, sequence, 0]) + info[i * 12:(i + 1) * 12]
        packs.append(body + struct.pack(">H", crc16(body)))
        sequence += 1
    return b"".join(packs)


def main(argv):
    parser = argparse.ArgumentParser(description="Write a CUE/BIN test disc.")
    parser.add_argument("out", help="output path without extension")
    parser.add_argument("--tracks", type=int, default=1)
    parser.add_argument("--seconds", type=float, default=4.0)
    parser.add_argument("--sectors", type=int)
    parser.add_argument("--lengths")
    parser.add_argument("--levels")
    parser.add_argument("--data-track", action="store_true")
    parser.add_argument("--data-first", action="store_true")
    parser.add_argument("--data-only", action="store_true")
    parser.add_argument("--data-sectors", type=int, default=300)
    parser.add_argument("--first-frame", type=int, default=LEAD_IN)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--toc", action="store_true")
    parser.add_argument("--print-layout", action="store_true")
    parser.add_argument("--disc-title")
    parser.add_argument("--disc-performer")
    parser.add_argument("--track-title", action="append", default=[])
    parser.add_argument("--track-performer", action="append", default=[])
    parser.add_argument("--cue-encoding", choices=["utf-8", "latin-1"], default="utf-8")
    parser.add_argument("--cd-text-file", action="store_true")
    args = parser.parse_args(argv)
    texts = [args.disc_title, args.disc_performer] + args.track_title + args.track_performer
    has_text = any(t is not None for t in texts)
    if any(t is not None and ('"' in t or "\n" in t or "\r" in t) for t in texts):
        parser.error("a cue sheet text holds no double quote and no line break")

    if args.data_only:
        lengths = []
    elif args.lengths:
        items = args.lengths.split(",")
        if not all(x.strip().lstrip("-").isdigit() for x in items):
            # A typo such as "100,,150" must not quietly make a disc with fewer tracks.
            parser.error("--lengths takes sector counts separated by commas: " + args.lengths)
        lengths = [int(x) for x in items]
    else:
        per_track = args.sectors if args.sectors is not None else int(round(args.seconds * 75))
        lengths = [per_track] * args.tracks
    levels = [1.0] * len(lengths)
    if args.levels:
        try:
            levels = [float(x) for x in args.levels.split(",")]
        except ValueError:
            parser.error("--levels takes factors separated by commas: " + args.levels)
        if len(levels) != len(lengths) or any(not 0 <= x <= 3 for x in levels):
            parser.error("--levels takes one factor from 0 to 3 per audio track")
    if any(n < 1 for n in lengths) or args.data_sectors < 1:
        parser.error("every track needs at least one sector")
    if sum(1 for x in (args.data_track, args.data_first, args.data_only) if x) > 1:
        parser.error("--data-track, --data-first and --data-only exclude one another")
    has_data = args.data_track or args.data_first or args.data_only
    total = len(lengths) + (1 if has_data else 0)
    if total < 1 or total > 99:
        parser.error("a disc holds 1 to 99 tracks")
    if args.toc and has_data:
        parser.error("--toc writes audio-only discs")
    if args.first_frame < LEAD_IN:
        parser.error("track 1 cannot start before frame 150")
    if len(args.track_title) > len(lengths) or len(args.track_performer) > len(lengths):
        parser.error("more track texts than audio tracks")

    directory = os.path.dirname(args.out)
    if directory:
        os.makedirs(directory, exist_ok=True)
    base_name = os.path.basename(args.out)
    bin_name = base_name + ".bin"
    # Frames before track 1 are written as silence, so track 1's INDEX 01 sits at its frame.
    pregap = args.first_frame - LEAD_IN

    cue = []
    track_lines = {}  # track number: its TITLE and PERFORMER lines
    if has_text and args.cd_text_file:
        titles = [t or "" for t in args.track_title] + [""] * (len(lengths) - len(args.track_title))
        performers = [t or "" for t in args.track_performer]
        performers += [""] * (len(lengths) - len(performers))
        with open(args.out + ".cdt", "wb") as f:
            f.write(cd_text_file(args.disc_title or "", args.disc_performer or "", titles,
                                 performers, len(lengths)))
        cue.append('CDTEXTFILE "%s.cdt"' % base_name)
    elif has_text:
        if args.disc_title is not None:
            cue.append('TITLE "%s"' % args.disc_title)
        if args.disc_performer is not None:
            cue.append('PERFORMER "%s"' % args.disc_performer)
        for i, title in enumerate(args.track_title):
            track_lines.setdefault(i + 1, []).append('    TITLE "%s"' % title)
        for i, performer in enumerate(args.track_performer):
            if performer:
                track_lines.setdefault(i + 1, []).append('    PERFORMER "%s"' % performer)
    cue.append('FILE "%s" BINARY' % bin_name)
    toc = ["CD_DA"]
    layout = []
    position = 0  # sectors written to the BIN so far
    with open(args.out + ".bin", "wb") as out:
        number = 0
        if args.data_first:
            number = 1
            cue.append("  TRACK 01 MODE1/2352")
            if pregap > 0:
                out.write(b"\x00" * SECTOR * pregap)
                cue.append("    INDEX 00 %s" % msf(0))
                position += pregap
            cue.append("    INDEX 01 %s" % msf(position))
            layout.append((number, position + LEAD_IN, args.data_sectors, "data"))
            write_data_track(out, position, args.data_sectors)
            position += args.data_sectors
        for i, sectors in enumerate(lengths):
            number += 1
            cue.append("  TRACK %02d AUDIO" % number)
            cue += track_lines.get(number, [])
            toc.append("TRACK AUDIO")
            if args.data_first and i == 0:
                # The audio after the data track starts after a two-second pause.
                out.write(b"\x00" * SECTOR * 150)
                cue.append("    INDEX 00 %s" % msf(position))
                position += 150
            elif number == 1 and pregap > 0:
                out.write(b"\x00" * SECTOR * pregap)
                cue.append("    INDEX 00 %s" % msf(0))
                # One FILE per track: libcdio's cdrdao reader leaks a second one.
                toc.append("SILENCE %s" % msf(pregap))
                toc.append("START")
                position += pregap
            cue.append("    INDEX 01 %s" % msf(position))
            toc.append('FILE "%s" %s %s' % (bin_name, msf(position), msf(sectors)))
            layout.append((number, position + LEAD_IN, sectors, "audio"))
            write_audio_track(out, number, args.seed, sectors, levels[i])
            position += sectors
        if args.data_track or args.data_only:
            number += 1
            gap = 150 if lengths else 0
            cue.append("  TRACK %02d MODE1/2352" % number)
            if gap:
                out.write(b"\x00" * SECTOR * gap)
                cue.append("    INDEX 00 %s" % msf(position))
                position += gap
            elif pregap > 0:
                out.write(b"\x00" * SECTOR * pregap)
                position += pregap
            cue.append("    INDEX 01 %s" % msf(position))
            layout.append((number, position + LEAD_IN, args.data_sectors, "data"))
            write_data_track(out, position, args.data_sectors)
            position += args.data_sectors

    with open(args.out + ".cue", "w", **({"encoding": args.cue_encoding} if has_text else {})) as f:
        f.write("\n".join(cue) + "\n")
    if args.toc:
        with open(args.out + ".toc", "w") as f:
            f.write("\n".join(toc) + "\n")
    if args.print_layout:
        for number, start, sectors, kind in layout:
            print("%d %d %d %s" % (number, start, sectors, kind))
        print("leadout %d" % (position + LEAD_IN))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
