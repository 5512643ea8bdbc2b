#!/bin/sh
# Signs a test program with a throwaway code-signing certificate.
#   sign_fixture.sh <program> <output folder>
# Writes <name>_unsigned.exe, <name>_signed.exe, <name>_tampered.exe (the
# signed one with one byte of its code changed afterwards) and test_root.cer
# (the root, DER) into the output folder. The keys are made on first use in
# <output folder>/keys and never leave the build tree.
set -eu
program=$1
out=$2
name=$(basename "$program" .exe)
keys=$out/keys
mkdir -p "$keys"

if [ ! -f "$keys/signer.pem" ]; then
  openssl req -x509 -newkey rsa:2048 -nodes -days 3650 -subj "/CN=Tavrine Test Root" \
    -keyout "$keys/root.key" -out "$keys/root.pem" \
    -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign \
    2>/dev/null
  openssl req -newkey rsa:2048 -nodes -subj "/CN=Tavrine Test Signer" \
    -keyout "$keys/signer.key" -out "$keys/signer.csr" 2>/dev/null
  printf '%s\n' "basicConstraints=CA:FALSE" "keyUsage=critical,digitalSignature" \
    "extendedKeyUsage=codeSigning" >"$keys/signer.ext"
  openssl x509 -req -in "$keys/signer.csr" -CA "$keys/root.pem" -CAkey "$keys/root.key" \
    -CAcreateserial -days 3650 -extfile "$keys/signer.ext" -out "$keys/signer.pem" 2>/dev/null
fi
openssl x509 -in "$keys/root.pem" -outform DER -out "$out/test_root.cer"

cp "$program" "$out/${name}_unsigned.exe"
rm -f "$out/${name}_signed.exe"
osslsigncode sign -certs "$keys/signer.pem" -ac "$keys/root.pem" -key "$keys/signer.key" \
  -h sha256 -n "Tavrine test setup" -in "$program" -out "$out/${name}_signed.exe" >/dev/null

# One byte of the code section (the first section starts at 0x400 in the
# programs mingw links) turned over; the signature no longer matches.
cp "$out/${name}_signed.exe" "$out/${name}_tampered.exe"
byte=$(od -An -tu1 -j1024 -N1 "$out/${name}_tampered.exe" | tr -d ' ')
printf "$(printf '\\%03o' $((byte ^ 255)))" |
  dd of="$out/${name}_tampered.exe" bs=1 seek=1024 conv=notrunc 2>/dev/null
