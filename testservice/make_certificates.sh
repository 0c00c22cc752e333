#!/usr/bin/env bash
# Makes the test certificates into $1: a trusted CA and its server certificate for
# 127.0.0.1 and localhost, an untrusted pair of the same shape to provoke TLS failures, and a
# certificate of the trusted CA for "*.nodes.test", the probe nodes' names.
set -euo pipefail
out="$1"
openssl="${OPENSSL:-openssl}"
mkdir -p "$out"
cd "$out"

extensions="$(mktemp)"
trap 'rm -f "$extensions" ./*.csr ./*.srl' EXIT
cat >"$extensions" <<'EXT'
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature, keyEncipherment
extendedKeyUsage = serverAuth
subjectAltName = IP:127.0.0.1, DNS:localhost
EXT

make_pair() {
    local prefix="$1" name="$2"
    "$openssl" req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 3650 \
        -subj "/O=Kestro Test/CN=$name" \
        -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" \
        -keyout "${prefix}ca.key" -out "${prefix}ca.pem" 2>/dev/null
    "$openssl" req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes \
        -subj "/O=Kestro Test/CN=127.0.0.1" -keyout "${prefix}server.key" -out "${prefix}server.csr" 2>/dev/null
    "$openssl" x509 -req -in "${prefix}server.csr" -CA "${prefix}ca.pem" -CAkey "${prefix}ca.key" \
        -CAcreateserial -days 3650 -extfile "$extensions" -out "${prefix}server.pem" 2>/dev/null
    chmod 600 "${prefix}ca.key" "${prefix}server.key"
}

make_pair "" "Kestro Test CA"
make_pair "untrusted-" "Kestro Untrusted CA"

node_extensions="$(mktemp)"
trap 'rm -f "$extensions" "$node_extensions" ./*.csr ./*.srl' EXIT
sed 's/^subjectAltName = .*/subjectAltName = DNS:*.nodes.test/' "$extensions" >"$node_extensions"
"$openssl" req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes \
    -subj "/O=Kestro Test/CN=*.nodes.test" -keyout nodes-server.key -out nodes-server.csr 2>/dev/null
"$openssl" x509 -req -in nodes-server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 3650 \
    -extfile "$node_extensions" -out nodes-server.pem 2>/dev/null
chmod 600 nodes-server.key
