#!/usr/bin/python3
"""A scripted POP3 server for what a real server won't send.

Usage: pop3_test_peer.py SCENARIO.json LOG
Prints its port on the first line of stdout, then serves one connection
after another on 127.0.0.1.  The scenario is a list of sessions, one per
connection (the last repeats):
  {"greeting": "+OK ready" | {"long_line": N},
   "messages": [{"uid": "...", "text_b64": "...", "list_size": N (optional),
                 "retr": "normal" | "endless" | "long_line"}],
   "drop_after": "TOP" (optional: the connection closes once that command is answered)}
Every command received is appended to LOG as "<session> <command>", the
password replaced by "***".
"""
import base64
import json
import socket
import sys


def send(conn, data):
    conn.sendall(data)


def serve(conn, session, number, log):
    greeting = session.get("greeting", "+OK ready")
    if isinstance(greeting, dict):
        send(conn, b"+OK " + b"x" * greeting["long_line"])
        return
    send(conn, greeting.encode() + b"\r\n")
    messages = session.get("messages", [])
    texts = [base64.b64decode(m["text_b64"]) for m in messages]
    f = conn.makefile("rb")
    while True:
        line = f.readline()
        if not line:
            return
        cmd = line.strip().decode("latin-1")
        word = cmd.split(" ")[0].upper()
        log.write("%d %s\n" % (number, "PASS ***" if word == "PASS" else cmd))
        log.flush()
        arg = cmd.split(" ")[1] if " " in cmd else ""
        if word in ("USER", "PASS", "NOOP", "DELE"):
            send(conn, b"+OK\r\n")
        elif word == "CAPA":
            send(conn, b"+OK\r\nUIDL\r\nTOP\r\n.\r\n")
        elif word == "STAT":
            send(conn, b"+OK %d %d\r\n" % (len(texts), sum(len(t) for t in texts)))
        elif word == "UIDL":
            send(conn, b"+OK\r\n" + b"".join(b"%d %s\r\n" % (i + 1, m["uid"].encode()) for i, m in enumerate(messages)) + b".\r\n")
        elif word == "LIST" and not arg:
            send(conn, b"+OK\r\n" + b"".join(b"%d %d\r\n" % (i + 1, m.get("list_size", len(texts[i]))) for i, m in enumerate(messages)) + b".\r\n")
        elif word == "RETR":
            i = int(arg) - 1
            mode = messages[i].get("retr", "normal")
            send(conn, b"+OK\r\n")
            try:
                if mode == "endless":
                    while True:
                        send(conn, b"endless line of a message that never ends\r\n" * 100)
                elif mode == "long_line":
                    chunk = b"y" * 65536
                    for _ in range(160):
                        send(conn, chunk)
                    send(conn, b"\r\n.\r\n")
                else:
                    body = b"\r\n".join(b"." + l if l.startswith(b".") else l for l in texts[i].split(b"\r\n"))
                    send(conn, body + b"\r\n.\r\n")
            except OSError:
                return
        elif word == "TOP":
            i = int(arg) - 1
            head = texts[i].split(b"\r\n\r\n")[0]
            send(conn, b"+OK\r\n" + head + b"\r\n\r\n.\r\n")
        elif word == "QUIT":
            send(conn, b"+OK bye\r\n")
            return
        else:
            send(conn, b"-ERR unknown\r\n")
        if session.get("drop_after") == word:
            return


def main():
    scenario = json.load(open(sys.argv[1]))
    log = open(sys.argv[2], "a")
    srv = socket.socket()
    srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    srv.bind(("127.0.0.1", 0))
    srv.listen(5)
    print(srv.getsockname()[1], flush=True)
    number = 0
    while True:
        conn, _ = srv.accept()
        session = scenario[min(number, len(scenario) - 1)]
        try:
            serve(conn, session, number, log)
        except OSError:
            pass
        finally:
            try:
                conn.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            conn.close()
        number += 1


if __name__ == "__main__":
    main()
