#!/usr/bin/env python3
# A pointer for the Wayland tests: the few lines of a VNC client (RFB 3.8,
# security type None) that wayvnc needs to move its virtual pointer on the
# compositor's seat and press its buttons.
#
#   rfb_pointer.py SOCKET X,Y,BUTTONS...
#
# SOCKET is wayvnc's Unix socket (wayvnc -u). Each further argument is one
# pointer event: the position in the output's pixels and the buttons held
# down as a mask (1 the first button, 0 none), sent in order with a pause
# between, so that the compositor passes each on as an event of its own.
# Ends with status 0 once all were sent, else 1 with the reason on standard
# error.
import socket
import struct
import sys
import time

PAUSE_S = 0.3
SEAT_PAUSE_S = 1.0
SECURITY_NONE = 1
POINTER_EVENT = 5


def fail(reason):
    sys.stderr.write("rfb_pointer: " + reason + "\n")
    sys.exit(1)


def read_exactly(sock, size):
    data = b""
    while len(data) < size:
        more = sock.recv(size - len(data))
        if not more:
            fail("the server closed the connection during the handshake")
        data += more
    return data


def handshake(sock):
    version = read_exactly(sock, 12)
    if not version.startswith(b"RFB 003."):
        fail("not an RFB server: %r" % version)
    sock.sendall(b"RFB 003.008\n")
    count = read_exactly(sock, 1)[0]
    if count == 0:
        length = struct.unpack(">I", read_exactly(sock, 4))[0]
        fail("the server refused: " + read_exactly(sock, length).decode(errors="replace"))
    offered = read_exactly(sock, count)
    if SECURITY_NONE not in offered:
        fail("the server asks for authentication (security types %s)" % list(offered))
    sock.sendall(bytes([SECURITY_NONE]))
    if struct.unpack(">I", read_exactly(sock, 4))[0] != 0:
        fail("the server did not accept security type None")
    sock.sendall(bytes([1]))  # ClientInit: share the desktop
    # ServerInit: width, height, pixel format (16 bytes), name.
    read_exactly(sock, 2 + 2 + 16)
    name_length = struct.unpack(">I", read_exactly(sock, 4))[0]
    read_exactly(sock, name_length)


def main():
    if len(sys.argv) < 3:
        fail("usage: rfb_pointer.py SOCKET X,Y,BUTTONS...")
    events = []
    for argument in sys.argv[2:]:
        try:
            x, y, buttons = (int(part) for part in argument.split(","))
        except ValueError:
            fail("not X,Y,BUTTONS: " + argument)
        if not (0 <= x <= 0xFFFF and 0 <= y <= 0xFFFF and 0 <= buttons <= 0xFF):
            fail("out of range: " + argument)
        events.append((x, y, buttons))
    sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    sock.settimeout(10)
    try:
        sock.connect(sys.argv[1])
        handshake(sock)
        # wayvnc 0.9 (Debian 13) gives each client a pointer of its own on
        # the seat as it connects, where 0.5 (Debian 12) has one from its
        # start: a moment for the compositor to take it in.
        time.sleep(SEAT_PAUSE_S)
        for x, y, buttons in events:
            sock.sendall(struct.pack(">BBHH", POINTER_EVENT, buttons, x, y))
            time.sleep(PAUSE_S)
    except OSError as error:
        fail(str(error))
    sock.close()


main()
