#!/usr/bin/python3
"""A mail server for the tests, on 127.0.0.1 and a free port.

Made at start in --dir: a test authority (ca.pem) and the server's
certificate it signs (for 127.0.0.1 and localhost), plus an unrelated
authority (other-ca.pem) for the refusal case. Then, in --dir:
  port             the port, written once the server listens
  msg-N.eml        each message received, as received
  envelopes.jsonl  one line per message: file, mail_from, rcpt_tos
  auth.log         one line per AUTH attempt: mechanism, login, ok
  wire.log         every line a client sent, as the server read it
Options: --user/--password require AUTH (PLAIN or LOGIN, only over TLS);
--no-starttls offers no STARTTLS (and would then take AUTH in clear, so
that a test shows the client never sent it); --implicit-tls speaks TLS from
the first byte (smtps). Stops on SIGTERM.
"""

import argparse
import asyncio
import json
import os
import signal
import ssl
import subprocess
import sys

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword


def openssl(*args, cwd):
    subprocess.run(["openssl", *args], cwd=cwd, check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def make_authority(cwd, name, cn):
    openssl("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
            "-nodes", "-keyout", name + ".key", "-out", name + ".pem", "-days", "2",
            "-subj", "/CN=" + cn, cwd=cwd)


def make_certificates(cwd):
    if os.path.exists(os.path.join(cwd, "server.pem")):
        return  # a restart keeps its authority
    make_authority(cwd, "ca", "Quorix-Velmora Test CA")
    make_authority(cwd, "other-ca", "Another Test CA")
    with open(os.path.join(cwd, "server.ext"), "w") as ext:
        ext.write("subjectAltName=IP:127.0.0.1,DNS:localhost\n"
                  "basicConstraints=CA:FALSE\n"
                  "keyUsage=digitalSignature\n"
                  "extendedKeyUsage=serverAuth\n")
    openssl("req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
            "-keyout", "server.key", "-out", "server.csr", "-subj", "/CN=localhost", cwd=cwd)
    openssl("x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
            "-CAcreateserial", "-out", "server.pem", "-days", "2", "-extfile", "server.ext",
            cwd=cwd)


def append(path, line):
    with open(path, "a") as f:
        f.write(line + "\n")


class Store:
    def __init__(self, folder):
        self.folder = folder
        self.count = 0

    async def handle_DATA(self, server, session, envelope):
        self.count += 1
        name = "msg-%d.eml" % self.count
        with open(os.path.join(self.folder, name), "wb") as f:
            f.write(envelope.original_content or envelope.content)
        append(os.path.join(self.folder, "envelopes.jsonl"),
               json.dumps({"file": name, "mail_from": envelope.mail_from,
                           "rcpt_tos": envelope.rcpt_tos}))
        return "250 OK stored"


def make_authenticator(folder, user, password):
    def authenticate(server, session, envelope, mechanism, auth_data):
        ok = False
        login = ""
        if isinstance(auth_data, LoginPassword):
            login = auth_data.login.decode("utf-8", "replace")
            ok = login == user and auth_data.password.decode("utf-8", "replace") == password
        append(os.path.join(folder, "auth.log"), "%s %s %s" % (mechanism, login, ok))
        return AuthResult(success=ok, handled=False, auth_data=auth_data)
    return authenticate


class LoggingSMTP(SMTP):
    wire_log = None

    def data_received(self, data):
        with open(self.wire_log, "ab") as f:
            f.write(data)
        super().data_received(data)


async def serve(args):
    folder = os.path.abspath(args.dir)
    make_certificates(folder)
    context = None
    if not args.no_starttls or args.implicit_tls:
        context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        context.load_cert_chain(os.path.join(folder, "server.pem"),
                                os.path.join(folder, "server.key"))
    LoggingSMTP.wire_log = os.path.join(folder, "wire.log")
    store = Store(folder)
    starttls_context = None if args.no_starttls or args.implicit_tls else context
    options = dict(hostname="qv-test", tls_context=starttls_context, require_starttls=False,
                   decode_data=False)
    if args.user is not None:
        # Over implicit TLS the whole connection is encrypted, which
        # aiosmtpd's own check (made for STARTTLS) does not see.
        options.update(authenticator=make_authenticator(folder, args.user, args.password),
                       auth_required=True,
                       auth_require_tls=starttls_context is not None)
    loop = asyncio.get_running_loop()
    server = await loop.create_server(lambda: LoggingSMTP(store, **options),
                                      host="127.0.0.1", port=0,
                                      ssl=context if args.implicit_tls else None)
    port = server.sockets[0].getsockname()[1]
    with open(os.path.join(folder, "port.tmp"), "w") as f:
        f.write(str(port))
    os.rename(os.path.join(folder, "port.tmp"), os.path.join(folder, "port"))
    done = asyncio.Event()
    loop.add_signal_handler(signal.SIGTERM, done.set)
    loop.add_signal_handler(signal.SIGINT, done.set)
    await done.wait()
    server.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--dir", required=True)
    parser.add_argument("--user")
    parser.add_argument("--password", default="")
    parser.add_argument("--no-starttls", action="store_true")
    parser.add_argument("--implicit-tls", action="store_true")
    asyncio.run(serve(parser.parse_args()))


if __name__ == "__main__":
    sys.exit(main())
