#!/usr/bin/env python3
"""A scripted SQL Server stand-in for the tests: speaks enough TDS 7.2+ for the FreeTDS ODBC
driver (pre-login without encryption, login, SQL batches, attention) on 127.0.0.1.

It keeps a little state (databases, logins, the current database of each connection), records
every login and batch as JSON lines with the database the batch ran in, answers the sysdatabases
and syslogins queries with a row or none, and can be told to fail statements matching a pattern
or to hold them past the client's time-out. It refuses what a server refuses: a request before
the login, a packet whose length field disagrees with what arrives; such a protocol error is
recorded, answered with an error and ends the connection.
It prints "PORT <n>" on stdout once it listens and exits by itself after --lifetime seconds.
"""

import argparse
import json
import os
import re
import select
import socket
import struct
import sys
import threading
import time

PACKET_SQL_BATCH = 0x01
PACKET_REPLY = 0x04
PACKET_ATTENTION = 0x06
PACKET_LOGIN7 = 0x10
PACKET_PRELOGIN = 0x12
STATUS_EOM = 0x01

DONE_FINAL = 0x00
DONE_ERROR = 0x02
DONE_COUNT = 0x10
DONE_ATTN = 0x20

ENCRYPT_NOT_SUP = 0x02
HEADER_SIZE = 8
PACKET_SIZE = 4096       # the size the login agrees; no packet after it may be larger
MAX_PACKET_SIZE = 32767  # the largest packet before that
COLLATION = bytes([0x09, 0x04, 0xD0, 0x00, 0x34])  # Latin1_General_CI_AS


def ucs2(text):
    return text.encode("utf-16-le")


def b_varchar(text):
    return bytes([len(text)]) + ucs2(text)


def us_varchar(text):
    return struct.pack("<H", len(text)) + ucs2(text)


def done(status, rowcount=0, curcmd=0):
    return struct.pack("<BHHQ", 0xFD, status, curcmd, rowcount)


def error_token(number, message, state=1, severity=16):
    body = (struct.pack("<iBB", number, state, severity) + us_varchar(message) +
            b_varchar("PEER") + b_varchar("") + struct.pack("<i", 1))
    return struct.pack("<BH", 0xAA, len(body)) + body


def envchange(kind, new, old):
    body = bytes([kind]) + b_varchar(new) + b_varchar(old)
    return struct.pack("<BH", 0xE3, len(body)) + body


def result_set(column, values):
    """One NVARCHAR column with the given rows, then a counted DONE."""
    meta = struct.pack("<BH", 0x81, 1)
    meta += struct.pack("<IH", 0, 0x0001) + bytes([0xE7]) + struct.pack("<H", 256) + COLLATION
    meta += b_varchar(column)
    rows = b"".join(bytes([0xD1]) + struct.pack("<H", len(ucs2(v))) + ucs2(v) for v in values)
    return meta + rows + done(DONE_COUNT, len(values), 0xC1)


def unquote(text):
    return text.replace("''", "'")


class ProtocolError(Exception):
    """The client broke the protocol: the connection ends."""


class ClientClosed(Exception):
    """The client closed the connection between two messages."""


# A `use` statement at the start of a batch or after a line break or ";": the database is a
# bracketed name or a plain one.
USE_STATEMENT = re.compile(r"(?:^|[\r\n;])\s*use\s+(\[(?:[^\]]|\]\])*\]|[^\s;\[\]]+)\s*;?",
                           re.I)


def database_name(token):
    if token.startswith("["):
        return token[1:-1].replace("]]", "]")
    return token


class Peer:
    def __init__(self, args):
        self.password = args.password
        self.lock = threading.Lock()
        # lower-case name -> the name as created; names compare without case, as on the server
        self.databases = {d.lower(): d for d in ["master", "tempdb", "model", "msdb"] +
                          args.database}
        self.logins = {"sa"} | {n.lower() for n in args.login}
        self.fail_rules = [[re.compile(p, re.I | re.S), int(n), m, int(t)]
                           for p, n, m, t in args.fail]
        self.hold_rules = [[re.compile(p, re.I | re.S), float(s), int(t)]
                           for p, s, t in args.hold]
        self.record = open(args.record, "a", encoding="utf-8") if args.record else None
        self.silent = args.silent
        self.packet_wait = args.packet_wait

    def write_record(self, entry):
        if self.record:
            with self.lock:
                self.record.write(json.dumps(entry, ensure_ascii=False) + "\n")
                self.record.flush()

    def take_rule(self, rules, sql):
        """The first rule whose pattern is found in sql and that has uses left; uses one."""
        with self.lock:
            for rule in rules:
                if rule[-1] != 0 and rule[0].search(sql):
                    if rule[-1] > 0:
                        rule[-1] -= 1
                    return rule
        return None


class Session:
    def __init__(self, peer, sock):
        self.peer = peer
        self.sock = sock
        self.database = "master"
        self.logged_in = False
        self.packet_size = MAX_PACKET_SIZE
        self.buffer = b""

    # -- packets --------------------------------------------------------------------------
    def read_exact(self, n, what):
        """n bytes of `what`; before the first byte of a message (`what` None) a close is the
        client's end, inside one a protocol error, as is a pause of more than --packet-wait
        seconds."""
        while len(self.buffer) < n:
            started = what is not None or self.buffer
            if started and not self.has_input(self.peer.packet_wait):
                raise ProtocolError("%s: %d of %d bytes arrived, then nothing for %g s" %
                                    (what or "packet header", len(self.buffer), n,
                                     self.peer.packet_wait))
            chunk = self.sock.recv(65536)
            if not chunk:
                if what is None and not self.buffer:
                    raise ClientClosed()
                raise ProtocolError("%s: the connection ended after %d of %d bytes" %
                                    (what or "packet header", len(self.buffer), n))
            self.buffer += chunk
        data, self.buffer = self.buffer[:n], self.buffer[n:]
        return data

    def read_message(self):
        """A whole message (packets up to EOM): (type, payload). Every length field is checked
        against the header's size, the agreed packet size and the bytes that arrive."""
        payload = b""
        first = None
        while True:
            header = self.read_exact(HEADER_SIZE, None if first is None else "packet header")
            kind, status, length = struct.unpack(">BBH", header[:4])
            if length < HEADER_SIZE:
                raise ProtocolError("packet length %d is smaller than its %d-byte header" %
                                    (length, HEADER_SIZE))
            if length > self.packet_size:
                raise ProtocolError("packet length %d is larger than the packet size %d" %
                                    (length, self.packet_size))
            if first is not None and kind != first:
                raise ProtocolError("packet of type %d inside a message of type %d" %
                                    (kind, first))
            first = kind
            payload += self.read_exact(length - HEADER_SIZE,
                                       "packet of %d bytes" % length)
            if status & STATUS_EOM:
                return kind, payload

    def has_input(self, timeout):
        ready, _, _ = select.select([self.sock], [], [], timeout)
        return bool(ready)

    def send(self, payload, kind=PACKET_REPLY):
        chunk = PACKET_SIZE - 8
        pieces = [payload[i:i + chunk] for i in range(0, len(payload), chunk)] or [b""]
        for number, piece in enumerate(pieces, 1):
            status = STATUS_EOM if number == len(pieces) else 0
            header = struct.pack(">BBHHBB", kind, status, len(piece) + 8, 51, number % 256, 0)
            self.sock.sendall(header + piece)

    # -- protocol -------------------------------------------------------------------------
    def prelogin(self, payload):
        at = 0
        while True:  # the option table: token, offset, length ... 0xFF
            if at >= len(payload):
                raise ProtocolError("pre-login option table without its end")
            if payload[at] == 0xFF:
                break
            if at + 5 > len(payload):
                raise ProtocolError("pre-login option table cut short")
            _, offset, length = struct.unpack_from(">BHH", payload, at)
            if offset + length > len(payload):
                raise ProtocolError("pre-login option beyond the %d-byte message" % len(payload))
            at += 5
        options = [(0x00, bytes([9, 0, 0, 0, 0, 0])), (0x01, bytes([ENCRYPT_NOT_SUP])),
                   (0x02, b"\x00"), (0x03, b""), (0x04, b"\x00")]
        offset = len(options) * 5 + 1
        table, data = b"", b""
        for token, value in options:
            table += struct.pack(">BHH", token, offset + len(data), len(value))
            data += value
        self.send(table + b"\xff" + data)

    def change_database(self, name):
        """Makes `name` the current database; the ENVCHANGE that tells the client so."""
        old, self.database = self.database, name
        return envchange(1, name, old)

    def login(self, payload):
        if len(payload) < 94:
            raise ProtocolError("login of %d bytes, shorter than its fixed part" % len(payload))
        length, version = struct.unpack_from("<II", payload, 0)
        if length != len(payload):
            raise ProtocolError("login length field %d, but the message has %d bytes" %
                                (length, len(payload)))

        def field(pos, secret=False):
            offset, count = struct.unpack_from("<HH", payload, pos)
            if offset + 2 * count > len(payload):
                raise ProtocolError("login field at %d reaches beyond the message" % pos)
            raw = bytearray(payload[offset:offset + 2 * count])
            if secret:
                for i, b in enumerate(raw):
                    b ^= 0xA5
                    raw[i] = ((b & 0x0F) << 4) | (b >> 4)
            return raw.decode("utf-16-le")

        user, password, database = field(40), field(44, secret=True), field(68)
        database = database or "master"
        ok_user = user.lower() == "sa" and password == self.peer.password
        with self.peer.lock:
            canonical = self.peer.databases.get(database.lower())
        self.peer.write_record({"login": user, "database": database,
                                "ok": ok_user and canonical is not None})
        if not ok_user:
            self.send(error_token(18456, "Login failed for user '%s'." % user, 1, 14) +
                      done(DONE_ERROR))
            return False
        if canonical is None:
            self.send(error_token(4060, 'Cannot open database "%s" requested by the login. '
                                  'The login failed.' % database, 1, 11) + done(DONE_ERROR))
            return False
        self.logged_in = True
        ack = (bytes([1]) + struct.pack(">I", version) + b_varchar("Microsoft SQL Server") +
               bytes([9, 0, 0, 0]))
        self.database = "master"
        reply = self.change_database(canonical) + envchange(4, str(PACKET_SIZE), "4096")
        reply += struct.pack("<BH", 0xAD, len(ack)) + ack + done(DONE_FINAL)
        self.send(reply)
        self.packet_size = PACKET_SIZE
        return True

    @staticmethod
    def batch_text(payload):
        """The SQL of a batch after its ALL_HEADERS block, whose lengths must add up."""
        if len(payload) < 4:
            raise ProtocolError("SQL batch of %d bytes, without its ALL_HEADERS" % len(payload))
        total = struct.unpack_from("<I", payload, 0)[0]
        if total < 4 or total > len(payload):
            raise ProtocolError("ALL_HEADERS length %d in a batch of %d bytes" %
                                (total, len(payload)))
        at = 4
        while at < total:
            if at + 6 > total:
                raise ProtocolError("ALL_HEADERS cut short")
            length = struct.unpack_from("<I", payload, at)[0]
            if length < 6 or at + length > total:
                raise ProtocolError("header length %d does not fit ALL_HEADERS" % length)
            at += length
        if (len(payload) - total) % 2:
            raise ProtocolError("SQL text of an odd number of bytes")
        return payload[total:].decode("utf-16-le", "replace")

    def batch(self, payload):
        sql = self.batch_text(payload)
        databases = [self.database]
        fail = self.peer.take_rule(self.peer.fail_rules, sql)
        if fail:
            reply = error_token(fail[1], fail[2]) + done(DONE_ERROR)
        else:
            reply = self.run_uses(sql, databases)
        self.peer.write_record({"sql": sql, "database": databases[0], "databases": databases})
        hold = self.peer.take_rule(self.peer.hold_rules, sql)
        if hold and self.hold(hold[1]):
            return
        self.send(reply)

    def run_uses(self, sql, databases):
        """Applies the `use` statements of a batch in order, adding each database it moves to
        to `databases`; the reply to the whole batch."""
        tokens = b""
        uses = list(USE_STATEMENT.finditer(sql))
        for use in uses:
            name = database_name(use.group(1))
            with self.peer.lock:
                canonical = self.peer.databases.get(name.lower())
            if canonical is None:
                return tokens + error_token(911, "Database '%s' does not exist. Make sure that "
                                            "the name is entered correctly." % name) + \
                    done(DONE_ERROR)
            tokens += self.change_database(canonical)
            databases.append(canonical)
        rest = USE_STATEMENT.sub("\n", sql) if uses else sql
        return tokens + self.answer(rest)

    def hold(self, seconds):
        """Delays a reply while reading on; True when an attention cancelled the statement."""
        deadline = time.monotonic() + seconds
        while True:
            left = deadline - time.monotonic()
            if left <= 0 or not (self.buffer or self.has_input(left)):
                return False
            kind, _ = self.read_message()
            if kind != PACKET_ATTENTION:
                raise ProtocolError("request of type %d while a reply is pending" % kind)
            self.peer.write_record({"attention": True})
            self.send(done(DONE_ATTN))
            return True

    def answer(self, sql):
        state = self.peer
        with state.lock:
            m = re.search(r"sysdatabases\]?\s+where\s+\[?name\]?\s*=\s*N?'((?:[^']|'')*)'", sql, re.I)
            if m:
                name = unquote(m.group(1))
                return result_set("name", [name] if name.lower() in state.databases else [])
            m = re.search(r"syslogins\s+where\s+\[?loginname\]?\s*=\s*N?'((?:[^']|'')*)'", sql, re.I)
            if m:
                name = unquote(m.group(1))
                return result_set("loginname", [name] if name.lower() in state.logins else [])
            m = re.match(r"\s*create\s+database\s+\[((?:[^\]]|\]\])*)\]", sql, re.I)
            if m:
                name = m.group(1).replace("]]", "]")
                if name.lower() in state.databases:
                    return error_token(1801, "Database '%s' already exists. Choose a different "
                                       "database name." % name) + done(DONE_ERROR)
                state.databases[name.lower()] = name
                return done(DONE_FINAL)
            m = re.match(r"\s*drop\s+database\s+\[((?:[^\]]|\]\])*)\]", sql, re.I)
            if m:
                name = m.group(1).replace("]]", "]")
                if name.lower() == self.database.lower():
                    return error_token(3702, 'Cannot drop database "%s" because it is currently '
                                       'in use.' % name) + done(DONE_ERROR)
                if name.lower() not in state.databases:
                    return error_token(3701, "Cannot drop the database '%s', because it does not "
                                       "exist or you do not have permission." % name) + done(DONE_ERROR)
                del state.databases[name.lower()]
                return done(DONE_FINAL)
            m = re.match(r"\s*exec\s+sp_addlogin\s+'((?:[^']|'')*)'", sql, re.I)
            if m:
                name = unquote(m.group(1))
                if name.lower() in state.logins:
                    return error_token(15025, "The server principal '%s' already exists." % name) + \
                        done(DONE_ERROR)
                state.logins.add(name.lower())
                return done(DONE_FINAL)
        return done(DONE_FINAL)

    def run(self):
        try:
            while True:
                kind, payload = self.read_message()
                if self.peer.silent:
                    continue
                if kind == PACKET_PRELOGIN and not self.logged_in:
                    self.prelogin(payload)
                elif kind == PACKET_LOGIN7 and not self.logged_in:
                    if not self.login(payload):
                        return
                elif not self.logged_in:
                    raise ProtocolError("request of type %d before the login" % kind)
                elif kind == PACKET_SQL_BATCH:
                    self.batch(payload)
                elif kind == PACKET_ATTENTION:
                    self.peer.write_record({"attention": True})
                    self.send(done(DONE_ATTN))
                else:
                    raise ProtocolError("request of type %d after the login" % kind)
        except ProtocolError as error:
            self.peer.write_record({"protocol_error": str(error)})
            try:
                self.send(error_token(4002, "The incoming tabular data stream (TDS) protocol "
                                      "stream is incorrect: %s." % error, 1, 20) + done(DONE_ERROR))
            except OSError:
                pass
        except (ClientClosed, OSError):
            pass
        finally:
            self.sock.close()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--password", required=True, help="the sa password it accepts")
    parser.add_argument("--port", type=int, default=0, help="0 picks a free port")
    parser.add_argument("--database", action="append", default=[], help="an existing database")
    parser.add_argument("--login", action="append", default=[], help="an existing login")
    parser.add_argument("--fail", nargs=4, action="append", default=[],
                        metavar=("REGEX", "NUMBER", "MESSAGE", "TIMES"),
                        help="fail matching statements (TIMES -1 for always)")
    parser.add_argument("--hold", nargs=3, action="append", default=[],
                        metavar=("REGEX", "SECONDS", "TIMES"),
                        help="delay the reply to matching statements")
    parser.add_argument("--silent", action="store_true",
                        help="accept connections but never answer (a server that hangs)")
    parser.add_argument("--record", help="file that receives one JSON line per login and batch")
    parser.add_argument("--packet-wait", type=float, default=5,
                        help="seconds a packet's remaining bytes may take to arrive")
    parser.add_argument("--lifetime", type=float, default=120, help="seconds before it exits")
    args = parser.parse_args()

    peer = Peer(args)
    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", args.port))
    server.listen(8)
    print("PORT %d" % server.getsockname()[1], flush=True)

    threading.Timer(args.lifetime, lambda: os._exit(0)).start()
    while True:
        client, _ = server.accept()
        threading.Thread(target=Session(peer, client).run, daemon=True).start()


if __name__ == "__main__":
    sys.exit(main())
