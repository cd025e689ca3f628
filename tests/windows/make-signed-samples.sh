#!/usr/bin/env bash
# Makes the signed programs the Authenticode suite checks, on the Linux side with openssl and
# osslsigncode: a test root and three leaves (our publisher, another publisher under the same
# root, a publisher under a root nobody trusts), then copies of SAMPLE signed in each way.
# Usage: make-signed-samples.sh OUTDIR SAMPLE.exe
set -euo pipefail
out=$1
sample=$2
rm -rf "$out"
mkdir -p "$out/keys"
cd "$out/keys"

root_ca() {  # NAME CN
    openssl req -x509 -newkey rsa:2048 -nodes -days 30 -subj "/CN=$2" \
        -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign \
        -keyout "$1.key" -out "$1.pem" 2>/dev/null
}
leaf() {  # NAME CN CA
    openssl req -newkey rsa:2048 -nodes -subj "/CN=$2/O=$2" -keyout "$1.key" -out "$1.csr" 2>/dev/null
    printf '%s\n' basicConstraints=CA:FALSE keyUsage=critical,digitalSignature \
        extendedKeyUsage=codeSigning >"$1.ext"
    openssl x509 -req -in "$1.csr" -CA "$3.pem" -CAkey "$3.key" -CAcreateserial -days 30 \
        -extfile "$1.ext" -out "$1.pem" 2>/dev/null
}
sign() {  # LEAF CA OUTPUT
    cat "$1.pem" "$2.pem" >"$1.chain.pem"
    osslsigncode sign -certs "$1.chain.pem" -key "$1.key" -h sha256 -n "UPDATE" \
        -in "$sample" -out "$3" >/dev/null
}

root_ca root "Kivra Test Root"
root_ca stranger-root "Untrusted Test Root"
leaf publisher "Kivra Test Publisher" root
leaf other "Other Test Publisher" root
leaf stranger "Kivra Test Publisher" stranger-root  # our name, but under a root nobody trusts
openssl x509 -in root.pem -outform DER -out "$out/root.cer"

sign publisher root "$out/running.exe"
sign publisher root "$out/same-publisher.exe"
sign other root "$out/other-publisher.exe"
sign stranger stranger-root "$out/untrusted-root.exe"
cp "$sample" "$out/unsigned.exe"
# A byte of the code changed after signing: the digest no longer matches.
sign publisher root "$out/tampered.exe"
offset=$((0x400 + 16))
byte=$(od -An -tu1 -j "$offset" -N1 "$out/tampered.exe" | tr -d ' ')
printf "$(printf '\\%03o' $(((byte + 1) % 256)))" |
    dd of="$out/tampered.exe" bs=1 seek="$offset" conv=notrunc status=none
