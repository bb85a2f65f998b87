#!/usr/bin/python3
"""A scriptable cddbp server for the tests: replays recorded exchanges on 127.0.0.1.

usage: cddbp_server.py SCENARIO.json [--port N] [--log FILE] [--port-file FILE]

It listens on 127.0.0.1 (port 0: a free one), prints "PORT <n>" on standard output (and writes
the number to the port file) once it accepts connections, and serves every connection in a
thread of its own until it is killed.

The scenario is a JSON object:
  "greeting":  reply sent when a client connects (default: a 201 line); null sends nothing
  "rules":     list of {"match": PREFIX, "reply": REPLY, "times": N}; each command line received
               (without its line ending) is answered by the first rule whose PREFIX it starts
               with and whose "times" (default: unlimited) is not used up
  "default":   reply to a command no rule matches (default: "500 Unrecognized command.")

A REPLY is a list of items, each one of:
  "text"                    sent followed by CR LF
  {"raw": "text"}           sent as is (JSON escapes give any byte: "\\u0000", "\\u00e9" is the
                            byte 0xE9; the text is encoded as Latin-1)
  {"file": "path"}          the bytes of a file, as is
  {"lines": "TTITLE{i}=Track {i}", "count": N}
                            N generated lines (i counting from 0), each followed by CR LF
  {"pause": seconds}        wait
  {"close": true}           close the connection
  {"hang": true}            answer nothing more on this connection ("quit" included)

"quit" closes the connection after "230 Goodbye." unless a rule answers it. Every command line
received is appended to the log file (one per line, as received without its line ending).
"""
import argparse
import json
import os
import socket
import sys
import threading
import time

DEFAULT_GREETING = ["201 localhost CDDBP server v1.5.2PL0 ready at Mon Jan 01 00:00:00 2024"]
DEFAULT_REPLY = ["500 Unrecognized command."]


class Scenario:
    def __init__(self, data):
        self.greeting = data.get("greeting", DEFAULT_GREETING)
        self.default = data.get("default", DEFAULT_REPLY)
        self.rules = []
        for rule in data.get("rules", []):
            self.rules.append({"match": rule["match"], "reply": rule.get("reply", []),
                               "left": rule.get("times")})
        self.lock = threading.Lock()

    def reply_for(self, command):
        with self.lock:
            for rule in self.rules:
                if command.startswith(rule["match"]) and rule["left"] != 0:
                    if rule["left"] is not None:
                        rule["left"] -= 1
                    return rule["reply"]
        if command.strip().lower() == "quit":
            return ["230 Goodbye.", {"close": True}]
        return self.default


class Log:
    def __init__(self, path):
        self.path = path
        self.lock = threading.Lock()

    def add(self, line):
        if not self.path:
            return
        with self.lock, open(self.path, "a", encoding="latin-1") as f:
            f.write(line + "\n")


def send_reply(conn, reply):
    """Sends a reply; returns "close", "hang" or None."""
    if reply is None:
        return None
    if isinstance(reply, (str, dict)):
        reply = [reply]
    for item in reply:
        if isinstance(item, str):
            conn.sendall((item + "\r\n").encode("latin-1"))
        elif "raw" in item:
            conn.sendall(item["raw"].encode("latin-1"))
        elif "file" in item:
            with open(item["file"], "rb") as f:
                conn.sendall(f.read())
        elif "lines" in item:
            text = "".join(item["lines"].format(i=i) + "\r\n" for i in range(item["count"]))
            conn.sendall(text.encode("latin-1"))
        elif "pause" in item:
            time.sleep(float(item["pause"]))
        elif item.get("close"):
            return "close"
        elif item.get("hang"):
            return "hang"
    return None


def serve(conn, scenario, log):
    with conn:
        try:
            action = send_reply(conn, scenario.greeting)
            pending = b""
            while action is None:
                data = conn.recv(4096)
                if not data:
                    return
                pending += data
                while b"\n" in pending and action is None:
                    line, pending = pending.split(b"\n", 1)
                    command = line.rstrip(b"\r").decode("latin-1")
                    log.add(command)
                    action = send_reply(conn, scenario.reply_for(command))
            if action == "hang":
                # Swallow whatever comes until the client goes away.
                while conn.recv(4096):
                    pass
        except OSError:
            pass


def main():
    parser = argparse.ArgumentParser(description="Scriptable cddbp test server")
    parser.add_argument("scenario")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--log", default="")
    parser.add_argument("--port-file", default="")
    args = parser.parse_args()
    with open(args.scenario, encoding="utf-8") as f:
        scenario = Scenario(json.load(f))
    log = Log(args.log)

    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", args.port))
    server.listen(16)
    port = server.getsockname()[1]
    if args.port_file:
        with open(args.port_file + ".tmp", "w", encoding="ascii") as f:
            f.write("%d\n" % port)
        os.replace(args.port_file + ".tmp", args.port_file)
    print("PORT %d" % port, flush=True)
    while True:
        conn, _ = server.accept()
        threading.Thread(target=serve, args=(conn, scenario, log), daemon=True).start()


if __name__ == "__main__":
    try:
        main()
    except KeyboardInterrupt:
        sys.exit(0)
