#include <zunPKI/pkcs/pkcs1.h>

#include <zunPKI/asn1/asn1_io.h>
#include "asn1/asn1_struct.hpp"
#include <zunPKI/asn1/base64.h>
#include <zunPKI/asn1/convert.h>
#include "asn1/pki_buffer.hpp"
#include <zunPKI/asn1/utils.h>
#include "asn1/utils.hpp"
#include <zunPKI/asn1/pem.h>
#include "pkcs/pkcs1_internal.hpp"
#include "pkcs/pkcs_codecs.hpp"
#include "asn1/secret.hpp"

#include <cctype>
#include <cstring>
#include <string_view>

using namespace zpki::asn1;

template <>
struct zpki::asn1::Describe<PKCS1_RSA_PRIVATE_KEY> {
    using K = PKCS1_RSA_PRIVATE_KEY;
    using Shape =
        Sequence<Field<&K::version, Integer>, Field<&K::modulus, Integer>, Field<&K::publicExponent, Integer>,
                 Field<&K::privateExponent, Integer>, Field<&K::prime1, Integer>, Field<&K::prime2, Integer>,
                 Field<&K::exponent1, Integer>, Field<&K::exponent2, Integer>, Field<&K::coefficient, Integer>,
                 Field<&K::otherPrimeInfos, zpki::pkcs::NotEncoded<AnyNode>>>;
};

template <>
struct zpki::asn1::Describe<PKCS1_RSA_PUBLIC_KEY> {
    using Shape =
        Sequence<Field<&PKCS1_RSA_PUBLIC_KEY::modulus, Integer>, Field<&PKCS1_RSA_PUBLIC_KEY::publicExponent, Integer>>;
};

ZPKI_STRUCT_LIFECYCLE(PKCS1_RSA_PRIVATE_KEY)
ZPKI_STRUCT_LIFECYCLE(PKCS1_RSA_PUBLIC_KEY)

namespace {

using zpki::pkcs::Node;
using PrivateKey = zpki::Owned<PKCS1_RSA_PRIVATE_KEY, free_PKCS1_RSA_PRIVATE_KEY>;
using PublicKey = zpki::Owned<PKCS1_RSA_PUBLIC_KEY, free_PKCS1_RSA_PUBLIC_KEY>;

constexpr PKI_ERROR code(unsigned func, unsigned reason) { return PKI_ERR(L_PKCS1, func, reason); }

constexpr std::string_view kPrivateLabel = "RSA PRIVATE KEY";

// The ciphers a DEK-Info line may name. Older files of this system wrote the
// triple-DES name with a prefix; they are read, never written so.
struct PemCipher {
    std::string_view name;
    int cipherId;
    int keyLength;
    int ivLength;
};
constexpr PemCipher kPemCiphers[] = {
    {"DES-EDE3-CBC", VSC_CIPHER_DES_EDE_CBC, 24, 8}, {"VSC_DES-EDE3-CBC", VSC_CIPHER_DES_EDE_CBC, 24, 8},
    {"AES-128-CBC", VSC_CIPHER_AES128_CBC, 16, 16},  {"AES-192-CBC", VSC_CIPHER_AES192 | VSC_CIPHER_MODE_CBC, 24, 16},
    {"AES-256-CBC", VSC_CIPHER_AES256_CBC, 32, 16},
};
constexpr const PemCipher& kWriteCipher = kPemCiphers[0];

bool sameIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// The next line of text (without its line end), consumed.
std::string_view nextLine(std::string_view& text) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

// An encrypted key's header: the cipher and IV of its DEK-Info line.
struct Encryption {
    const PemCipher* cipher = nullptr;
    unsigned char iv[16] = {};
};

// The armour's header lines (between BEGIN and a blank line) and the Base64
// payload after them. A body whose first line holds no ':' has no header.
PKI_ERROR splitArmour(std::string_view text, std::string_view& header, std::string_view& payload) {
    constexpr PKI_ERROR malformed = code(0, ERR_R_INVALID_ELEMENT);
    if (text.substr(0, 10) != "-----BEGIN") return malformed;
    size_t mark = text.find("-----\n", 10);
    size_t skip = 6;
    if (mark == std::string_view::npos) {
        mark = text.find("-----\r\n", 10);
        skip = 7;
    }
    if (mark == std::string_view::npos) return malformed;
    const size_t start = mark + skip;
    const size_t end = text.find("-----END", start);
    if (end == std::string_view::npos) return malformed;
    std::string_view body = text.substr(start, end - start);
    header = {};
    payload = body;
    std::string_view rest = body;
    if (nextLine(rest).find(':') == std::string_view::npos) return PKI_SUCCESS;
    rest = body;
    for (;;) {
        if (rest.empty()) return malformed;  // a header never closed by a blank line
        std::string_view before = rest;
        if (nextLine(rest).empty()) {
            header = body.substr(0, static_cast<size_t>(before.data() - body.data()));
            payload = rest;
            return PKI_SUCCESS;
        }
    }
}

PKI_ERROR readDekInfo(std::string_view header, Encryption& enc) {
    constexpr PKI_ERROR malformed = code(0, ERR_R_INVALID_ELEMENT);
    std::string_view value;
    bool found = false;
    while (!header.empty()) {
        std::string_view line = nextLine(header);
        if (line.substr(0, 9) == "DEK-Info:") {
            value = trimmed(line.substr(9));
            found = true;
        }
    }
    if (!found) return malformed;
    const size_t comma = value.find(',');
    if (comma == std::string_view::npos) return malformed;
    const std::string_view name = trimmed(value.substr(0, comma));
    const std::string_view hex = trimmed(value.substr(comma + 1));
    for (const auto& c : kPemCiphers)
        if (sameIgnoringCase(name, c.name)) enc.cipher = &c;
    if (enc.cipher == nullptr) return code(0, ERR_R_UNSUPPORTED);
    const int ivLength = enc.cipher->ivLength;
    if (hex.size() != static_cast<size_t>(2 * ivLength) ||
        hexToASCII(hex.data(), static_cast<int>(hex.size()), enc.iv) != ivLength)
        return malformed;
    return PKI_SUCCESS;
}

PKI_ERROR unitFromDer(RSA_UNIT** out, const unsigned char* der, int len) {
    if (!zpki::pkcs::isOneSequence(der, static_cast<size_t>(len))) return code(0, ERR_R_NOT_ONE_TLV);
    Node node(decodeToDERSequence(der, len));
    if (!node) return code(0, ERR_R_NOT_ONE_TLV);
    if (zpki::pkcs::childCount(node.get()) != 2) return zpki::pkcs1::privateUnitFromDer(out, der, len);
    PKCS1_RSA_PUBLIC_KEY* made = nullptr;
    PKI_ERROR rc = Seq_to_PKCS1_RSA_PUBLIC_KEY(node.get(), &made);
    PublicKey key(made);
    return rc != PKI_SUCCESS ? rc : get_RSA_UNIT_from_PKCS1_RSA_PUBLIC_KEY(out, key.get());
}

// The key records' codecs answer with their function byte and reason 0 for
// anything but a null argument.
template <class In, class Out>
PKI_ERROR recordCodec(In in, Out out, PKI_ERROR (*run)(In, Out, unsigned), unsigned func) {
    if (in == nullptr || out == nullptr) return code(func, ERR_R_NULL_ARGUMENT);
    return run(in, out, 0) == PKI_SUCCESS ? PKI_SUCCESS : code(func, 0);
}

// Fills *out (a new unit when null, released on failure) through set, and
// marks it private or public.
template <class Set>
PKI_ERROR fillUnit(RSA_UNIT** out, unsigned func, int isPrivate, Set set) {
    if (out == nullptr) return code(func, ERR_R_NULL_ARGUMENT);
    zpki::RsaUnit made(*out == nullptr ? VSC_New_RSA() : nullptr);
    RSA_UNIT* unit = *out != nullptr ? *out : made.get();
    if (unit == nullptr) return code(func, ERR_R_ALLOC_3C);
    if (int rc = set(unit); rc != VSC_OK) return rc;
    unit->is_private = isPrivate;
    if (made) *out = made.release();
    return PKI_SUCCESS;
}

int encryptedPem(const unsigned char* der, int derLen, const char* password, int pwLen, char** out) {
    const PemCipher& cipher = kWriteCipher;
    unsigned char iv[8];
    if (VSC_Rand_Bytes(iv, cipher.ivLength) != VSC_OK) return -1;
    zpki::Secret<32> key;
    if (PBKDF(reinterpret_cast<const unsigned char*>(password), pwLen, iv, key.data(), cipher.keyLength) != PKI_SUCCESS)
        return -1;
    auto sealed = zpki::Buffer::allocate(static_cast<size_t>(derLen) + 128);
    if (!sealed) return -1;
    int n = 0;
    if (VSC_BLOCK_CIPHER(cipher.cipherId, 1, key.data(), iv, der, derLen, sealed.data(), &n) != VSC_OK || n <= 0)
        return -1;
    char* text = nullptr;
    const int b64Len = encode_Base64(sealed.data(), n, &text, 1);
    auto b64 = zpki::Buffer::adopt(text, b64Len + 1LL);
    if (b64Len <= 0) return -1;
    const int total = base64ToEncryptedPKCS1PEM(b64.chars(), b64Len, iv, out);
    return total > 0 ? total : -1;
}

// Writes a text made by the encoders and frees it; a private key goes to a
// file only its owner reads.
int writeText(int len, char* text, const char* path, bool secret) {
    auto owned = zpki::Buffer::adopt(text, len);
    if (len <= 0) return -1;
    return secret ? zpki::writePrivateFile(owned.data(), static_cast<size_t>(len), path)
                  : binary_to_File(owned.data(), 0, len, path);
}

}  // namespace

namespace zpki::pkcs1 {

Buffer privateKeyDer(const RSA_UNIT* key, int& len) {
    len = -1;
    PKCS1_RSA_PRIVATE_KEY* made = nullptr;
    if (set_RSA_UNIT_to_PKCS1_RSA_PRIVATE_KEY(key, &made) != PKI_SUCCESS) return {};
    PrivateKey record(made);
    return pkcs::derOf<PKCS1_RSA_PRIVATE_KEY>(record.get(), PKCS1_RSA_PRIVATE_KEY_to_Seq, len);
}

PKI_ERROR privateUnitFromDer(RSA_UNIT** out, const unsigned char* der, int len) {
    if (!pkcs::isOneSequence(der, static_cast<size_t>(len))) return code(F_SEQ_TO_PKCS1_RSA_PRIVATE_KEY, 0);
    Node node(decodeToDERSequence(der, len));
    PKCS1_RSA_PRIVATE_KEY* made = nullptr;
    PKI_ERROR rc = node ? Seq_to_PKCS1_RSA_PRIVATE_KEY(node.get(), &made) : code(F_SEQ_TO_PKCS1_RSA_PRIVATE_KEY, 0);
    PrivateKey key(made);
    return rc != PKI_SUCCESS ? rc : get_RSA_UNIT_from_PKCS1_RSA_PRIVATE_KEY(out, key.get());
}

}  // namespace zpki::pkcs1

extern "C" {

PKI_ERROR PKCS1_RSA_PRIVATE_KEY_to_Seq(const PKCS1_RSA_PRIVATE_KEY* key, ASN1_UNIT** out) {
    return recordCodec(key, out, Family<PKCS1_RSA_PRIVATE_KEY>::toSeq, F_PKCS1_RSA_PRIVATE_KEY_TO_SEQ);
}

PKI_ERROR PKCS1_RSA_PUBLIC_KEY_to_Seq(const PKCS1_RSA_PUBLIC_KEY* key, ASN1_UNIT** out) {
    return recordCodec(key, out, Family<PKCS1_RSA_PUBLIC_KEY>::toSeq, F_PKCS1_RSA_PUBLIC_KEY_TO_SEQ);
}

PKI_ERROR Seq_to_PKCS1_RSA_PRIVATE_KEY(const ASN1_UNIT* in, PKCS1_RSA_PRIVATE_KEY** out) {
    return recordCodec(in, out, Family<PKCS1_RSA_PRIVATE_KEY>::fromSeq, F_SEQ_TO_PKCS1_RSA_PRIVATE_KEY);
}

PKI_ERROR Seq_to_PKCS1_RSA_PUBLIC_KEY(const ASN1_UNIT* in, PKCS1_RSA_PUBLIC_KEY** out) {
    constexpr PKI_ERROR failed = code(F_SEQ_TO_PKCS1_RSA_PUBLIC_KEY, 0);
    if (in == nullptr || out == nullptr) return code(F_SEQ_TO_PKCS1_RSA_PUBLIC_KEY, ERR_R_NULL_ARGUMENT);
    uint8_t first = 0;
    if (!Decoder(zpki::ber::contentsOf(in)).peek(first)) return failed;
    if (first == ASN1_TAG_INTEGER) return Family<PKCS1_RSA_PUBLIC_KEY>::fromSeq(in, out, 0) == 0 ? PKI_SUCCESS : failed;
    // A SubjectPublicKeyInfo: the BIT STRING holds the RSAPublicKey.
    Decoder spki(zpki::ber::contentsOf(in));
    Element algorithm, bits;
    if (first != 0x30 || !spki.next(algorithm) || !spki.next(bits) || bits.identifier != ASN1_TAG_BIT_STRING ||
        bits.contentsSize < 2 || bits.contents[0] != 0)
        return failed;
    Node inner(decodeToDERSequence(bits.contents + 1, static_cast<int>(bits.contentsSize - 1)));
    if (!inner || !zpki::pkcs::isOneSequence(bits.contents + 1, bits.contentsSize - 1)) return failed;
    return Family<PKCS1_RSA_PUBLIC_KEY>::fromSeq(inner.get(), out, 0) == 0 ? PKI_SUCCESS : failed;
}

PKI_ERROR set_RSA_UNIT_to_PKCS1_RSA_PRIVATE_KEY(const RSA_UNIT* unit, PKCS1_RSA_PRIVATE_KEY** out) {
    constexpr PKI_ERROR failed = code(F_SET_RSA_UNIT_TO_PKCS1_RSA_PRIVATE_KEY, 0);
    if (unit == nullptr || out == nullptr) return code(F_SET_RSA_UNIT_TO_PKCS1_RSA_PRIVATE_KEY, ERR_R_NULL_ARGUMENT);
    if (unit->is_private != 1 || !unit->n || !unit->e || !unit->d || !unit->p || !unit->q) return failed;
    const RSA_UNIT* full = unit;
    zpki::RsaUnit completed;
    if (!unit->dP || !unit->dQ || !unit->qInv) {
        // The CRT values follow from d, p and q.
        completed.reset(VSC_New_RSA());
        if (!completed ||
            VSC_Set_RSA_Params(completed.get(), unit->n, unit->e, unit->d, unit->p, unit->q, nullptr, nullptr,
                               nullptr) != VSC_OK ||
            !completed->dP || !completed->dQ || !completed->qInv)
            return failed;
        full = completed.get();
    }
    PrivateKey made(new_PKCS1_RSA_PRIVATE_KEY());
    if (!made) return failed;
    PKCS1_RSA_PRIVATE_KEY& k = *made;
    k.version = VSC_New_BIGINT();
    k.modulus = VSC_Dup_BIGINT(full->n);
    k.publicExponent = VSC_Dup_BIGINT(full->e);
    k.privateExponent = VSC_Dup_BIGINT(full->d);
    k.prime1 = VSC_Dup_BIGINT(full->p);
    k.prime2 = VSC_Dup_BIGINT(full->q);
    k.exponent1 = VSC_Dup_BIGINT(full->dP);
    k.exponent2 = VSC_Dup_BIGINT(full->dQ);
    k.coefficient = VSC_Dup_BIGINT(full->qInv);
    if (!k.version || !k.modulus || !k.publicExponent || !k.privateExponent || !k.prime1 || !k.prime2 || !k.exponent1 ||
        !k.exponent2 || !k.coefficient)
        return failed;
    zpki::pkcs::deliver<clean_PKCS1_RSA_PRIVATE_KEY>(made, out);
    return PKI_SUCCESS;
}

PKI_ERROR set_RSA_UNIT_to_PKCS1_RSA_PUBLIC_KEY(const RSA_UNIT* unit, PKCS1_RSA_PUBLIC_KEY** out) {
    if (unit == nullptr || out == nullptr || !unit->n || !unit->e) return 1;
    PublicKey made(new_PKCS1_RSA_PUBLIC_KEY());
    if (!made || !(made->modulus = VSC_Dup_BIGINT(unit->n)) || !(made->publicExponent = VSC_Dup_BIGINT(unit->e)))
        return code(F_SET_RSA_UNIT_TO_PKCS1_RSA_PUBLIC_KEY, 0);
    zpki::pkcs::deliver<clean_PKCS1_RSA_PUBLIC_KEY>(made, out);
    return PKI_SUCCESS;
}

PKI_ERROR get_RSA_UNIT_from_PKCS1_RSA_PRIVATE_KEY(RSA_UNIT** out, const PKCS1_RSA_PRIVATE_KEY* key) {
    if (key == nullptr) return code(F_SEQ_TO_PKCS1_RSA_PRIVATE_KEY, ERR_R_NULL_ARGUMENT);
    return fillUnit(out, F_SEQ_TO_PKCS1_RSA_PRIVATE_KEY, 1, [key](RSA_UNIT* unit) {
        return VSC_Set_RSA_Params(unit, key->modulus, key->publicExponent, key->privateExponent, key->prime1,
                                  key->prime2, key->exponent1, key->exponent2, key->coefficient);
    });
}

PKI_ERROR get_RSA_UNIT_from_PKCS1_RSA_PUBLIC_KEY(RSA_UNIT** out, const PKCS1_RSA_PUBLIC_KEY* key) {
    if (key == nullptr) return code(F_SEQ_TO_PKCS1_RSA_PUBLIC_KEY, ERR_R_NULL_ARGUMENT);
    return fillUnit(out, F_SEQ_TO_PKCS1_RSA_PUBLIC_KEY, 0, [key](RSA_UNIT* unit) {
        return VSC_Set_RSA_Public_Params(unit, key->modulus, key->publicExponent);
    });
}

PKI_ERROR PBKDF(const unsigned char* password, int pw_len, const unsigned char salt[8], unsigned char* out,
                int out_len) {
    if (password == nullptr || pw_len <= 0 || salt == nullptr || out == nullptr || out_len <= 0)
        return code(F_SEQ_TO_PKCS1_RSA_PRIVATE_KEY, ERR_R_INVALID_ELEMENT);
    zpki::DigestUnit md5(VSC_New_DIGEST_Unit());
    if (!md5) return code(F_SEQ_TO_PKCS1_RSA_PRIVATE_KEY, ERR_R_ALLOC);
    zpki::Secret<16> d;
    int rc = VSC_Init_DIGEST(md5.get(), VSC_DIGEST_MD5);
    for (int done = 0; rc == VSC_OK && done < out_len;) {
        if (done > 0) rc = VSC_Update_DIGEST(md5.get(), d.data(), 16);
        if (rc == VSC_OK) rc = VSC_Update_DIGEST(md5.get(), password, pw_len);
        if (rc == VSC_OK) rc = VSC_Update_DIGEST(md5.get(), salt, 8);
        if (rc == VSC_OK) rc = VSC_Final_DIGEST(md5.get(), d.data(), nullptr);
        if (rc == VSC_OK) {
            const int take = out_len - done < 16 ? out_len - done : 16;
            std::memcpy(out + done, d.data(), static_cast<size_t>(take));
            done += take;
        }
    }
    if (rc != VSC_OK) zpki::wipe(out, static_cast<size_t>(out_len));
    return rc;
}

int base64ToEncryptedPKCS1PEM(const char* b64, int b64_len, const unsigned char iv[8], char** out) {
    if (b64 == nullptr || b64_len <= 0 || iv == nullptr || out == nullptr) return 0;
    *out = nullptr;
    std::string_view begin = "-----BEGIN RSA PRIVATE KEY-----\nProc-Type: 4,ENCRYPTED\nDEK-Info: ";
    std::string_view end = "\n-----END RSA PRIVATE KEY-----\n";
    char* hex = HextoASCII(iv, 8);
    auto hexText = zpki::Buffer::adopt(hex, 17);
    if (hex == nullptr) return 0;
    const size_t total =
        begin.size() + kWriteCipher.name.size() + 1 + 16 + 2 + static_cast<size_t>(b64_len) + end.size();
    auto text = zpki::Buffer::allocate(total + 1);
    if (!text || total >= 0x7fffffff) return 0;
    char* p = text.chars();
    auto put = [&p](std::string_view s) {
        std::memcpy(p, s.data(), s.size());
        p += s.size();
    };
    put(begin);
    put(kWriteCipher.name);
    put(",");
    put(std::string_view(hex, 16));
    put("\n\n");
    put(std::string_view(b64, static_cast<size_t>(b64_len)));
    put(end);
    *p = '\0';
    *out = text.releaseChars();
    return static_cast<int>(total);
}

int ASCIItoHex(char* text, unsigned char* out, int n) {
    if (text == nullptr || out == nullptr || n <= 0 ||
        strnlen(text, 2 * static_cast<size_t>(n)) < 2 * static_cast<size_t>(n) || hexToASCII(text, 2 * n, out) != n)
        return -1;
    for (int i = 0; i < 2 * n; ++i) text[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[i])));
    return n;
}

char* HextoASCII(const unsigned char* bytes, int n) {
    if (bytes == nullptr || n < 0 || n > 0x3ffffffe) return nullptr;
    auto text = zpki::Buffer::allocate(2 * static_cast<size_t>(n) + 1);
    if (!text) return nullptr;
    static const char kDigits[] = "0123456789ABCDEF";
    for (int i = 0; i < n; ++i) {
        text.chars()[2 * i] = kDigits[bytes[i] >> 4];
        text.chars()[2 * i + 1] = kDigits[bytes[i] & 15];
    }
    return text.releaseChars();
}

PKI_ERROR readPKCS1_from_Binary(RSA_UNIT** out, const char* password, int pw_len, const char* pem, int pem_len) {
    constexpr PKI_ERROR malformed = code(0, ERR_R_INVALID_ELEMENT);
    if (out == nullptr || pem == nullptr || pem_len <= 0) return malformed;
    std::string_view header, payload;
    if (PKI_ERROR rc = splitArmour(std::string_view(pem, static_cast<size_t>(pem_len)), header, payload);
        rc != PKI_SUCCESS)
        return rc;
    Encryption enc;
    if (!header.empty())
        if (PKI_ERROR rc = readDekInfo(header, enc); rc != PKI_SUCCESS) return rc;

    unsigned char* decoded = nullptr;
    const int n = decode_Base64(payload.data(), static_cast<int>(payload.size()), &decoded);
    auto der = zpki::Buffer::adopt(decoded, n);
    if (n <= 0) return malformed;
    if (enc.cipher == nullptr) return unitFromDer(out, der.data(), n);

    zpki::Secret<32> key;
    // The key's salt is the IV's first eight bytes.
    if (PKI_ERROR rc =
            PBKDF(reinterpret_cast<const unsigned char*>(password), pw_len, enc.iv, key.data(), enc.cipher->keyLength);
        rc != PKI_SUCCESS)
        return rc;
    auto plain = zpki::Buffer::allocate(static_cast<size_t>(n) + 128);
    if (!plain) return code(0, ERR_R_ALLOC_3A);
    int plainLen = 0;
    int rc = VSC_BLOCK_CIPHER(enc.cipher->cipherId, 0, key.data(), enc.iv, der.data(), n, plain.data(), &plainLen);
    if (rc == VSC_FAIL || rc == VSC_ERR_INVALID_LENGTH)
        return code(0, ERR_R_NOT_ONE_TLV);  // bad padding: the password is wrong
    if (rc != VSC_OK) return rc;
    return unitFromDer(out, plain.data(), plainLen);
}

PKI_ERROR readPKCS1_from_File(RSA_UNIT** out, const char* password, int pw_len, const char* path) {
    unsigned char* bytes = nullptr;
    const int n = File_to_binary(path, &bytes);
    auto text = zpki::Buffer::adopt(bytes, n);
    if (n <= 0) return code(0, ERR_R_INVALID_ELEMENT);
    return readPKCS1_from_Binary(out, password, pw_len, text.chars(), n);
}

int writePKCS1PrivateKey_to_Binary(const RSA_UNIT* key, const char* password, int pw_len, char** out) {
    if (out == nullptr) return -1;
    *out = nullptr;
    if (key == nullptr || key->is_private != 1 || (password != nullptr && pw_len <= 0)) return -1;
    int derLen = 0;
    auto der = zpki::pkcs1::privateKeyDer(key, derLen);
    if (!der) return -1;
    if (password == nullptr) {
        const int n =
            encode_PEM(der.data(), derLen, kPrivateLabel.data(), static_cast<int>(kPrivateLabel.size()), out, 1);
        return n > 0 ? n : -1;
    }
    return encryptedPem(der.data(), derLen, password, pw_len, out);
}

int writePKCS1PublicKey_to_Binary(const RSA_UNIT* key, const OBJECT_IDENTIFIER* alg, char** out) {
    if (out == nullptr) return -1;
    *out = nullptr;
    if (key == nullptr || key->is_private != 0) return -1;
    PKCS1_RSA_PUBLIC_KEY* made = nullptr;
    if (set_RSA_UNIT_to_PKCS1_RSA_PUBLIC_KEY(key, &made) != PKI_SUCCESS) return -1;
    PublicKey record(made);
    int len = 0;
    auto der = zpki::pkcs::derOf<PKCS1_RSA_PUBLIC_KEY>(record.get(), PKCS1_RSA_PUBLIC_KEY_to_Seq, len);
    if (!der) return -1;
    if (alg == nullptr) {
        const int n = encode_PEM(der.data(), len, "RSA PUBLIC KEY", 14, out, 1);
        return n > 0 ? n : -1;
    }
    // SubjectPublicKeyInfo { { alg, NULL }, BIT STRING { RSAPublicKey } }.
    Node algorithm(new_ASN1_UNIT()), spki(new_ASN1_UNIT());
    zpki::Owned<BIT_STRING, free_BIT_STRING> bits(binaryToBIT_STRING(der.data(), len));
    if (!algorithm || !spki || !bits ||
        addToDERSequence(algorithm.get(), ASN1_TAG_OBJECT_IDENTIFIER, const_cast<OBJECT_IDENTIFIER*>(alg),
                         alg->length) != 0 ||
        addToDERSequence(algorithm.get(), ASN1_TAG_NULL, nullptr, 0) != 0 ||
        addToDERSequence(spki.get(), ASN1_TAG_CONS_SEQUENCE, algorithm.get(), 0) != 0 ||
        addToDERSequence(spki.get(), ASN1_TAG_BIT_STRING, bits.get(), bits->length) != 0)
        return -1;
    unsigned char* bytes = nullptr;
    const int n = ASN1_to_binary(spki.get(), &bytes);
    auto spkiDer = zpki::Buffer::adopt(bytes, n);
    if (n <= 0) return -1;
    const int total = encode_PEM(spkiDer.data(), n, "PUBLIC KEY", 10, out, 1);
    return total > 0 ? total : -1;
}

int writePKCS1PrivateKey_to_File(const RSA_UNIT* key, const char* password, int pw_len, const char* path) {
    if (path == nullptr) return -1;
    char* text = nullptr;
    const int n = writePKCS1PrivateKey_to_Binary(key, password, pw_len, &text);
    return writeText(n, text, path, true);
}

int writePKCS1PublicKey_to_File(const RSA_UNIT* key, const OBJECT_IDENTIFIER* alg, const char* path) {
    if (path == nullptr) return -1;
    char* text = nullptr;
    const int n = writePKCS1PublicKey_to_Binary(key, alg, &text);
    return writeText(n, text, path, false);
}

}  // extern "C"
