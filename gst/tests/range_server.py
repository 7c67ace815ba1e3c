#!/usr/bin/env python3
"""An HTTP server of one directory on 127.0.0.1 that answers range requests.

Prints the port it listens on, then serves until killed. With --close-after N
every response ends after N bytes of its body, as a server that drops the
connection mid-stream; with --stall-after N it sends N bytes and then
nothing, keeping the connection open; with --no-ranges it answers every request whole and
says it has no ranges, as a server that cannot seek; with --extra-length N
it says each file is N bytes longer than it is (Content-Length and
Content-Range), sends what there is and closes the connection, and answers
a range from the real end on with 416.
"""
import argparse
import http.server
import os
import re
import sys
import time
from urllib.parse import unquote


def handler(root, close_after, stall_after, ranges, extra):
    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *args):
            pass

        def do_HEAD(self):
            self.answer(body=False)

        def do_GET(self):
            self.answer(body=True)

        def answer(self, body):
            path = os.path.realpath(os.path.join(root, unquote(self.path.split("?")[0]).lstrip("/")))
            if not path.startswith(root + os.sep) or not os.path.isfile(path):
                self.send_error(404)
                return
            real = os.path.getsize(path)
            size = real + extra  # the size it says
            start, end = 0, size - 1
            match = re.fullmatch(r"bytes=(\d*)-(\d*)", self.headers.get("Range", ""))
            partial = ranges and match is not None and match.group(1) != ""
            if partial:
                start = int(match.group(1))
                if match.group(2):
                    end = min(int(match.group(2)), size - 1)
                if start >= real:
                    self.send_response(416)
                    self.send_header("Content-Range", "bytes */%d" % size)
                    self.send_header("Content-Length", "0")
                    self.end_headers()
                    return
            self.send_response(206 if partial else 200)
            self.send_header("Content-Type", "audio/x-wav")
            self.send_header("Accept-Ranges", "bytes" if ranges else "none")
            self.send_header("Content-Length", str(end - start + 1))
            if partial:
                self.send_header("Content-Range", "bytes %d-%d/%d" % (start, end, size))
            self.end_headers()
            if not body:
                return
            left = min(end, real - 1) - start + 1
            if close_after is not None:
                left = min(left, close_after)
            if stall_after is not None:
                left = min(left, stall_after)
            with open(path, "rb") as f:
                f.seek(start)
                try:
                    while left > 0:
                        chunk = f.read(min(left, 65536))
                        if not chunk:
                            break
                        self.wfile.write(chunk)
                        left -= len(chunk)
                    self.wfile.flush()
                    if stall_after is not None:
                        time.sleep(60)
                except (BrokenPipeError, ConnectionResetError):
                    pass
            if close_after is not None or extra > 0:
                self.close_connection = True

    return Handler


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("root")
    parser.add_argument("--close-after", type=int)
    parser.add_argument("--stall-after", type=int)
    parser.add_argument("--no-ranges", action="store_true")
    parser.add_argument("--extra-length", type=int, default=0)
    args = parser.parse_args()
    class Server(http.server.ThreadingHTTPServer):
        daemon_threads = True

        def handle_error(self, request, client_address):
            pass  # a client that hangs up early (a seek) is no error here

    server = Server(
        ("127.0.0.1", 0), handler(os.path.realpath(args.root), args.close_after, args.stall_after, not args.no_ranges,
                                  args.extra_length))
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
