#!/usr/bin/python3
"""Runs a command beside a simulated cloud service:  cloud_service.py COMMAND [ARG...]

The service speaks TLS on port 443 and plain HTTP on port 80 of a loopback address of its own, so it needs a
network in which it may bind them (scripts/sandbox). It ends with the command and returns its exit status.

The command's environment names
  QOR_RNX_DOMAIN_NAME     the address, which is where the library looks for the service;
  QOR_CLOUD_CERTIFICATES  a temporary folder with the certificates, which are made for each run;
  SSL_CERT_FILE           the authority of the service's certificate, for OpenSSL.

The command steers the service through sim::CloudService (cloud_service.h), which describes what it does.
"""

import asyncio
import collections
import contextlib
import dataclasses
import datetime
import ipaddress
import logging
import os
import pathlib
import signal
import socket
import ssl
import sys
import tempfile

from aiohttp import WSMsgType, web
from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import rsa
from cryptography.hazmat.primitives.serialization import Encoding, PrivateFormat, pkcs12
from cryptography.x509.oid import ExtendedKeyUsageOID, NameOID

CONTROL_PORT = 4430
PFX_PASSWORD = b"test"
VALID = (-1, 30)  # days from now
EXPIRED = (-30, -2)


def x500_name(common_name, organisation=None):
    parts = [(NameOID.ORGANIZATION_NAME, organisation), (NameOID.COMMON_NAME, common_name)]
    return x509.Name([x509.NameAttribute(oid, value) for oid, value in parts if value])


def make_key():
    """Wine garbles a key in which one of the numbers begins with a zero byte, so this is never such a key."""
    while True:
        key = rsa.generate_private_key(65537, 2048)
        n = key.private_numbers()
        if n.d >> (2048 - 8) and all(half >> (1024 - 8) for half in (n.dmp1, n.dmq1, n.iqmp)):
            return key


class Certificates:
    """Writes NAME.pem with the key, NAME.der without it, and for clients NAME.pfx."""

    def __init__(self, folder, address):
        self.folder = folder
        # Making a key takes longer than all the rest, so there are only two.
        self.authority_key, self.key = make_key(), make_key()

        servers = self.authority("server-authority", x500_name("Simulated cloud CA"))
        self.server("trusted", servers, address, VALID)
        self.server("expired", servers, address, EXPIRED)
        self.server("misnamed", servers, "192.0.2.1", VALID)
        self.server("untrusted", x500_name("Unknown CA"), address, VALID)

        clients = self.authority("client-authority", x500_name("QOR RNX-API CA"))
        self.client("bench", x500_name("Bench1", "Laboratory"), clients, VALID)
        self.client("office", x500_name("Office"), clients, VALID)
        self.client("retired", x500_name("Retired"), clients, EXPIRED)
        self.client("lookalike", x500_name("Lookalike"), x500_name("qor rnx-api ca", "Elsewhere"), VALID)
        self.client("unrelated", x500_name("Unrelated"), x500_name("Unknown CA"), VALID)

    def issue(self, name, subject, issuer, days, key, *extensions):
        now = datetime.datetime.utcnow()
        start, end = (now + datetime.timedelta(days=offset) for offset in days)
        builder = x509.CertificateBuilder(issuer, subject, key.public_key(), x509.random_serial_number(), start, end)
        for extension in extensions:
            builder = builder.add_extension(extension, critical=False)
        certificate = builder.sign(self.authority_key, hashes.SHA256())
        pem_key = key.private_bytes(Encoding.PEM, PrivateFormat.PKCS8, serialization.NoEncryption())
        (self.folder / f"{name}.pem").write_bytes(certificate.public_bytes(Encoding.PEM) + pem_key)
        (self.folder / f"{name}.der").write_bytes(certificate.public_bytes(Encoding.DER))
        return certificate

    def authority(self, name, subject):
        self.issue(name, subject, subject, (-60, 60), self.authority_key, x509.BasicConstraints(True, None))
        return subject

    def server(self, name, issuer, address, days):
        # OpenSSL looks for an address among the addresses, and Wine among the names.
        names = x509.SubjectAlternativeName([x509.IPAddress(ipaddress.ip_address(address)), x509.DNSName(address)])
        usage = x509.ExtendedKeyUsage([ExtendedKeyUsageOID.SERVER_AUTH])
        self.issue(f"server-{name}", x500_name(address), issuer, days, self.key, names, usage)

    def client(self, name, subject, issuer, days):
        usage = x509.ExtendedKeyUsage([ExtendedKeyUsageOID.CLIENT_AUTH])
        certificate = self.issue(name, subject, issuer, days, self.key, usage)
        # Wine reads only the old algorithms.
        encryption = (
            PrivateFormat.PKCS12.encryption_builder()
            .kdf_rounds(1)
            .key_cert_algorithm(pkcs12.PBES.PBESv1SHA1And3KeyTripleDESCBC)
            .hmac_hash(hashes.SHA1())
            .build(PFX_PASSWORD)
        )
        pfx = pkcs12.serialize_key_and_certificates(None, self.key, certificate, None, encryption)
        (self.folder / f"{name}.pfx").write_bytes(pfx)


@dataclasses.dataclass
class Device:
    serial: str
    token: str
    undecided_polls: int
    authorised: bool
    instrument: tuple  # host and port
    fields: str
    online: bool = True
    tunnels: list = dataclasses.field(default_factory=list)  # the open ones
    normal_closures: int = 0


# A tunnel flows until it is frozen. Then nothing takes its messages, so that aiohttp's own flow control cannot
# resume the reading that the freeze paused.
Tunnel = collections.namedtuple("Tunnel", "websocket transport flowing")


@dataclasses.dataclass
class Script:
    prefix: str
    manner: str
    status: int
    body: str
    times: int


def common_name(request):
    certificate = request.get_extra_info("peercert") or {}
    return dict(part[0] for part in certificate.get("subject", ())).get("commonName", "")


class Service:
    def __init__(self, folder):
        self.folder = folder
        self.tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        # A client without a certificate gets through the handshake and is refused with 401.
        self.tls.verify_mode = ssl.CERT_OPTIONAL
        self.tls.load_verify_locations(folder / "client-authority.pem")
        self.devices = {}
        self.silenced = []
        self.do_reset()

    def application(self):
        application = web.Application(middlewares=[self.admit])
        application.router.add_get("/v1/discover/device/{serial}", self.discover)
        application.router.add_get("/v0/device/{id}/proxy/", self.authorise)
        application.router.add_get("/v0/device/{id}/proxy/v1/websocket", self.open_tunnel)
        application.router.add_get("/v{version:[12]}/status/device/{ids}", self.status)
        return application

    @web.middleware
    async def admit(self, request, handler):
        headers = "".join(f"{name}: {value}\n" for name, value in request.headers.items())
        self.requests.append((request.raw_path, common_name(request), headers))
        script = next((s for s in self.scripts if s.times and request.raw_path.startswith(s.prefix)), None)
        if request.secure and not common_name(request):
            response = web.Response(status=401)
        elif script:
            script.times -= 1
            response = await self.play(script, request)
        else:
            try:
                response = await handler(request)
            except web.HTTPException as refusal:
                response = web.Response(status=refusal.status)
        # Wine shares idle connections between all sessions, whatever their certificates.
        response.force_close()
        return response

    async def play(self, script, request):
        if script.manner == "silence":
            self.silenced.append(request.transport)
            await asyncio.Event().wait()
        if script.manner == "cut-body":
            head = f"HTTP/1.1 {script.status} Cut\r\nContent-Length: {len(script.body) + 1}\r\n\r\n"
            request.transport.write((head + script.body).encode())
        if script.manner != "answer":
            request.transport.abort()
        headers = {"Location": script.body} if 300 <= script.status < 400 else {}
        return web.Response(status=script.status, text=script.body, headers=headers)

    def device(self, request):
        if request.match_info["id"] not in self.devices:
            raise web.HTTPNotFound()
        return self.devices[request.match_info["id"]]

    async def discover(self, request):
        serial = request.match_info["serial"]
        if request.headers.get("X-Auth-DT") != serial:
            raise web.HTTPUnauthorized()
        for device_id, device in self.devices.items():
            if device.serial == serial:
                return web.Response(text=f"serial_number={serial}\nid={device_id}\n")
        raise web.HTTPNotFound()

    async def authorise(self, request):
        device = self.device(request)
        if request.headers.get("X-Auth-DT") != device.token:
            raise web.HTTPForbidden()
        if device.undecided_polls:
            device.undecided_polls -= 1
            raise web.HTTPNetworkAuthenticationRequired()
        device.authorised = True
        return web.Response()

    async def status(self, request):
        if int(request.match_info["version"]) != self.status_version:
            raise web.HTTPBadRequest()
        known = ((i, self.devices[i]) for i in request.match_info["ids"].split(",") if i in self.devices)
        return web.Response(
            text="".join(
                f"id={i},online={d.online:d},last_seen_epoch=1700000000,serial_number={d.serial},{d.fields}\n"
                for i, d in known
            )
        )

    async def open_tunnel(self, request):
        device = self.device(request)
        if not device.authorised:
            raise web.HTTPForbidden()
        if not device.online:
            raise web.HTTPServiceUnavailable()
        websocket = web.WebSocketResponse(protocols=["qor3"], max_msg_size=0, compress=False)
        if not websocket.can_prepare(request).protocol:
            raise web.HTTPBadRequest()
        try:
            reader, writer = await asyncio.open_connection(*device.instrument) if device.instrument[1] else (None, None)
        except OSError:
            raise web.HTTPBadGateway() from None

        tunnel = Tunnel(websocket, request.transport, asyncio.Event())
        tunnel.flowing.set()
        device.tunnels.append(tunnel)
        downstream = None
        try:
            if not request.transport:
                raise web.HTTPGone()  # the client has left meanwhile
            await websocket.prepare(request)
            downstream = reader and asyncio.create_task(self.carry_down(reader, websocket))
            await self.carry_up(device, tunnel, writer)
        finally:
            device.tunnels.remove(tunnel)
            if downstream:
                downstream.cancel()
            if writer:
                writer.close()
        return websocket

    @staticmethod
    async def next_message(tunnel):
        await tunnel.flowing.wait()
        return await tunnel.websocket.receive()

    @staticmethod
    async def carry_up(device, tunnel, writer):
        websocket = tunnel.websocket
        with contextlib.suppress(ConnectionError):
            while (message := await Service.next_message(tunnel)).type == WSMsgType.BINARY:
                if writer:
                    writer.write(message.data)
                    await writer.drain()
                else:
                    await websocket.send_bytes(message.data)
            if message.type == WSMsgType.CLOSE and message.data == 1000:
                device.normal_closures += 1

    @staticmethod
    async def carry_down(reader, websocket):
        with contextlib.suppress(ConnectionError):
            while data := await reader.read(1 << 20):
                await websocket.send_bytes(data)
        await asyncio.shield(websocket.close())

    # One method for each command of sim::CloudService. Arguments are texts; the result is a list of words.

    def do_reset(self):
        for device_id in self.devices:
            self.do_drop(device_id)
        for transport in self.silenced:
            transport.abort()
        self.devices, self.scripts, self.silenced, self.requests = {}, [], [], []
        self.status_version = 1
        self.do_present("trusted")

    def do_present(self, name):
        self.tls.load_cert_chain(self.folder / f"server-{name}.pem")

    def do_version(self, version):
        self.status_version = int(version)

    def do_add(self, device_id, serial, token, polls, authorised, host, port, fields):
        self.devices[device_id] = Device(serial, token, int(polls), authorised == "1", (host, int(port)), fields)

    def do_online(self, device_id, online):
        self.devices[device_id].online = online == "1"

    def do_script(self, prefix, manner, status, body, times):
        self.scripts.append(Script(prefix, manner, int(status), body, int(times)))

    def do_drop(self, device_id):
        for tunnel in self.devices[device_id].tunnels:
            tunnel.transport.abort()

    def do_freeze(self, device_id):
        for tunnel in self.devices[device_id].tunnels:
            tunnel.flowing.clear()
            tunnel.transport.pause_reading()

    def do_inject(self, device_id, digits):
        for tunnel in self.devices[device_id].tunnels:
            tunnel.transport.write(bytes.fromhex(digits))

    def do_close(self, device_id):
        for tunnel in self.devices[device_id].tunnels:
            asyncio.create_task(tunnel.websocket.close())

    def do_tunnels(self, device_id):
        return [len(self.devices[device_id].tunnels), self.devices[device_id].normal_closures]

    def do_request(self, index):
        return self.requests[int(index)] if int(index) < len(self.requests) else []


class Control(asyncio.DatagramProtocol):
    """A command and its answer are one datagram each, of words that end with a tab."""

    def __init__(self, service):
        self.service = service
        self.transport = None

    def connection_made(self, transport):
        self.transport = transport

    def datagram_received(self, data, sender):
        command, *arguments = data.decode().split("\t")[:-1]
        try:
            words = ["ok", *(getattr(self.service, "do_" + command)(*arguments) or [])]
        except (AttributeError, LookupError, OSError, TypeError, ValueError) as error:
            words = [repr(error)]
        self.transport.sendto("".join(f"{word}\t" for word in words).encode(errors="replace"), sender)


def claim_address():
    """The control socket on the first address that no other service has. Instruments leave these addresses alone."""
    control = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    for last in range(2, 255):
        with contextlib.suppress(OSError):
            control.bind((f"127.0.0.{last}", CONTROL_PORT))
            return control
    sys.exit("cloud_service: no loopback address is free")


async def serve(command, folder):
    control = claim_address()
    address = control.getsockname()[0]
    Certificates(folder, address)
    service = Service(folder)

    loop = asyncio.get_running_loop()
    await loop.create_datagram_endpoint(lambda: Control(service), sock=control)
    runner = web.AppRunner(service.application(), access_log=None)
    await runner.setup()
    try:
        await web.TCPSite(runner, address, 443, ssl_context=service.tls, shutdown_timeout=0.1).start()
        await web.TCPSite(runner, address, 80, shutdown_timeout=0.1).start()
    except PermissionError:
        print("cloud_service: may not listen on port 443; run it inside scripts/sandbox", file=sys.stderr)
        return 1

    environment = {
        "QOR_RNX_DOMAIN_NAME": address,
        "QOR_CLOUD_CERTIFICATES": str(folder),
        "SSL_CERT_FILE": str(folder / "server-authority.pem"),
    }
    child = await asyncio.create_subprocess_exec(*command, env={**os.environ, **environment})
    for number in signal.SIGINT, signal.SIGTERM:
        loop.add_signal_handler(number, child.send_signal, number)
    status = await child.wait()
    service.do_reset()
    await runner.cleanup()
    return status if status >= 0 else 128 - status


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    # Clients that break off are what the tests are about.
    logging.getLogger("asyncio").setLevel(logging.CRITICAL)
    with tempfile.TemporaryDirectory(prefix="qor-cloud-") as folder:
        return asyncio.run(serve(sys.argv[1:], pathlib.Path(folder)))


if __name__ == "__main__":
    sys.exit(main())
