// Signer credentials and RSA keys: the PKISTRINFO record, the order in
// which private keys are opened, public keys of certificates and PKCS#1
// files, key generation, PKCS#1 files of a certificate's key and flat RSA
// components.
#include <cstdlib>
#include <cstring>

#include <zunCore/crypto.h>
#include <zunCore/error.h>
#include <zunCore/keys.h>
#include <zunCore/pkcs8.h>
#include <zunCore/util.h>
#include <zunCrypto/zunCrypto.h>
#include <zunPKI/pkcs/pkcs1.h>
#include <zunPKI/x509/x509_cert.h>
#include <zunPKI/x509/x509_key.h>

#include "crypto/keys_internal.hpp"

namespace {

using zcore::code;

constexpr int kSet = VCL_CAT_PKCS1_PK1_SET_PKISTRINFO;
constexpr int kPriv = VCL_CAT_PKCS1_PRIV_CONV_KEYUNIT;
constexpr int kPub = VCL_CAT_PKCS1_PUBK_CONV_KEYUNIT;
constexpr int kGen = VCL_CAT_PKCS1_GEN_KEY;
constexpr int kPubPem = VCL_CAT_PKCS1_CERT_TO_PUBK_PEM;
constexpr int kPrivPem = VCL_CAT_PKCS1_CERT_TO_PRIVK_PEM;
constexpr int kPrivInfo = VCL_CAT_PKCS1_PRIVK_TO_RSAINFO;
constexpr int kPubInfo = VCL_CAT_PKCS1_CERT_TO_RSAINFO;

constexpr int kNoKeyRead = 0x19;     // nothing reads as a public key
constexpr int kNotGenerated = 0x6f;  // the parameters were not made
constexpr int kPublicUnwritten = 0x70;
constexpr int kPrivateUnwritten = 0x71;

constexpr unsigned long kPublicExponent = 65537;
constexpr int kMinBits = 1024;
constexpr int kMaxBits = 4096;  // the largest modulus RSAINFO holds

using PrivateKeyRecord = zcore::Owned<PKCS1_RSA_PRIVATE_KEY, free_PKCS1_RSA_PRIVATE_KEY>;

// Wipes and frees one owned buffer of a credential.
void release(unsigned char*& p, int& len) {
    if (p) {
        explicit_bzero(p, static_cast<size_t>(len > 0 ? len : 0) + 1);
        std::free(p);
    }
    p = nullptr;
    len = 0;
}

void clearRecord(PKISTRINFO& info) {
    release(info.cert, info.cert_len);
    release(info.key, info.key_len);
    explicit_bzero(&info, sizeof info);
}

// A key record holding unit (taken over).
ASYMMETRIC_KEY* wrap(zcore::RsaUnit unit) {
    ASYMMETRIC_KEY* key = new_ASYMMETRIC_KEY();
    if (!key) return nullptr;
    key->kind = ASYMMETRIC_KEY_RSA;
    key->key = unit.release();
    return key;
}

// A private RSA unit has n, e and d.
bool isPrivateUnit(const RSA_UNIT* rsa) {
    return rsa && rsa->n && rsa->e && rsa->d && VSC_Get_BIGINT_Bits_Length(rsa->d) > 0;
}

// A PKCS#1 private key into a unit: the reader's code.
int readPkcs1Private(const unsigned char* key, int keyLen, const char* pw, int pwLen, zcore::RsaUnit& out) {
    RSA_UNIT* unit = nullptr;
    int rc = 0;
    if (zcore::isPem(key, keyLen)) {
        rc = readPKCS1_from_Binary(&unit, pw, pwLen, reinterpret_cast<const char*>(key), keyLen);
    } else {
        PrivateKeyRecord record;
        rc = zcore::readRecord<PKCS1_RSA_PRIVATE_KEY, Seq_to_PKCS1_RSA_PRIVATE_KEY>(key, keyLen, record);
        if (rc == 0) rc = get_RSA_UNIT_from_PKCS1_RSA_PRIVATE_KEY(&unit, record.get());
    }
    out.reset(unit);
    if (rc == 0 && !isPrivateUnit(out.get())) rc = code(kPriv, zcore::kReasonKeyKind);
    if (rc != 0) out.reset();
    return rc;
}

// Writes one component into its field; false when it does not fit.
bool put(const BIGINT* value, unsigned char* field, size_t room, int& len) {
    len = 0;
    if (!value) return true;
    const int bits = VSC_Get_BIGINT_Bits_Length(value);
    if (bits == 0) return true;
    if (static_cast<size_t>(bits + 7) / 8 > room) return false;
    len = VSC_BIGINT_To_Binary_Unsigned(value, field);
    return len > 0 && static_cast<size_t>(len) <= room;
}

// The components of rsa into a new record: all eight, or n and e only.
int toRsaInfo(const RSA_UNIT* rsa, bool all, int category, RSAINFO** out) {
    zcore::MallocPtr<RSAINFO> info(static_cast<RSAINFO*>(std::calloc(1, sizeof(RSAINFO))));
    if (!info) return code(category, VCL_R_MALLOC);
    RSAINFO& r = *info;
    bool ok = put(rsa->n, r.modulus, sizeof r.modulus, r.modulus_len) &&
              put(rsa->e, r.public_exponent, sizeof r.public_exponent, r.public_exponent_len);
    if (ok && all)
        ok = put(rsa->d, r.private_exponent, sizeof r.private_exponent, r.private_exponent_len) &&
             put(rsa->p, r.prime1, sizeof r.prime1, r.prime1_len) &&
             put(rsa->q, r.prime2, sizeof r.prime2, r.prime2_len) &&
             put(rsa->dP, r.exponent1, sizeof r.exponent1, r.exponent1_len) &&
             put(rsa->dQ, r.exponent2, sizeof r.exponent2, r.exponent2_len) &&
             put(rsa->qInv, r.coefficient, sizeof r.coefficient, r.coefficient_len);
    if (!ok) {
        explicit_bzero(info.get(), sizeof(RSAINFO));
        return code(category, VCL_R_INVALID_LENGTH);
    }
    *out = info.release();
    return 0;
}

// A PEM text of the crypto layer handed out as our buffer.
int handOutPem(int n, char* raw, int category, char** out, int* outLen) {
    zcore::VscPtr<char> text(raw);
    if (n <= 0 || !text) return code(category, zcore::kReasonNotWritten);
    if (!zcore::handOut(zcore::viewOf(text, n), out, outLen)) return code(category, VCL_R_MALLOC);
    return 0;
}

}  // namespace

extern "C" {

// ---- Credentials -----------------------------------------------------------

VCL_API PKISTRINFO* VCL_PK1_New_PKISTRINFO(void) {
    return static_cast<PKISTRINFO*>(std::calloc(1, sizeof(PKISTRINFO)));
}

VCL_API int VCL_PK1_Set_PKISTRINFO(PKISTRINFO* info, const void* cert_v, int cert_len, const void* key_v, int key_len,
                                   const char* password) {
    const auto* cert = static_cast<const unsigned char*>(cert_v);
    const auto* key = static_cast<const unsigned char*>(key_v);
    if (!info) return code(kSet, VCL_R_NULL_PARAM);
    const bool withCert = cert && cert_len > 0;
    const bool withKey = key && key_len > 0;
    const size_t pwLen = withKey && password ? strnlen(password, zcore::kMaxPassword + 1) : 0;
    if (pwLen > static_cast<size_t>(zcore::kMaxPassword)) return code(kSet, VCL_R_INVALID_PARAM);
    // Both copies are made before anything changes.
    zcore::MallocPtr<unsigned char> newCert, newKey;
    if (withCert) newCert.reset(reinterpret_cast<unsigned char*>(zcore::newBuffer(zcore::viewOf(cert, cert_len))));
    if (withKey) newKey.reset(reinterpret_cast<unsigned char*>(zcore::newBuffer(zcore::viewOf(key, key_len))));
    if ((withCert && !newCert) || (withKey && !newKey)) {
        if (newKey) explicit_bzero(newKey.get(), static_cast<size_t>(key_len));
        return code(kSet, VCL_R_MALLOC);
    }
    if (withCert) {
        release(info->cert, info->cert_len);
        info->cert = newCert.release();
        info->cert_len = cert_len;
    }
    if (withKey) {
        release(info->key, info->key_len);
        info->key = newKey.release();
        info->key_len = key_len;
        if (password) {
            explicit_bzero(info->password, sizeof info->password);
            std::memcpy(info->password, password, pwLen);
            info->password_len = static_cast<int>(pwLen);
        }
    }
    return 0;
}

VCL_API void VCL_PK1_Free_PKISTRINFO(PKISTRINFO* info) {
    if (!info) return;
    clearRecord(*info);
    std::free(info);
}

VCL_API void VCL_PK1_Free_PKISTRINFOS(PKISTRINFO* array, int count) {
    if (!array) return;
    for (int i = 0; i < count; ++i) clearRecord(array[i]);
}

// ---- Opening keys ----------------------------------------------------------

VCL_API int VCL_PK1_get_asym_key(const void* key_v, int key_len, const char* password, int pw_len,
                                 ASYMMETRIC_KEY** asym) {
    const auto* key = static_cast<const unsigned char*>(key_v);
    if (!asym) return code(kPriv, VCL_R_NULL_PARAM);
    *asym = nullptr;
    if (!key) return -2;
    if (key_len <= 0) return code(kPriv, VCL_R_ZERO_LENGTH);
    if (zcore::passwordTooLong(password, pw_len)) return code(kPriv, VCL_R_INVALID_PARAM);
    zcore::RsaUnit unit;
    if (int rc = readPkcs1Private(key, key_len, password, pw_len, unit); rc != 0) return rc;
    unit->is_private = 1;
    ASYMMETRIC_KEY* made = wrap(std::move(unit));
    if (!made) return code(kPriv, VCL_R_MALLOC);
    *asym = made;
    return 0;
}

VCL_API int VCL_PK1_priv_convert_keyunit(const void* key_v, int key_len, const char* password, int pw_len,
                                         ASYMMETRIC_KEY** asym) {
    const auto* key = static_cast<const unsigned char*>(key_v);
    if (!asym) return code(kPriv, VCL_R_NULL_PARAM);
    *asym = nullptr;
    if (!key || key_len <= 0) return code(kPriv, VCL_R_NULL_PARAM);
    if (zcore::passwordTooLong(password, pw_len)) return code(kPriv, VCL_R_INVALID_PARAM);
    ASYMMETRIC_KEY* raw = nullptr;
    int rc = VCL_PK1_get_asym_key(key, key_len, password, pw_len, &raw);
    if (rc != 0) rc = VCL_PK8_get_asym_key(key, key_len, password, pw_len, &raw);
    zcore::AsymKey opened(raw);
    if (rc != 0) return rc;
    if (!opened) return code(kPriv, VCL_R_MALLOC);
    switch (opened->kind) {
        case ASYMMETRIC_KEY_RSA:
            static_cast<RSA_UNIT*>(opened->key)->is_private = 1;
            break;
        case ASYMMETRIC_KEY_KCDSA:
            static_cast<KCDSA_UNIT*>(opened->key)->is_private = 1;
            break;
        default:
            return code(kPriv, zcore::kReasonKeyKind);
    }
    *asym = opened.release();
    return 0;
}

VCL_API int VCL_PK1_pubk_convert_keyunit(const void* cert_or_key_v, int len, ASYMMETRIC_KEY** asym) {
    const auto* cert_or_key = static_cast<const unsigned char*>(cert_or_key_v);
    if (!asym) return code(kPub, VCL_R_NULL_PARAM);
    *asym = nullptr;
    if (!cert_or_key || len <= 0) return code(kPub, VCL_R_NULL_PARAM);

    zcore::Cert cert;
    if (zcore::decodeCert(cert_or_key, len, cert) == 0) {
        const X509_PUBKEY* spki = get_X509_SPKI(cert.get());
        const ASYMMETRIC_KEY* key = spki ? spki->key : nullptr;
        if (!key || (key->kind != ASYMMETRIC_KEY_RSA && key->kind != ASYMMETRIC_KEY_KCDSA))
            return code(kPub, zcore::kReasonKeyKind);
        zcore::AsymKey copy(dup_ASYMMETRIC_KEY(key));
        if (!copy) return code(kPub, VCL_R_MALLOC);
        if (copy->kind == ASYMMETRIC_KEY_RSA)
            static_cast<RSA_UNIT*>(copy->key)->is_private = 0;
        else
            static_cast<KCDSA_UNIT*>(copy->key)->is_private = 0;
        *asym = copy.release();
        return 0;
    }

    // A PKCS#1 public key: PEM, or DER read as "PUBLIC KEY" PEM.
    RSA_UNIT* raw = nullptr;
    readPKCS1_from_Binary(&raw, nullptr, 0, reinterpret_cast<const char*>(cert_or_key), len);
    zcore::RsaUnit read(raw);
    if (!read) {
        char* pem = nullptr;
        int pemLen = 0;
        if (int rc = VCL_COM_DER_to_PEM(cert_or_key, len, &pem, &pemLen, VCL_PEM_PUBLIC_KEY); rc != 0) return rc;
        raw = nullptr;
        readPKCS1_from_Binary(&raw, nullptr, 0, pem, pemLen);
        VCL_Free(pem, pemLen);
        read.reset(raw);
    }
    if (!read || !read->n || !read->e) return code(kPub, kNoKeyRead);
    zcore::RsaUnit unit(VSC_New_RSA());
    if (!unit) return code(kPub, VCL_R_MALLOC);
    if (int rc = VSC_Set_RSA_Public_Params(unit.get(), read->n, read->e); rc != 0) return rc;
    unit->is_private = 0;
    ASYMMETRIC_KEY* made = wrap(std::move(unit));
    if (!made) return code(kPub, VCL_R_MALLOC);
    *asym = made;
    return 0;
}

VCL_API int VCL_COM_GetPrivateKeyType(const void* key, int key_len, const char* password, int pw_len, int* kind) {
    if (!kind) return code(kPriv, VCL_R_NULL_PARAM);
    ASYMMETRIC_KEY* raw = nullptr;
    const int rc = VCL_PK1_priv_convert_keyunit(key, key_len, password, pw_len, &raw);
    zcore::AsymKey opened(raw);
    if (rc != 0) return rc;
    *kind = opened->kind;
    return 0;
}

// ---- Generation ------------------------------------------------------------

VCL_API int VCL_PK1_rsa_gen_param(int method, int bits, RSA_UNIT* rsa) {
    if (!rsa) return code(kGen, VCL_R_NULL_PARAM);
    return VSC_Generate_RSA_Params_Ex(rsa, kPublicExponent, bits, method);
}

VCL_API int VCL_PK1_Generate_RSA_Key(int method, int bits, int form, unsigned char** pub, int* pub_len,
                                     unsigned char** priv, int* priv_len) {
    if (!pub || !pub_len || !priv || !priv_len) return code(kGen, VCL_R_NULL_PARAM);
    *pub = *priv = nullptr;
    *pub_len = *priv_len = 0;
    if (method != 1 && method != 2) return code(kGen, VCL_R_UNSUPPORTED_VERSION);
    // Larger keys would not fit the flat records and take minutes to make.
    if (bits < kMinBits || bits > kMaxBits) return code(kGen, VCL_R_INVALID_PARAM);
    zcore::RsaUnit rsa(VSC_New_RSA());
    if (!rsa) return code(kGen, VCL_R_MALLOC);
    if (VCL_PK1_rsa_gen_param(method, bits, rsa.get()) != 0) return code(kGen, kNotGenerated);
    rsa->is_private = 1;

    // The public half is written from a unit that holds n and e only.
    zcore::RsaUnit half(VSC_New_RSA());
    if (!half || VSC_Set_RSA_Public_Params(half.get(), rsa->n, rsa->e) != 0) return code(kGen, VCL_R_MALLOC);
    half->is_private = 0;
    char* raw = nullptr;
    int n = writePKCS1PublicKey_to_Binary(half.get(), nullptr, &raw);
    zcore::VscPtr<char> pubPem(raw);
    if (n <= 0 || !pubPem) return code(kGen, kPublicUnwritten);
    const zcore::Secret pubText(zcore::viewOf(pubPem, n));
    raw = nullptr;
    n = writePKCS1PrivateKey_to_Binary(rsa.get(), nullptr, 0, &raw);
    zcore::VscPtr<char> privPem(raw);
    if (n <= 0 || !privPem) return code(kGen, kPrivateUnwritten);
    const zcore::Secret privText(zcore::viewOf(privPem, n));

    unsigned char *pubOut = nullptr, *privOut = nullptr;
    int pubLen = 0, privLen = 0;
    if (form == VCL_FORM_DER) {
        if (int rc = VCL_COM_PEM_to_DER(pubText.data(), pubText.size(), &pubOut, &pubLen); rc != 0) return rc;
        if (int rc = VCL_COM_PEM_to_DER(privText.data(), privText.size(), &privOut, &privLen); rc != 0) {
            VCL_Free(pubOut, pubLen);
            return rc;
        }
    } else {
        if (!zcore::handOut(pubText.view(), &pubOut, &pubLen)) return code(kGen, VCL_R_MALLOC);
        if (!zcore::handOut(privText.view(), &privOut, &privLen)) {
            VCL_Free(pubOut, pubLen);
            return code(kGen, VCL_R_MALLOC);
        }
    }
    *pub = pubOut;
    *pub_len = pubLen;
    *priv = privOut;
    *priv_len = privLen;
    return 0;
}

// ---- PKCS#1 files of a certificate's key -------------------------------------

VCL_API int VCL_PK1_Cert_To_Publickey_Pemfile(const void* cert_v, int cert_len, char** pem, int* pem_len) {
    const auto* cert = static_cast<const unsigned char*>(cert_v);
    if (!pem || !pem_len) return code(kPubPem, VCL_R_NULL_PARAM);
    *pem = nullptr;
    *pem_len = 0;
    if (!cert || cert_len <= 0) return code(kPubPem, VCL_R_NULL_PARAM);
    zcore::RsaUnit rsa(VSC_New_RSA());
    if (!rsa) return code(kPubPem, VCL_R_MALLOC);
    if (int rc = VCL_X509_get_rsaunit(cert, cert_len, rsa.get()); rc != 0) return rc;
    rsa->is_private = 0;
    char* raw = nullptr;
    const int n = writePKCS1PublicKey_to_Binary(rsa.get(), nullptr, &raw);
    return handOutPem(n, raw, kPubPem, pem, pem_len);
}

VCL_API int VCL_PK1_Cert_To_Privatekey_Pemfile(const void* cert_v, int cert_len, const void* key_v, int key_len,
                                               const char* password, int pw_len, char** pem, int* pem_len) {
    const auto* cert = static_cast<const unsigned char*>(cert_v);
    const auto* key = static_cast<const unsigned char*>(key_v);
    if (!pem || !pem_len) return code(kPrivPem, VCL_R_NULL_PARAM);
    *pem = nullptr;
    *pem_len = 0;
    if (!cert || cert_len <= 0 || !key || key_len <= 0) return code(kPrivPem, VCL_R_NULL_PARAM);
    if (zcore::passwordTooLong(password, pw_len)) return code(kPrivPem, VCL_R_INVALID_PARAM);
    if (password && pw_len == 0) password = nullptr;

    zcore::RsaUnit certKey(VSC_New_RSA());
    if (!certKey) return code(kPrivPem, VCL_R_MALLOC);
    if (int rc = VCL_X509_get_rsaunit(cert, cert_len, certKey.get()); rc != 0) return rc;

    // The key by its file type: PKCS#1 as such, PKCS#8 (the usual key file,
    // encrypted or plain) under the password.
    int type = 0;
    const int typed = zcore::isPem(key, key_len)
                          ? VCL_COM_get_pemfile_type(reinterpret_cast<const char*>(key), key_len, &type)
                          : VCL_COM_get_derfile_type(key, key_len, &type);
    // A plain PKCS#8 PEM ("PRIVATE KEY") has no type code of its own.
    constexpr std::string_view kPlainPkcs8 = "-----BEGIN PRIVATE KEY-----";
    if (typed != 0 && zcore::trimmed(zcore::viewOf(key, key_len)).substr(0, kPlainPkcs8.size()) == kPlainPkcs8)
        type = VCL_PEM_ENCRYPTED_PRIVATE_KEY;
    else if (typed != 0)
        return typed;
    zcore::RsaUnit rsa;
    int rc = 0;
    switch (type) {
        case VCL_PEM_RSA_PRIVATE_KEY:
        case VCL_PEM_RSA_PRIVATE_KEY_ENC:
            rc = readPkcs1Private(key, key_len, password, pw_len, rsa);
            break;
        case VCL_PEM_ENCRYPTED_PRIVATE_KEY:
            rsa.reset(VSC_New_RSA());
            if (!rsa) return code(kPrivPem, VCL_R_MALLOC);
            rc = VCL_PK8_get_rsaunit(key, key_len, password, pw_len, rsa.get());
            break;
        default:
            return code(kPrivPem, VCL_R_PEM_LABEL);
    }
    if (rc != 0) return rc;
    if (check_X509_RSA_keypair(certKey.get(), rsa.get()) != 0) return code(kPrivPem, zcore::kReasonNoSuchKey);
    rsa->is_private = 1;
    char* raw = nullptr;
    const int n = writePKCS1PrivateKey_to_Binary(rsa.get(), password, password ? pw_len : 0, &raw);
    return handOutPem(n, raw, kPrivPem, pem, pem_len);
}

// ---- Flat components -------------------------------------------------------

VCL_API int VCL_PK1_Privatekey_To_RSAINFO(const void* key, int key_len, const char* password, int pw_len,
                                          RSAINFO** info) {
    if (!info) return code(kPrivInfo, VCL_R_NULL_PARAM);
    *info = nullptr;
    ASYMMETRIC_KEY* raw = nullptr;
    if (int rc = VCL_PK1_priv_convert_keyunit(key, key_len, password, pw_len, &raw); rc != 0) return rc;
    zcore::AsymKey opened(raw);
    const RSA_UNIT* rsa = zcore::rsaOf(opened.get());
    if (!rsa) return code(kPrivInfo, zcore::kReasonKeyKind);
    return toRsaInfo(rsa, true, kPrivInfo, info);
}

VCL_API int VCL_PK1_Cert_To_RSAINFO(const void* cert_or_key, int len, RSAINFO** info) {
    if (!info) return code(kPubInfo, VCL_R_NULL_PARAM);
    *info = nullptr;
    ASYMMETRIC_KEY* raw = nullptr;
    if (int rc = VCL_PK1_pubk_convert_keyunit(cert_or_key, len, &raw); rc != 0) return rc;
    zcore::AsymKey opened(raw);
    const RSA_UNIT* rsa = zcore::rsaOf(opened.get());
    if (!rsa) return code(kPubInfo, zcore::kReasonKeyKind);
    return toRsaInfo(rsa, false, kPubInfo, info);
}

}  // extern "C"
