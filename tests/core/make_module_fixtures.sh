#!/usr/bin/env bash
# Keys and files for the file-signing tests, made with openssl into $1:
#   key2048.pem key3072.pem         PKCS#1 private keys (genrsa -traditional)
#   pub2048.pem pub3072.pem         their SubjectPublicKeyInfo, for openssl
#   rsapub2048.pem rsapub3072.pem   their PKCS#1 public keys ("RSA PUBLIC KEY")
#   rsapub-other.pem                another key's public key
#   key-bad-e.pem                   key2048 with its public exponent changed
#   data.bin                        20,000 random bytes
#   openssl-signed.bin              data.bin and openssl's PSS signature of it
set -euo pipefail
cd "$1"
export OPENSSL_CONF=/dev/null

for bits in 2048 3072; do
  openssl genrsa -traditional -out "key$bits.pem" "$bits" 2>/dev/null
  openssl pkey -in "key$bits.pem" -pubout -out "pub$bits.pem"
  openssl rsa -in "key$bits.pem" -RSAPublicKey_out -out "rsapub$bits.pem" 2>/dev/null
done
openssl genrsa -traditional 2048 2>/dev/null | openssl rsa -RSAPublicKey_out -out rsapub-other.pem 2>/dev/null
openssl rand -out data.bin 20000
openssl dgst -sha256 -sigopt rsa_padding_mode:pss -sigopt rsa_pss_saltlen:32 -sign key2048.pem -out data.sig data.bin
cat data.bin data.sig > openssl-signed.bin

# The same key with e = 65539: d no longer inverts it.
openssl rsa -in key2048.pem -traditional -outform DER -out key2048.der 2>/dev/null
/usr/bin/python3 - <<'PY'
from pyasn1.codec.der import decoder, encoder
from pyasn1_modules import rfc8017
import base64
key, _ = decoder.decode(open("key2048.der", "rb").read(), asn1Spec=rfc8017.RSAPrivateKey())
key["publicExponent"] = 65539
der = encoder.encode(key)
b64 = base64.encodebytes(der).decode().replace("\n", "")
lines = [b64[i:i + 64] for i in range(0, len(b64), 64)]
open("key-bad-e.pem", "w").write("-----BEGIN RSA PRIVATE KEY-----\n" + "\n".join(lines) +
                                 "\n-----END RSA PRIVATE KEY-----\n")
PY
