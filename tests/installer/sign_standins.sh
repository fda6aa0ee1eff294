#!/bin/sh
# Signs the stand-in bootstrapper for the installer's tests: a test root of our own (root.der,
# which the tests trust inside the Wine prefix only) and two code-signing certificates under it,
# one named as Microsoft's signer and one of another publisher; and an unsigned copy.
# Usage: sign_standins.sh <stand-in.exe> <output folder>
set -eu
input=$1
out=$2
work="$out/signing"
rm -rf "$work"
mkdir -p "$work"
cd "$work"
cat > root.cnf <<'CNF'
[req]
distinguished_name = dn
x509_extensions = root
prompt = no
[dn]
CN = Orvanta Installer Test Root
[root]
basicConstraints = critical, CA:TRUE
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
[leaf]
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature
extendedKeyUsage = codeSigning
authorityKeyIdentifier = keyid
subjectKeyIdentifier = hash
CNF
openssl req -x509 -new -newkey rsa:2048 -nodes -sha256 -days 3650 -config root.cnf \
  -keyout root.key -out root.pem 2>/dev/null
openssl x509 -in root.pem -outform DER -out "$out/root.der"
sign() {  # <common name> <output>
  openssl req -new -newkey rsa:2048 -nodes -subj "/O=$1/CN=$1" -keyout leaf.key -out leaf.csr 2>/dev/null
  openssl x509 -req -in leaf.csr -CA root.pem -CAkey root.key -CAcreateserial -sha256 -days 3650 \
    -extfile root.cnf -extensions leaf -out leaf.pem 2>/dev/null
  cat leaf.pem root.pem > chain.pem
  rm -f "$2"
  osslsigncode sign -h sha256 -certs chain.pem -key leaf.key -n "Stand-in bootstrapper" -in "$input" -out "$2" >/dev/null
}
sign "Microsoft Corporation" "$out/bootstrapper-microsoft.exe"
sign "Orvanta Test Publisher" "$out/bootstrapper-other-publisher.exe"
cp "$input" "$out/bootstrapper-unsigned.exe"
