#!/usr/bin/env python3
"""A local runtime for the benchmark that serves a blank editor page and never answers anything
else, so that requests pile up in the shell. Ends when its standard input does."""
import socket
import sys
import threading

PAGE = b"<!doctype html><title>hung</title>"


def serve(connection):
    request = connection.recv(65536)
    if request.startswith(b"GET / "):
        connection.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: "
                           + str(len(PAGE)).encode() + b"\r\nConnection: close\r\n\r\n" + PAGE)
        connection.close()
    # Anything else is held open and never answered.


def main():
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(2048)
    print(f"Kavlo local prototype: http://127.0.0.1:{listener.getsockname()[1]}/", flush=True)
    held = []

    def accept():
        while True:
            connection, _ = listener.accept()
            held.append(connection)
            threading.Thread(target=serve, args=(connection,), daemon=True).start()

    threading.Thread(target=accept, daemon=True).start()
    sys.stdin.buffer.read()  # the shell closes it when the project closes


if __name__ == "__main__":
    main()
