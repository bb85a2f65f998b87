#!/usr/bin/python3
"""CDDB over HTTP for the tests: answers cmd=cddb+hello, proto, cddb+query and cddb+read from a
directory of xmcd records (<records>/<category>/<discid>).

The records directory and the behaviour come from the file "cddb-cgi.conf" beside this script
(lines key=value), which a test may rewrite between requests:
  records=<dir>          directory of records (required)
  framing=length|stream  Content-Length on the reply, or no length with the body streamed in
                         pieces (lighttpd then sends it chunked, or until close for HTTP/1.0)
  status=<code> <reason> answer every request with this HTTP status and a short body
  inexact=<cat> <id>,... query replies 211 with these records instead of looking the disc up
  delay=<seconds>        wait before answering
Every request line received is appended to "requests.log" beside the script.
"""
import os
import sys
import time
import urllib.parse

HERE = os.path.dirname(os.path.abspath(os.environ.get("SCRIPT_FILENAME", __file__)))


def load_conf():
    conf = {"framing": "length"}
    try:
        with open(os.path.join(HERE, "cddb-cgi.conf"), encoding="utf-8") as f:
            for line in f:
                line = line.rstrip("\r\n")
                if "=" in line:
                    key, value = line.split("=", 1)
                    conf[key.strip()] = value
    except OSError:
        pass
    return conf


def read_record(records, category, discid):
    """The record's bytes, or None. Names are checked so a request cannot leave the tree."""
    for part in (category, discid):
        if not part or "/" in part or part.startswith("."):
            return None
    path = os.path.join(records, category, discid)
    try:
        with open(path, "rb") as f:
            return f.read()
    except OSError:
        return None


def dtitle(record):
    parts = []
    for line in record.decode("latin-1").replace("\r", "").split("\n"):
        if line.startswith("DTITLE="):
            parts.append(line[len("DTITLE="):])
    return "".join(parts)


def find_exact(records, discid):
    found = []
    try:
        categories = sorted(os.listdir(records))
    except OSError:
        return found
    for category in categories:
        record = read_record(records, category, discid)
        if record is not None:
            found.append((category, discid, dtitle(record)))
    return found


def answer(conf, cmd, proto):
    records = conf.get("records", "")
    words = cmd.split()
    if len(words) >= 2 and words[0] == "proto":
        return "201 OK, CDDB protocol level now: %s\r\n" % words[1]
    if len(words) < 2 or words[0] != "cddb":
        return "500 Unrecognized command.\r\n"
    verb = words[1]
    if verb == "hello":
        return "200 Hello and welcome %s running %s.\r\n" % (
            " ".join(words[2:4]), " ".join(words[4:6]))
    if verb == "query":
        if len(words) < 4:
            return "500 Command syntax error.\r\n"
        discid = words[2].lower()
        inexact = conf.get("inexact", "").strip()
        if inexact:
            lines = ["211 Found inexact matches, list follows (until terminating `.')\r\n"]
            for item in inexact.split(","):
                category, _, other = item.strip().partition(" ")
                record = read_record(records, category, other) or b""
                lines.append("%s %s %s\r\n" % (category, other, dtitle(record)))
            lines.append(".\r\n")
            return "".join(lines)
        found = find_exact(records, discid)
        if not found:
            return "202 No match for disc ID %s.\r\n" % discid
        if len(found) == 1:
            return "200 %s %s %s\r\n" % found[0]
        lines = ["210 Found exact matches, list follows (until terminating `.')\r\n"]
        lines += ["%s %s %s\r\n" % m for m in found]
        lines.append(".\r\n")
        return "".join(lines)
    if verb == "read":
        if len(words) < 4:
            return "500 Command syntax error.\r\n"
        category, discid = words[2], words[3].lower()
        record = read_record(records, category, discid)
        if record is None:
            return "401 %s %s No such CD entry in database.\r\n" % (category, discid)
        text = record.decode("latin-1").replace("\r\n", "\n")
        body = "".join(line + "\r\n" for line in text.split("\n") if line != "")
        return ("210 %s %s CD database entry follows (until terminating `.')\r\n%s.\r\n" %
                (category, discid, body))
    return "500 Unrecognized command.\r\n"


def main():
    conf = load_conf()
    query = urllib.parse.parse_qs(os.environ.get("QUERY_STRING", ""), keep_blank_values=True)
    cmd = query.get("cmd", [""])[0]
    proto = query.get("proto", ["1"])[0]
    try:
        with open(os.path.join(HERE, "requests.log"), "a", encoding="utf-8") as log:
            log.write("%s %s\n" % (os.environ.get("REQUEST_METHOD", ""),
                                   os.environ.get("REQUEST_URI", "")))
    except OSError:
        pass
    if conf.get("delay"):
        time.sleep(float(conf["delay"]))
    out = sys.stdout.buffer
    status = conf.get("status", "").strip()
    if status:
        body = ("%s\r\n" % status).encode("latin-1")
        out.write(b"Status: " + status.encode("latin-1") + b"\r\n")
        if status.startswith("3"):
            out.write(b"Location: http://127.0.0.1/elsewhere\r\n")
        if status.startswith("401"):
            out.write(b'WWW-Authenticate: Basic realm="cddb"\r\n')
        out.write(b"Content-Type: text/plain\r\nContent-Length: %d\r\n\r\n" % len(body))
        out.write(body)
        return
    body = answer(conf, cmd, proto).encode("latin-1")
    out.write(b"Content-Type: text/plain; charset=ISO-8859-1\r\n")
    if conf["framing"] == "stream":
        out.write(b"\r\n")
        out.flush()
        # Pieces with pauses between them, so the server cannot learn the length in advance.
        step = max(1, len(body) // 3)
        for i in range(0, len(body), step):
            time.sleep(0.05)
            out.write(body[i:i + step])
            out.flush()
    else:
        out.write(b"Content-Length: %d\r\n\r\n" % len(body))
        out.write(body)


if __name__ == "__main__":
    main()
