#!/usr/bin/env python3
"""A scripted SQL Server stand-in for the tests: speaks enough TDS 7.2+ for the FreeTDS ODBC
driver (pre-login without encryption, login, SQL batches, bulk loads, RPC calls of prepared
statements, attention) on 127.0.0.1.

It keeps a little state (databases, logins, the current database of each connection), records
every login and batch as JSON lines with the database the batch ran in, answers the sysdatabases
and syslogins queries with a row or none, and can be told to fail statements matching a pattern
or to hold them past the client's time-out. It refuses what a server refuses: a request before
the login, a packet whose length field disagrees with what arrives; such a protocol error is
recorded, answered with an error and ends the connection.
It prints "PORT <n>" on stdout once it listens and exits by itself after --lifetime seconds.
"""

import argparse
import datetime
import json
import os
import re
import select
import socket
import struct
import sys
import threading
import time
import uuid

PACKET_SQL_BATCH = 0x01
PACKET_RPC = 0x03
PACKET_BULK_LOAD = 0x07
PACKET_REPLY = 0x04
PACKET_ATTENTION = 0x06
PACKET_LOGIN7 = 0x10
PACKET_PRELOGIN = 0x12
STATUS_EOM = 0x01

DONE_FINAL = 0x00
DONE_MORE = 0x01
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

# -- tables and bulk loads ---------------------------------------------------------------------
# The tables the peer keeps are those a CREATE TABLE of the run made: their columns and types, so
# that "select * from t where 0 = 1" can describe them, as the driver's bulk copy asks before it
# sends rows. Loaded rows are counted per table (and kept, unless --fast).

NAME = r"\[((?:[^\]]|\]\])*)\]"
CREATE_TABLE = re.compile(r"^\s*create\s+table\s+\[dbo\]\." + NAME + r"\s*\(", re.I)
COLUMN_LINE = re.compile(r"^\s*" + NAME + r"\s+([a-z]+)(?:\s*\(\s*(\d+)\s*(?:,\s*(\d+)\s*)?\))?(.*)$",
                         re.I)
TABLE_REF = r"(?:\[dbo\]\.)?" + NAME
# How the driver's bulk copy asks for a table's columns: "SET FMTONLY ON select * from t SET
# FMTONLY OFF" (or "select * from t where 0 = 1").
SELECT_SHAPE = re.compile(r"select\s+\*\s+from\s+" + TABLE_REF +
                          r"(?:\s+where\s+0\s*=\s*1|\s+set\s+fmtonly\s+off)", re.I)
INSERT_BULK = re.compile(r"^\s*insert\s+bulk\s+" + TABLE_REF, re.I)
COUNT_ROWS = re.compile(r"^\s*select\s+count\(\*\)\s+from\s+" + TABLE_REF + r"\s*$", re.I)
# A row as an INSERT statement with its values (not the server's own copy, INSERT ... SELECT).
INSERT_VALUES = re.compile(r"^\s*insert\s+into\s+" + TABLE_REF + r"\s*\([^()]*\)\s*values\s*\(",
                           re.I)
LITERAL = re.compile(r"\s*(N?'(?:[^']|'')*'|0x[0-9A-Fa-f]*|NULL|[-+]?[0-9.]+(?:[eE][-+]?[0-9]+)?)\s*([,)])",
                     re.I | re.S)
DELETE_ROWS = re.compile(r"^\s*delete\s+from\s+" + TABLE_REF + r"\s*$", re.I)

TYPE_INTN, TYPE_BITN, TYPE_FLTN, TYPE_MONEYN, TYPE_DATETIMN = 0x26, 0x68, 0x6D, 0x6E, 0x6F
TYPE_GUID, TYPE_DECIMALN, TYPE_NUMERICN = 0x24, 0x6A, 0x6C
TYPE_DATE, TYPE_TIME, TYPE_DATETIME2, TYPE_DATETIMEOFFSET = 0x28, 0x29, 0x2A, 0x2B
TYPE_NVARCHAR, TYPE_VARCHAR, TYPE_VARBINARY, TYPE_BINARY = 0xE7, 0xA7, 0xA5, 0xAD
TYPE_NTEXT, TYPE_TEXT, TYPE_IMAGE = 0x63, 0x23, 0x22
FIXED_SIZES = {0x30: 1, 0x32: 1, 0x34: 2, 0x38: 4, 0x7F: 8, 0x3B: 4, 0x3E: 8, 0x3C: 8, 0x3D: 8,
               0x3A: 4, 0x7A: 4}
BYTE_LENGTH = {TYPE_INTN, TYPE_BITN, TYPE_FLTN, TYPE_MONEYN, TYPE_DATETIMN, TYPE_GUID,
               TYPE_DECIMALN, TYPE_NUMERICN}
SHORT_LENGTH = {TYPE_NVARCHAR, TYPE_VARCHAR, TYPE_VARBINARY, TYPE_BINARY, 0xEF, 0xAF}
BLOBS = {TYPE_NTEXT, TYPE_TEXT, TYPE_IMAGE}
CHARS = {TYPE_NVARCHAR, TYPE_VARCHAR, TYPE_NTEXT, TYPE_TEXT, 0xEF, 0xAF}


def decimal_size(precision):
    return 5 if precision <= 9 else 9 if precision <= 19 else 13 if precision <= 28 else 17


class Column:
    def __init__(self, name, sql_type, size, scale, rest):
        self.name = name
        self.sql_type = sql_type.lower()
        self.size = int(size) if size else 0
        self.scale = int(scale) if scale else 0
        self.identity = "identity" in rest.lower()
        self.nullable = not re.search(r"\bnot\s+null\b", rest, re.I)

    def type_info(self, table):
        """TYPE_INFO of the column as the server describes it."""
        t = self.sql_type
        ints = {"tinyint": 1, "smallint": 2, "int": 4, "integer": 4, "bigint": 8}
        if t in ints:
            return bytes([TYPE_INTN, ints[t]])
        fixed = {"bit": (TYPE_BITN, 1), "real": (TYPE_FLTN, 4), "float": (TYPE_FLTN, 8),
                 "money": (TYPE_MONEYN, 8), "datetime": (TYPE_DATETIMN, 8),
                 "uniqueidentifier": (TYPE_GUID, 16)}
        if t in fixed:
            return bytes(fixed[t])
        if t in ("decimal", "numeric"):
            precision = self.size or 18
            return bytes([TYPE_DECIMALN, decimal_size(precision), precision, self.scale])
        if t == "nvarchar":
            return bytes([TYPE_NVARCHAR]) + struct.pack("<H", 2 * self.size) + COLLATION
        if t == "varchar":
            return bytes([TYPE_VARCHAR]) + struct.pack("<H", self.size) + COLLATION
        if t in ("varbinary", "binary"):
            kind = TYPE_VARBINARY if t == "varbinary" else TYPE_BINARY
            return bytes([kind]) + struct.pack("<H", self.size or 1)
        parts = bytes([2]) + us_varchar("dbo") + us_varchar(table)
        if t == "ntext":
            return bytes([TYPE_NTEXT]) + struct.pack("<i", 0x7FFFFFFE) + COLLATION + parts
        if t == "text":
            return bytes([TYPE_TEXT]) + struct.pack("<i", 0x7FFFFFFF) + COLLATION + parts
        if t == "image":
            return bytes([TYPE_IMAGE]) + struct.pack("<i", 0x7FFFFFFF) + parts
        raise ValueError("type %s" % t)


def parse_create_table(sql):
    """(table name, [Column]) of a CREATE TABLE statement, or None."""
    m = CREATE_TABLE.search(sql)
    if not m:
        return None
    columns = []
    for line in sql[m.end():].splitlines():
        c = COLUMN_LINE.match(line)
        if c:
            columns.append(Column(c.group(1).replace("]]", "]"), c.group(2), c.group(3),
                                  c.group(4), c.group(5)))
    return m.group(1).replace("]]", "]"), columns


def shape_reply(table, columns):
    """The empty result of "select * from t where 0 = 1": the columns' metadata only."""
    meta = struct.pack("<BH", 0x81, len(columns))
    for c in columns:
        flags = (0x0001 if c.nullable else 0) | 0x0008 | (0x0010 if c.identity else 0)
        meta += struct.pack("<IH", 0, flags) + c.type_info(table) + b_varchar(c.name)
    return meta + done(DONE_COUNT, 0, 0xC1)


def count_reply(count):
    meta = struct.pack("<BH", 0x81, 1) + struct.pack("<IH", 0, 0x0001) + bytes([TYPE_INTN, 4])
    meta += b_varchar("")
    row = bytes([0xD1, 4]) + struct.pack("<i", count)
    return meta + row + done(DONE_COUNT, 1, 0xC1)


class Reader:
    """Reads a bulk load (or RPC) message; every length is checked against what is there."""

    def __init__(self, data, label="bulk load", at=0):
        self.data = data
        self.at = at
        self.label = label

    def take(self, n, what):
        if n < 0 or self.at + n > len(self.data):
            raise ProtocolError("%s: %s of %d bytes beyond the %d-byte message" %
                                (self.label, what, n, len(self.data)))
        piece = self.data[self.at:self.at + n]
        self.at += n
        return piece

    def unpack(self, fmt, what):
        return struct.unpack(fmt, self.take(struct.calcsize(fmt), what))


def read_bulk_metadata(r):
    """The client's COLMETADATA: [(type, size, precision, scale, name)]."""
    if r.take(1, "token")[0] != 0x81:
        raise ProtocolError("bulk load without COLMETADATA first")
    (count,) = r.unpack("<H", "column count")
    columns = []
    for _ in range(count):
        r.unpack("<IH", "user type and flags")
        kind = r.take(1, "type")[0]
        size, precision, scale = FIXED_SIZES.get(kind, 0), 0, 0
        if kind in BYTE_LENGTH:
            size = r.take(1, "size")[0]
            if kind in (TYPE_DECIMALN, TYPE_NUMERICN):
                precision, scale = r.unpack("<BB", "precision and scale")
        elif kind in SHORT_LENGTH:
            (size,) = r.unpack("<H", "size")
            if kind in CHARS:
                r.take(5, "collation")
        elif kind in BLOBS:
            (size,) = r.unpack("<i", "size")
            if kind != TYPE_IMAGE:
                r.take(5, "collation")
            (length,) = r.unpack("<H", "table name length")
            r.take(2 * length, "table name")
        elif kind not in FIXED_SIZES:
            raise ProtocolError("bulk load: column of type 0x%02X" % kind)
        name_length = r.take(1, "name length")[0]
        name = r.take(2 * name_length, "name").decode("utf-16-le")
        columns.append((kind, size, precision, scale, name))
    return columns


def decode_value(kind, size, scale, raw):
    """A received value as the tests compare it: numbers, texts, exact decimal texts, hex."""
    if kind in (TYPE_INTN, 0x30, 0x34, 0x38, 0x7F):
        return int.from_bytes(raw, "little", signed=kind != 0x30 and not (kind == TYPE_INTN
                                                                          and len(raw) == 1))
    if kind in (TYPE_BITN, 0x32):
        return raw[0]
    if kind in (TYPE_FLTN, 0x3B, 0x3E):
        return struct.unpack("<f" if len(raw) == 4 else "<d", raw)[0]
    if kind in (TYPE_MONEYN, 0x3C):
        high, low = struct.unpack("<iI", raw)
        value = (high << 32) | low
        sign = "-" if value < 0 else ""
        return "%s%d.%04d" % (sign, abs(value) // 10000, abs(value) % 10000)
    if kind in (TYPE_DATETIMN, 0x3D):
        days, ticks = struct.unpack("<iI", raw)
        ms = (ticks * 10 + 1) // 3
        moment = datetime.datetime(1900, 1, 1) + datetime.timedelta(days=days, milliseconds=ms)
        return moment.strftime("%Y-%m-%d %H:%M:%S.") + "%03d" % (moment.microsecond // 1000)
    if kind == TYPE_DATETIME2:
        return datetime2_value(scale, raw)
    if kind == TYPE_GUID:
        return str(uuid.UUID(bytes_le=raw)).upper()
    if kind in (TYPE_DECIMALN, TYPE_NUMERICN):
        digits = str(int.from_bytes(raw[1:], "little")).rjust(scale + 1, "0")
        text = digits[:len(digits) - scale] + ("." + digits[len(digits) - scale:] if scale else "")
        return ("" if raw[0] == 1 else "-") + text
    if kind in (TYPE_NVARCHAR, TYPE_NTEXT, 0xEF):
        return raw.decode("utf-16-le")
    if kind in CHARS:
        return raw.decode("cp1252", "replace")
    return raw.hex().upper()


def as_datetime(moment):
    """A moment as a datetime column keeps it (1/300 s, as the server rounds), in the tests' text."""
    ms = moment.microsecond // 1000
    ticks = (ms * 3 + 5) // 10
    moment = moment.replace(microsecond=0) + datetime.timedelta(milliseconds=(ticks * 10 + 1) // 3)
    return moment.strftime("%Y-%m-%d %H:%M:%S.") + "%03d" % (moment.microsecond // 1000)


def datetime2_value(scale, raw):
    """A datetime2 parameter (the time in 10^-scale s, then days since 0001-01-01) as a datetime
    column keeps it."""
    time_size = len(raw) - 3
    units = int.from_bytes(raw[:time_size], "little")
    days = int.from_bytes(raw[time_size:], "little")
    micros = units * 10 ** 6 // 10 ** scale
    moment = datetime.datetime(1, 1, 1) + datetime.timedelta(days=days, microseconds=micros)
    return as_datetime(moment)


def literal_value(column, token):
    """A literal of an INSERT as the tests compare received values (as decode_value gives them)."""
    if token.upper() == "NULL":
        return None
    t = column.sql_type
    if token.startswith(("N'", "'")):
        text = token[token.index("'") + 1:-1].replace("''", "'")
        if t == "datetime":
            return as_datetime(datetime.datetime.strptime(text.replace("T", " "),
                                                          "%Y-%m-%d %H:%M:%S.%f"))
        return text.upper() if t == "uniqueidentifier" else text
    if token.lower().startswith("0x"):
        return token[2:].upper()
    if t in ("real",):
        return struct.unpack("<f", struct.pack("<f", float(token)))[0]
    if t == "float":
        return float(token)
    if t in ("money", "decimal", "numeric"):
        scale = 4 if t == "money" else column.scale
        sign = "-" if token.startswith("-") else ""
        whole, _, fraction = token.lstrip("+-").partition(".")
        return sign + str(int(whole or "0")) + ("." + fraction.ljust(scale, "0") if scale else "")
    return int(token)


def parse_insert(sql, table):
    """The values of INSERT INTO t (columns) VALUES (...), by the table's column types."""
    head, _, values = sql.partition(") VALUES (")
    if not values:
        raise ValueError("no VALUES")
    names = [n.replace("]]", "]") for n in re.findall(NAME, head[head.index("(") + 1:])]
    by_name = {c.name.lower(): c for c in table["columns"]}
    row, at = {}, 0
    for name in names:
        m = LITERAL.match(values, at)
        if not m:
            raise ValueError("literal at %d" % at)
        row[name.lower()] = literal_value(by_name[name.lower()], m.group(1))
        at = m.end()
    return [row.get(c.name.lower()) for c in table["columns"]]


def count_bulk_rows(data, at, columns):
    """The number of ROW tokens from `at` to the end (or a DONE), every length checked: the
    --fast path, which keeps no value."""
    kinds = []
    for kind, _, _, _, _ in columns:
        if kind in FIXED_SIZES:
            kinds.append((0, FIXED_SIZES[kind]))
        elif kind in BYTE_LENGTH:
            kinds.append((1, 0))
        elif kind in SHORT_LENGTH:
            kinds.append((2, 0))
        else:
            kinds.append((4, 0))
    end, count = len(data), 0
    try:
        while at < end:
            token = data[at]
            if token == 0xFD:
                if at + 13 != end:
                    raise ProtocolError("bulk load: bytes after its DONE")
                return count
            if token != 0xD1:
                raise ProtocolError("bulk load: token 0x%02X where a row belongs" % token)
            at += 1
            for how, size in kinds:
                if how == 0:
                    at += size
                elif how == 1:
                    at += 1 + data[at]
                elif how == 2:
                    length = data[at] | data[at + 1] << 8
                    at += 2 if length == 0xFFFF else 2 + length
                else:
                    pointer = data[at]
                    if pointer:
                        at += 1 + pointer + 8
                        at += 4 + int.from_bytes(data[at:at + 4], "little", signed=True)
                    else:
                        at += 1
            count += 1
    except IndexError:
        raise ProtocolError("bulk load: a row beyond the %d-byte message" % end) from None
    if at != end:
        raise ProtocolError("bulk load: a row beyond the %d-byte message" % end)
    return count


def read_bulk_rows(r, columns, keep):
    """The ROW tokens up to the message's end or a closing DONE (FreeTDS sends none): the rows
    (values decoded when `keep`) and their count."""
    rows, count = [], 0
    while True:
        if r.at == len(r.data):
            return rows, count
        token = r.take(1, "token")[0]
        if token == 0xFD:
            r.take(12, "DONE")
            if r.at != len(r.data):
                raise ProtocolError("bulk load: %d bytes after its DONE" % (len(r.data) - r.at))
            return rows, count
        if token != 0xD1:
            raise ProtocolError("bulk load: token 0x%02X where a row or DONE belongs" % token)
        count += 1
        row = [] if keep else None
        for kind, size, precision, scale, _ in columns:
            if kind in FIXED_SIZES:
                raw = r.take(FIXED_SIZES[kind], "fixed value")
            elif kind in BYTE_LENGTH:
                raw = r.take(r.take(1, "value length")[0], "value")
                raw = raw if raw else None
            elif kind in SHORT_LENGTH:
                (length,) = r.unpack("<H", "value length")
                raw = None if length == 0xFFFF else r.take(length, "value")
            else:
                pointer = r.take(1, "text pointer length")[0]
                raw = None
                if pointer:
                    r.take(pointer + 8, "text pointer and timestamp")
                    (length,) = r.unpack("<i", "value length")
                    raw = r.take(length, "value")
            if keep:
                row.append(None if raw is None else decode_value(kind, size, scale, raw))
        if keep:
            rows.append(row)

# -- RPC requests: prepared statements and their parameter sets ---------------------------------
# How the driver sends a prepared INSERT with arrays of parameters: sp_prepare (or sp_prepexec
# for a single set) once, then one RPC message of sp_execute calls, a call per set, separated by
# a batch flag. Each sp_execute of an INSERT INTO t (columns) VALUES (@P1, ...) takes one row.

PROCEDURES = {10: "sp_executesql", 11: "sp_prepare", 12: "sp_execute", 13: "sp_prepexec",
              15: "sp_unprepare"}
RPC_BATCH_FLAGS = (0xFF, 0x80)
PLP_NULL = 0xFFFFFFFFFFFFFFFF
PLP_UNKNOWN = 0xFFFFFFFFFFFFFFFE
INSERT_COLUMNS = re.compile(r"^\s*insert\s+into\s+" + TABLE_REF + r"\s*\(([^()]*)\)\s*values\s*\(",
                            re.I)


def read_param_type(r):
    """A parameter's TYPE_INFO: (type, size, precision, scale, how its value is read)."""
    kind = r.take(1, "parameter type")[0]
    size, precision, scale = FIXED_SIZES.get(kind, 0), 0, 0
    if kind in FIXED_SIZES:
        return kind, size, 0, 0, "fixed"
    if kind in BYTE_LENGTH:
        size = r.take(1, "parameter size")[0]
        if kind in (TYPE_DECIMALN, TYPE_NUMERICN):
            precision, scale = r.unpack("<BB", "precision and scale")
        return kind, size, precision, scale, "byte"
    if kind == TYPE_DATE:
        return kind, 3, 0, 0, "byte"
    if kind in (TYPE_TIME, TYPE_DATETIME2, TYPE_DATETIMEOFFSET):
        return kind, 0, 0, r.take(1, "scale")[0], "byte"
    if kind in SHORT_LENGTH:
        (size,) = r.unpack("<H", "parameter size")
        if kind in CHARS:
            r.take(5, "collation")
        return kind, size, 0, 0, "plp" if size == 0xFFFF else "short"
    if kind in BLOBS:
        (size,) = r.unpack("<i", "parameter size")
        if kind != TYPE_IMAGE:
            r.take(5, "collation")
        return kind, size, 0, 0, "long"
    raise ProtocolError("RPC: parameter of type 0x%02X" % kind)


def read_param_value(r, how, size):
    """A parameter's value bytes, or None for NULL."""
    if how == "fixed":
        return r.take(size, "fixed value")
    if how == "byte":
        length = r.take(1, "value length")[0]
        return r.take(length, "value") if length else None
    if how == "short":
        (length,) = r.unpack("<H", "value length")
        return None if length == 0xFFFF else r.take(length, "value")
    if how == "long":
        (length,) = r.unpack("<i", "value length")
        return None if length < 0 else r.take(length, "value")
    (total,) = r.unpack("<Q", "PLP length")
    if total == PLP_NULL:
        return None
    chunks = []
    while True:
        (length,) = r.unpack("<I", "PLP chunk length")
        if length == 0:
            break
        chunks.append(r.take(length, "PLP chunk"))
    value = b"".join(chunks)
    if total != PLP_UNKNOWN and total != len(value):
        raise ProtocolError("RPC: PLP value of %d bytes announced as %d" % (len(value), total))
    return value


def read_rpc_calls(payload, decode):
    """The calls of an RPC message after its ALL_HEADERS: [(procedure, [params])], each param
    as read_rpc_param gives it. Without `decode` the values that an sp_execute inserts are only
    walked, not decoded (None)."""
    r = Reader(payload, "RPC", Session.headers_end(payload))
    calls = []
    while True:
        (name_length,) = r.unpack("<H", "procedure name length")
        if name_length == 0xFFFF:
            (number,) = r.unpack("<H", "procedure id")
            procedure = PROCEDURES.get(number, "procedure %d" % number)
        else:
            procedure = r.take(2 * name_length, "procedure name").decode("utf-16-le")
        r.unpack("<H", "option flags")
        params = []
        if not decode and procedure == "sp_execute" and r.at < len(r.data):
            # --fast: the handle is read, the values only walked.
            params.append(read_rpc_param(r, procedure, True))
            r.at, count = skip_rpc_params(r.data, r.at)
            params.extend([SKIPPED_PARAM] * count)
        while r.at < len(r.data) and r.data[r.at] not in RPC_BATCH_FLAGS:
            params.append(read_rpc_param(r, procedure, decode or not params))
        calls.append((procedure, params))
        if r.at == len(r.data):
            return calls
        r.take(1, "batch flag")


SKIPPED_PARAM = ("", False, None, True)


def read_rpc_param(r, procedure, decode):
    """One parameter: (name, is_output, value, is_null); the value is decoded unless it is one
    that an sp_execute inserts and `decode` is false (then None)."""
    name = r.take(2 * r.take(1, "parameter name length")[0], "parameter name")
    status = r.take(1, "parameter status")[0]
    kind, size, _, scale, how = read_param_type(r)
    raw = read_param_value(r, how, size)
    value = None
    if (decode or procedure != "sp_execute") and raw is not None:
        value = decode_value(kind, size, scale, raw)
    return name.decode("utf-16-le"), bool(status & 1), value, raw is None


def skip_rpc_params(data, at):
    """Walks the parameters of one call from `at` without decoding them, every length checked:
    (where the call ends, how many parameters it has). The --fast path."""
    end, count = len(data), 0
    try:
        while at < end and data[at] not in RPC_BATCH_FLAGS:
            at += 2 + 2 * data[at]  # the name, then the status
            kind = data[at]
            at += 1
            if kind in FIXED_SIZES:
                at += FIXED_SIZES[kind]
            elif kind in BYTE_LENGTH or kind in (TYPE_DATE, TYPE_TIME, TYPE_DATETIME2,
                                                 TYPE_DATETIMEOFFSET):
                if kind in (TYPE_DECIMALN, TYPE_NUMERICN):
                    at += 3
                elif kind != TYPE_DATE:
                    at += 1
                at += 1 + data[at]
            elif kind in SHORT_LENGTH:
                size = data[at] | data[at + 1] << 8
                at += 7 if kind in CHARS else 2
                if size != 0xFFFF:
                    length = data[at] | data[at + 1] << 8
                    at += 2 if length == 0xFFFF else 2 + length
                elif int.from_bytes(data[at:at + 8], "little") == PLP_NULL:
                    at += 8
                else:
                    at += 8
                    while True:
                        length = int.from_bytes(data[at:at + 4], "little")
                        at += 4 + length
                        if length == 0:
                            break
            elif kind in BLOBS:
                at += 8 if kind == TYPE_IMAGE else 13
                length = int.from_bytes(data[at - 4:at], "little", signed=True)
                at += max(length, 0)
            else:
                raise ProtocolError("RPC: parameter of type 0x%02X" % kind)
            count += 1
    except IndexError:
        raise ProtocolError("RPC: a parameter beyond the %d-byte message" % end) from None
    if at > end:
        raise ProtocolError("RPC: a parameter beyond the %d-byte message" % end)
    return at, count


def return_value(handle):
    """The RETURNVALUE of a prepared statement's handle (an int output parameter)."""
    body = struct.pack("<H", 0) + b_varchar("@handle") + bytes([1]) + struct.pack("<IH", 0, 0)
    body += bytes([TYPE_INTN, 4, 4]) + struct.pack("<i", handle)
    return bytes([0xAC]) + body


def return_status(value=0):
    return bytes([0x79]) + struct.pack("<i", value)


def done_token(token, status, rowcount=0, curcmd=0):
    return struct.pack("<BHHQ", token, status, curcmd, rowcount)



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
        self.lock = threading.RLock()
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
        self.fast = args.fast
        # (database, table) in lower case -> {"name", "columns", "count"}
        self.tables = {}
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
        self.bulk_table = None  # the table an INSERT BULK announced, until its rows arrive
        self.prepared = {}  # handle -> the SQL of a statement prepared on this connection
        self.next_handle = 1
        self.inserts = {}  # SQL of a prepared INSERT -> (table, lower-case column names) or ()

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
        chunks = []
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
            chunks.append(self.read_exact(length - HEADER_SIZE, "packet of %d bytes" % length))
            if status & STATUS_EOM:
                return kind, b"".join(chunks)

    def has_input(self, timeout):
        ready, _, _ = select.select([self.sock], [], [], timeout)
        return bool(ready)

    def send(self, payload, kind=PACKET_REPLY):
        chunk = PACKET_SIZE - 8
        pieces = [payload[i:i + chunk] for i in range(0, len(payload), chunk)] or [b""]
        packets = []
        for number, piece in enumerate(pieces, 1):
            status = STATUS_EOM if number == len(pieces) else 0
            header = struct.pack(">BBHHBB", kind, status, len(piece) + 8, 51, number % 256, 0)
            packets += [header, piece]
        # In one write: a reply's last, short packet sent on its own would wait for the client's
        # delayed acknowledgement of the one before (Nagle), some 40 ms a reply.
        self.sock.sendall(b"".join(packets))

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
        total = Session.headers_end(payload)
        if (len(payload) - total) % 2:
            raise ProtocolError("SQL text of an odd number of bytes")
        return payload[total:].decode("utf-16-le", "replace")

    @staticmethod
    def headers_end(payload):
        """Where the ALL_HEADERS block of a batch or RPC request ends; its lengths must add up."""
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
        return total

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

    def table(self, name):
        """The kept table of that name in the current database, or None."""
        return self.peer.tables.get((self.database.lower(), name.replace("]]", "]").lower()))

    def no_table(self, name):
        return error_token(208, "Invalid object name '%s'." % name.replace("]]", "]")) + \
            done(DONE_ERROR)

    def answer_tables(self, sql):
        """The reply to a statement about the kept tables and their rows, or None."""
        created = parse_create_table(sql)
        if created:
            name, columns = created
            key = (self.database.lower(), name.lower())
            if key in self.peer.tables:
                return error_token(2714, "There is already an object named '%s' in the "
                                   "database." % name) + done(DONE_ERROR)
            self.peer.tables[key] = {"name": name, "columns": columns, "count": 0}
            return done(DONE_FINAL)
        for pattern in (SELECT_SHAPE, INSERT_BULK, INSERT_VALUES, COUNT_ROWS, DELETE_ROWS):
            m = pattern.search(sql)
            if not m:
                continue
            table = self.table(m.group(1))
            if table is None:
                return self.no_table(m.group(1))
            if pattern is SELECT_SHAPE:
                return shape_reply(table["name"], table["columns"])
            if pattern is INSERT_BULK:
                self.bulk_table = table
                return done(DONE_FINAL)
            if pattern is INSERT_VALUES:
                try:
                    row = parse_insert(sql, table)
                except (ValueError, KeyError) as error:
                    return error_token(102, "Incorrect syntax near the values (%s)." % error) + \
                        done(DONE_ERROR)
                table["count"] += 1
                self.peer.write_record({"insert": table["name"], "database": self.database,
                                        "row": None if self.peer.fast else row})
                return done(DONE_COUNT, 1)
            if pattern is COUNT_ROWS:
                return count_reply(table["count"])
            deleted, table["count"] = table["count"], 0
            return done(DONE_COUNT, deleted)
        return None

    def rpc(self, payload):
        """A message of RPC calls (prepared statements and their executions), answered in one
        reply with each call's tokens in order. Each execution of a prepared INSERT adds its row
        to the table, kept and recorded unless --fast."""
        calls = read_rpc_calls(payload, decode=not self.peer.fast)
        reply, counts = [], {}
        with self.peer.lock:
            for number, (procedure, params) in enumerate(calls):
                tokens, ok = self.rpc_call(procedure, params, counts)
                status = (0 if ok else DONE_ERROR) | (DONE_MORE if number + 1 < len(calls) else 0)
                reply += [tokens, done_token(0xFE, status)]
        for name, count in counts.items():
            self.peer.write_record({"executed": name, "database": self.database, "count": count})
        # A --hold pattern holds the reply when it matches the statement the first call runs.
        first = calls[0][1][0][2] if calls[0][1] else None
        sql = self.prepared.get(first) if calls[0][0] == "sp_execute" else None
        hold = self.peer.take_rule(self.peer.hold_rules, sql) if sql else None
        if hold and self.hold(hold[1]):
            return
        self.send(b"".join(reply))

    def rpc_call(self, procedure, params, counts):
        """The tokens of one call before its DONEPROC, and whether it succeeded."""
        values = [None if null else value for _, _, value, null in params]
        if procedure in ("sp_prepare", "sp_prepexec"):
            if len(params) < 3 or not isinstance(values[2], str):
                return error_token(8144, "%s has too few arguments." % procedure), False
            handle = self.next_handle
            self.next_handle += 1
            self.prepared[handle] = values[2]
            self.peer.write_record({"rpc": procedure, "statement": values[2], "handle": handle,
                                    "database": self.database})
            tokens, ok = b"", True
            if procedure == "sp_prepexec":
                tokens, ok = self.execute_insert(procedure, values[2], values[3:], counts)
            return tokens + return_status() + return_value(handle), ok
        if procedure in ("sp_execute", "sp_unprepare"):
            sql = self.prepared.get(values[0]) if values else None
            if sql is None:
                return error_token(8179, "Could not find prepared statement with handle %s." %
                                   (values[0] if values else None)), False
            if procedure == "sp_unprepare":
                del self.prepared[values[0]]
                self.peer.write_record({"rpc": procedure, "handle": values[0]})
                return return_status(), True
            tokens, ok = self.execute_insert(procedure, sql, values[1:], counts)
            return tokens + return_status(), ok
        if procedure == "sp_executesql" and values and isinstance(values[0], str):
            tokens, ok = self.execute_insert(procedure, values[0], values[2:], counts)
            return tokens + return_status(), ok
        return error_token(2812, "Could not find stored procedure '%s'." % procedure), False

    def execute_insert(self, procedure, sql, values, counts):
        """One execution of an INSERT INTO t (columns) VALUES (@P1, ...) with its values."""
        fail = self.peer.take_rule(self.peer.fail_rules, sql)
        if fail:
            return error_token(fail[1], fail[2]) + done_token(0xFF, DONE_ERROR | DONE_MORE), False
        insert = self.inserts.get(sql)
        if insert is None:
            m = INSERT_COLUMNS.search(sql)
            insert = self.inserts[sql] = (m.group(1), [n.replace("]]", "]").lower() for n in
                                                       re.findall(NAME, m.group(2))]) if m else ()
        if not insert:
            return done_token(0xFF, DONE_MORE), True
        table_name, names = insert
        table = self.table(table_name)
        if table is None:
            return error_token(208, "Invalid object name '%s'." % table_name.replace("]]", "]")) + \
                done_token(0xFF, DONE_ERROR | DONE_MORE), False
        if len(names) != len(values):
            return error_token(8144, "The INSERT of %d columns has %d values." %
                               (len(names), len(values))) + done_token(0xFF, DONE_ERROR | DONE_MORE), False
        table["count"] += 1
        if self.peer.fast:
            counts[table["name"]] = counts.get(table["name"], 0) + 1
        else:
            by_name = dict(zip(names, values))
            row = [by_name.get(c.name.lower()) for c in table["columns"]]
            self.peer.write_record({"insert": table["name"], "database": self.database,
                                    "row": row, "rpc": procedure})
        return done_token(0xFF, DONE_MORE | DONE_COUNT, 1, 0xC3), True

    def bulk_load(self, payload):
        """The rows of the INSERT BULK before: counted into its table, recorded unless --fast."""
        table, self.bulk_table = self.bulk_table, None
        if table is None:
            raise ProtocolError("bulk load without an INSERT BULK before it")
        reader = Reader(payload)
        columns = read_bulk_metadata(reader)
        if self.peer.fast:
            rows, count = [], count_bulk_rows(payload, reader.at, columns)
        else:
            rows, count = read_bulk_rows(reader, columns, keep=True)
        # A scripted failure rejects the whole batch, as the server rolls it back.
        text = "bulk load of " + table["name"]
        fail = self.peer.take_rule(self.peer.fail_rules, text)
        entry = {"bulk": table["name"], "database": self.database, "count": count,
                 "columns": [c[4] for c in columns], "ok": not fail}
        if not self.peer.fast:
            entry["rows"] = rows
        # A held load is a server that takes the rows and does not answer: an attention in the
        # meantime cancels it and no row of it stays; past the hold it is answered as usual.
        # A client that gives up closes the connection instead: nothing of the load stays either.
        hold = None if fail else self.peer.take_rule(self.peer.hold_rules, text)
        if hold:
            try:
                cancelled = self.hold(hold[1])
            except (ClientClosed, OSError):
                entry.update(ok=False, dropped="connection closed")
                self.peer.write_record(entry)
                raise
            if cancelled:
                entry.update(ok=False, dropped="attention")
                self.peer.write_record(entry)
                return
        self.peer.write_record(entry)
        if fail:
            self.send(error_token(fail[1], fail[2]) + done(DONE_ERROR))
            return
        with self.peer.lock:
            table["count"] += count
        self.send(done(DONE_COUNT, count))

    def answer(self, sql):
        state = self.peer
        with state.lock:
            reply = self.answer_tables(sql)
            if reply is not None:
                return reply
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
                for key in [k for k in state.tables if k[0] == name.lower()]:
                    del state.tables[key]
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
                elif kind == PACKET_BULK_LOAD:
                    self.bulk_load(payload)
                elif kind == PACKET_RPC:
                    self.rpc(payload)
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
    parser.add_argument("--fast", action="store_true",
                        help="count bulk-loaded and inserted rows without keeping or recording "
                        "their values")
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
