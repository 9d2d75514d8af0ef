#!/usr/bin/env python3
"""Makes the certificates that the loopback test servers present.

Usage: make_test_pki.py OUTPUT_DIR

ca.pem/ca.key        the test authority that the test build of the client embeds
server.pem/.key      localhost and 127.0.0.1, signed by the test authority
wronghost.pem/.key   elsewhere.test only, signed by the test authority
expired.pem/.key     localhost and 127.0.0.1, expired yesterday
rogue-ca.pem         an authority that nothing trusts
rogue.pem/.key       localhost and 127.0.0.1, signed by the rogue authority

Made fresh on every build of the test targets' dependencies; never committed.
"""

import os
import subprocess
import sys
import tempfile


def openssl(*args):
    subprocess.run(["openssl", *args], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def make_ca(out, name, subject):
    openssl("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
            "-keyout", os.path.join(out, name + ".key"), "-out", os.path.join(out, name + ".pem"),
            "-days", "3650", "-subj", subject,
            "-addext", "basicConstraints=critical,CA:TRUE",
            "-addext", "keyUsage=critical,keyCertSign,cRLSign")


def make_leaf(out, name, ca, san, days):
    key = os.path.join(out, name + ".key")
    with tempfile.TemporaryDirectory() as tmp:
        csr = os.path.join(tmp, "leaf.csr")
        ext = os.path.join(tmp, "leaf.ext")
        with open(ext, "w") as f:
            f.write("basicConstraints=critical,CA:FALSE\n")
            f.write("keyUsage=critical,digitalSignature\n")
            f.write("extendedKeyUsage=serverAuth\n")
            f.write("subjectAltName=" + san + "\n")
        openssl("req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                "-keyout", key, "-out", csr, "-subj", "/CN=" + name)
        openssl("x509", "-req", "-in", csr, "-CA", os.path.join(out, ca + ".pem"),
                "-CAkey", os.path.join(out, ca + ".key"), "-set_serial", str(int.from_bytes(os.urandom(8), "big")),
                "-days", str(days), "-extfile", ext, "-out", os.path.join(out, name + ".pem"))


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    loopback = "DNS:localhost,IP:127.0.0.1"
    make_ca(out, "ca", "/CN=Orva Test Authority")
    make_ca(out, "rogue-ca", "/CN=Unknown Test Authority")
    make_leaf(out, "server", "ca", loopback, 30)
    make_leaf(out, "wronghost", "ca", "DNS:elsewhere.test", 30)
    make_leaf(out, "expired", "ca", loopback, -1)
    make_leaf(out, "rogue", "rogue-ca", loopback, 30)


if __name__ == "__main__":
    main()
