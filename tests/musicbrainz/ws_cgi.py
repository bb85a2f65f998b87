#!/usr/bin/python3
"""The disc id lookup of the MusicBrainz web service, for the tests.

lighttpd rewrites GET /ws/2/discid/ID?QUERY to ws.cgi?discid=ID&QUERY and the Cover Art
Archive's GET /release/ID/front-500 to ws.cgi?cover=ID. The answer is the file replies/ID
(replies/cover-ID for an image) beside this script, written whole by the test as a CGI answer (header lines such as
"Status: 503 Service Unavailable" or "Retry-After: 7", an empty line, the body); without one it
is the service's own 404. Each request is appended to requests.log beside the script as
"URI<TAB>User-Agent<TAB>Accept".
"""
import os
import sys
import urllib.parse

HERE = os.path.dirname(os.path.abspath(os.environ.get("SCRIPT_FILENAME", __file__)))


def main():
    query = urllib.parse.parse_qs(os.environ.get("QUERY_STRING", ""), keep_blank_values=True)
    discid = query.get("discid", [""])[0]
    cover = query.get("cover", [""])[0]
    if cover:
        discid = "cover-" + cover
    with open(os.path.join(HERE, "requests.log"), "a", encoding="utf-8") as log:
        log.write("%s\t%s\t%s\n" % (os.environ.get("REQUEST_URI", ""),
                                    os.environ.get("HTTP_USER_AGENT", ""),
                                    os.environ.get("HTTP_ACCEPT", "")))
    out = sys.stdout.buffer
    path = os.path.join(HERE, "replies", discid)
    if not discid or "/" in discid or discid.startswith(".") or not os.path.isfile(path):
        body = b'{"error": "Not Found", "help": "For usage, please see: the documentation"}'
        out.write(b"Status: 404 Not Found\r\nContent-Type: application/json\r\n"
                  b"Content-Length: %d\r\n\r\n" % len(body) + body)
        return 0
    with open(path, "rb") as reply:
        while True:
            piece = reply.read(1 << 16)
            if not piece:
                break
            out.write(piece)
            out.flush()
    return 0


if __name__ == "__main__":
    sys.exit(main())
