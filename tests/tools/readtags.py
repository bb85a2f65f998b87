#!/usr/bin/python3
"""Prints the tags of an audio file as mutagen reads them, a reader other than the tag library
the program writes with:

    readtags.py FILE

one "NAME=VALUE" line per field, in the file's order. MP3: first "ID3v2=2.4.0" (the version
of the ID3v2 tag), then each frame: a text frame as "TIT2=VALUE" (several values joined by
"/"), a user text frame as "TXXX:DESCRIPTION=VALUE", a comment as "COMM:LANGUAGE:DESCRIPTION=
VALUE"; the ID3v1 tag is left out. FLAC, Ogg Vorbis and Opus: each Vorbis comment as
"NAME=VALUE" (the name in upper case; a name given twice is printed twice). A file mutagen
cannot read exits 1 with the reason on standard error.
"""

import sys

import mutagen
import mutagen.id3


def id3_lines(path):
    try:
        tag = mutagen.id3.ID3(path, load_v1=False)
    except mutagen.id3.ID3NoHeaderError:
        return ["ID3v2=none"]
    lines = ["ID3v2=" + ".".join(str(n) for n in tag.version)]
    for frame in tag.values():
        if frame.FrameID == "TXXX":
            lines.append("TXXX:%s=%s" % (frame.desc, "/".join(frame.text)))
        elif frame.FrameID == "COMM":
            lines.append("COMM:%s:%s=%s" % (frame.lang, frame.desc, "/".join(frame.text)))
        elif hasattr(frame, "text"):
            lines.append("%s=%s" % (frame.FrameID, "/".join(str(t) for t in frame.text)))
        else:
            lines.append(frame.FrameID + "=")
    return lines


def main(argv):
    if len(argv) != 2:
        sys.stderr.write("usage: readtags.py FILE\n")
        return 2
    path = argv[1]
    try:
        if path.lower().endswith(".mp3"):
            lines = id3_lines(path)
        else:
            audio = mutagen.File(path)
            if audio is None or audio.tags is None:
                raise mutagen.MutagenError("no tags mutagen knows")
            lines = ["%s=%s" % (name.upper(), value) for name, value in audio.tags]
    except (mutagen.MutagenError, OSError) as error:
        sys.stderr.write("readtags.py: %s: %s\n" % (path, error))
        return 1
    sys.stdout.write("".join(line + "\n" for line in lines))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
