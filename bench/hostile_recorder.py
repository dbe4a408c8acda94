#!/usr/bin/env python3
"""A recorder's HTTP side that sends the worst replies the client still has to read, for the
memory benchmark: python3 hostile_recorder.py ADDRESS HTTP_PORT CERT KEY SHAPE. It answers every
request on ADDRESS:HTTP_PORT (HTTP) and ADDRESS:443 (HTTPS) with the body of SHAPE, then closes.
It listens only where it is told (the benchmark's network namespace) and stops after an hour."""
import socket
import ssl
import sys
import threading
import time

SMALL = 16 * 1024
CAMERAS = 1024 * 1024


def cameras_full():
    # 4,096 camera lines, each as long as the limit allows.
    line_length = CAMERAS // 4096 - 2
    out = bytearray()
    for i in range(4096):
        head = "0;10.77.%d.%d;00:aa:bb:%02x:%02x:%02x;Brand;" % (
            i // 250, i % 250 + 1, i >> 16 & 255, i >> 8 & 255, i & 255)
        tail = ";admin;pw;onvif;1"
        model = "M" * (line_length - len(head) - len(tail))
        out += (head + model + tail).encode() + b"\r\n"
    return bytes(out)


SHAPES = {
    "cameras-full": cameras_full,
    "cameras-empty-lines": lambda: b"\r\n" * (CAMERAS // 2),
    "cameras-one-line": lambda: b";" * (CAMERAS - 2) + b"\r\n",
    "storage-one-value": lambda: b"storageid=1\r\npartitions=1\r\nmodelname=" +
    b"x" * (SMALL - 64) + b"\r\n\r\n",
    "storage-partition-flood": lambda: (b"partitioninfo0=1,2,3,4,5,6\r\n" * (SMALL // 28))[:SMALL],
    "portal-one-value": lambda: b"portal_url=" + b"p" * (SMALL - 20) + b"\r\n\r\n",
    "endless": None,  # an endless body without a length
    "huge-length": None,  # announces 1 GiB
}


def serve(listener, body, shape):
    while True:
        try:
            conn, _ = listener.accept()
        except OSError:
            continue
        threading.Thread(target=answer, args=(conn, body, shape), daemon=True).start()


def answer(conn, body, shape):
    try:
        data = b""
        while b"\r\n\r\n" not in data and len(data) < 65536:
            chunk = conn.recv(4096)
            if not chunk:
                return
            data += chunk
        if shape == "endless":
            conn.sendall(b"HTTP/1.0 200 OK\r\n\r\n")
            block = b"x" * 65536
            for _ in range(16 * 1024):  # 1 GiB at most, then it stops by itself
                conn.sendall(block)
        elif shape == "huge-length":
            conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 1073741824\r\n\r\n" + b"x" * 65536)
        else:
            conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\nConnection: close\r\n\r\n"
                         % len(body) + body)
    except (OSError, ssl.SSLError):
        pass
    finally:
        try:
            conn.close()
        except OSError:
            pass


def main():
    address, port, cert, key, shape = sys.argv[1:6]
    make = SHAPES[shape]
    body = make() if make else b""
    plain = socket.create_server((address, int(port)))
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    secure = context.wrap_socket(socket.create_server((address, 443)), server_side=True)
    for listener in (plain, secure):
        threading.Thread(target=serve, args=(listener, body, shape), daemon=True).start()
    print("ready", flush=True)
    time.sleep(3600)


if __name__ == "__main__":
    main()
