"""Whether the program on 127.0.0.1:PORT answers /api/health with 200: one in-process
socket exchange, so a start-up figure holds no client process's own start."""
import socket


def answered(port):
    request = f"GET /api/health HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nConnection: close\r\n\r\n".encode()
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=1) as s:
            s.sendall(request)
            return s.recv(16).startswith(b"HTTP/1.1 200")
    except OSError:
        return False
