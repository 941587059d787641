#!/usr/bin/env python3
"""TLS in front of the update check tests' servers, for a Windows build that runs under Wine.

Usage: tls_front.py PKI_DIR -- COMMAND [ARG...]

Wine 8 cannot be a TLS server through Schannel (CertFindChainInStore is a stub there), so the tests'
HTTPS servers listen in plain TCP and ask this program, on the host, for a TLS front: it runs COMMAND with
LUMIVO_TLS_FRONT naming a control port on 127.0.0.1. A test server connects there and sends one line,
"IDENTITY BACKEND_PORT ALPN" (ALPN: comma-separated protocols to offer, or "-"); the answer is the port of
a new TLS listener that presents PKI_DIR/IDENTITY-chain.pem and PKI_DIR/IDENTITY.key (OpenSSL, on the
host) and hands each connection, once its handshake is done, to BACKEND_PORT. The front lasts as long
as the control connection. A backend that closes is closed with close_notify; one that resets its
connection is cut without it. Exits with COMMAND's status.
"""

import asyncio
import os
import socket
import ssl
import sys

CHUNK = 64 * 1024


def no_delay(writer):
    sock = writer.get_extra_info("socket")
    if sock is not None:
        try:
            sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        except OSError:
            pass


async def copy(reader, writer):
    """Copies until the reader ends; True when it ended cleanly, False when it was reset."""
    try:
        while True:
            data = await reader.read(CHUNK)
            if not data:
                return True
            writer.write(data)
            await writer.drain()
    except (ConnectionError, ssl.SSLError, OSError):
        return False


class Front:
    def __init__(self, pki_dir, identity, backend_port, alpn):
        self.context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        self.context.load_cert_chain(os.path.join(pki_dir, identity + "-chain.pem"),
                                     os.path.join(pki_dir, identity + ".key"))
        if alpn != "-":
            self.context.set_alpn_protocols(alpn.split(","))
        self.backend_port = backend_port
        self.tasks = set()
        self.server = None

    async def start(self):
        # After its close_notify the front waits that long for the client's before it closes the TCP
        # connection: a client that reads to the end of the connection (as HTTP/1.1 without a length
        # does) may never answer it.
        self.server = await asyncio.start_server(self.serve, "127.0.0.1", 0, ssl=self.context,
                                                 ssl_shutdown_timeout=0.5)
        return self.server.sockets[0].getsockname()[1]

    async def serve(self, client_reader, client_writer):
        task = asyncio.current_task()
        self.tasks.add(task)
        backend_writer = None
        try:
            no_delay(client_writer)
            try:
                backend_reader, backend_writer = await asyncio.open_connection("127.0.0.1", self.backend_port)
            except OSError:
                client_writer.transport.abort()
                return
            no_delay(backend_writer)
            to_backend = asyncio.ensure_future(copy(client_reader, backend_writer))
            to_client = asyncio.ensure_future(copy(backend_reader, client_writer))
            done, _ = await asyncio.wait({to_backend, to_client}, return_when=asyncio.FIRST_COMPLETED)
            if to_client in done:
                # The server ended: after the last of its bytes, with or without close_notify.
                if to_client.result():
                    client_writer.close()
                else:
                    client_writer.transport.abort()
                backend_writer.transport.abort()
                to_backend.cancel()
            else:
                # The client went: the server's end goes too.
                backend_writer.transport.abort()
                client_writer.transport.abort()
                to_client.cancel()
        except asyncio.CancelledError:
            client_writer.transport.abort()
            if backend_writer is not None:
                backend_writer.transport.abort()
            raise
        finally:
            self.tasks.discard(task)

    def close(self):
        if self.server is not None:
            self.server.close()
        for task in list(self.tasks):
            task.cancel()


async def control(pki_dir, reader, writer):
    front = None
    try:
        line = (await reader.readline()).decode().split()
        if len(line) != 3:
            return
        identity, backend_port, alpn = line
        front = Front(pki_dir, identity, int(backend_port), alpn)
        port = await front.start()
        writer.write(b"%d\n" % port)
        await writer.drain()
        while await reader.read(CHUNK):
            pass
    except (ConnectionError, OSError, ValueError, ssl.SSLError) as error:
        print("tls_front: %s" % error, file=sys.stderr)
    finally:
        if front is not None:
            front.close()
        writer.transport.abort()


async def main():
    if len(sys.argv) < 4 or sys.argv[2] != "--":
        print(__doc__.split("\n\n")[1], file=sys.stderr)
        return 2
    pki_dir = sys.argv[1]
    loop = asyncio.get_running_loop()
    # A client that refuses the certificate is what several tests are about, not an error here.
    loop.set_exception_handler(lambda loop, context: None)
    controls = await asyncio.start_server(lambda r, w: control(pki_dir, r, w), "127.0.0.1", 0)
    env = dict(os.environ, LUMIVO_TLS_FRONT=str(controls.sockets[0].getsockname()[1]))
    process = await asyncio.create_subprocess_exec(*sys.argv[3:], env=env)
    status = await process.wait()
    controls.close()
    return status if status >= 0 else 128 - status


if __name__ == "__main__":
    sys.exit(asyncio.run(main()))
