// Signer credentials, opening keys of every form, RSA key files, PKCS#8
// keys with the VID random and key passwords, against openssl's key files
// and a python-made Korean key.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <zunCore/cipher.h>
#include <zunCore/keypass.h>
#include <zunCore/keys.h>
#include <zunCore/pkcs8.h>
#include <zunCore/util.h>
#include <zunPKI/pkcs/pkcs5.h>
#include <zunPKI/pkcs/pkcs8.h>

#include "KeyHelpers.h"
#include "crypto/keys_internal.hpp"

namespace {

using coretest::Buf;
using coretest::rc;
using keytest::file;
using keytest::Key;
using keytest::n;
using keytest::u;

const char kPw[] = "pw";
const int kPwLen = 2;

// The components openssl rsa -text prints, as hex without leading zeros.
std::map<std::string, std::string> opensslComponents() {
    std::map<std::string, std::string> out;
    std::istringstream in(file("rsa.text"));
    std::string line, label;
    while (std::getline(in, line)) {
        if (line.rfind("publicExponent:", 0) == 0) {
            const auto x = line.find("(0x");
            out["publicExponent"] = line.substr(x + 3, line.find(')') - x - 3);
            continue;
        }
        if (!line.empty() && line[0] != ' ' && line.back() == ':') {
            label = line.substr(0, line.size() - 1);
            continue;
        }
        if (line.rfind("    ", 0) != 0) continue;
        for (char c : line)
            if (std::isxdigit(static_cast<unsigned char>(c))) out[label] += c;
    }
    for (auto& [k, v] : out)
        while (v.size() > 1 && v[0] == '0') v.erase(0, 1);
    return out;
}

std::string fieldHex(const unsigned char* bytes, int len) {
    std::string h = keytest::hex(std::string(reinterpret_cast<const char*>(bytes), static_cast<size_t>(len)));
    while (h.size() > 1 && h[0] == '0') h.erase(0, 1);
    return h;
}

struct Form {
    const char* file;
    const char* pw;
};
// Every form of the one RSA key the openers read.
const Form kForms[] = {
    {"rsa.pem", nullptr},      {"rsa.der", nullptr},      {"rsa-des3.pem", kPw}, {"rsa-aes128.pem", kPw},
    {"p8-aes.der", kPw},       {"p8-aes.pem", kPw},       {"p8-seed.der", kPw},  {"p8-3des.der", kPw},
    {"p8-plain.der", nullptr}, {"p8-plain.pem", nullptr}, {"p8-kisa.der", kPw},
};

int pwLen(const char* pw) { return pw ? static_cast<int>(std::strlen(pw)) : 0; }

TEST(KeyOpening, EveryFormGivesTheKeyOpensslPrints) {
    const auto want = opensslComponents();
    ASSERT_EQ(want.size(), 8u);
    for (const auto& f : kForms) {
        SCOPED_TRACE(f.file);
        const std::string key = file(f.file);
        Key k;
        ASSERT_EQ(VCL_PK1_priv_convert_keyunit(u(key), n(key), f.pw, pwLen(f.pw), k.out()), 0);
        ASSERT_NE(k.rsa(), nullptr);
        EXPECT_EQ(k.rsa()->is_private, 1);
        int kind = 0;
        EXPECT_EQ(VCL_COM_GetPrivateKeyType(u(key), n(key), f.pw, pwLen(f.pw), &kind), 0);
        EXPECT_EQ(kind, VCL_KEY_KIND_RSA);

        RSAINFO* info = nullptr;
        ASSERT_EQ(VCL_PK1_Privatekey_To_RSAINFO(u(key), n(key), f.pw, pwLen(f.pw), &info), 0);
        EXPECT_EQ(fieldHex(info->modulus, info->modulus_len), want.at("modulus"));
        EXPECT_EQ(fieldHex(info->public_exponent, info->public_exponent_len), want.at("publicExponent"));
        EXPECT_EQ(fieldHex(info->private_exponent, info->private_exponent_len), want.at("privateExponent"));
        EXPECT_EQ(fieldHex(info->prime1, info->prime1_len), want.at("prime1"));
        EXPECT_EQ(fieldHex(info->prime2, info->prime2_len), want.at("prime2"));
        EXPECT_EQ(fieldHex(info->exponent1, info->exponent1_len), want.at("exponent1"));
        EXPECT_EQ(fieldHex(info->exponent2, info->exponent2_len), want.at("exponent2"));
        EXPECT_EQ(fieldHex(info->coefficient, info->coefficient_len), want.at("coefficient"));
        std::free(info);
    }
}

TEST(KeyOpening, FailuresGiveCodesAndNothingElse) {
    const std::string p8 = file("p8-aes.der"), des3 = file("rsa-des3.pem");
    struct Case {
        const char* what;
        std::string key;
        const char* pw;
        unsigned want;  // 0: any failure
    } cases[] = {
        {"PKCS#8, wrong password", p8, "wrong", 0x4a070012},
        {"PKCS#8, no password", p8, nullptr, 0},
        {"DEK-Info PEM, wrong password", des3, "wrong", 0},
        {"KISA key, wrong password", file("p8-kisa.der"), "wrong", 0x4a070012},
        {"EC key, plain", file("ec-p8.der"), nullptr, 0xa8050040},
        {"EC key, encrypted", file("ec-p8-enc.der"), kPw, 0xa8050040},
        {"a count of 10^9", file("p8-iter.der"), kPw, 0},
        {"a public key", file("pub.pem"), nullptr, 0},
        {"a certificate", file("cert.der"), nullptr, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Key k;
        const auto start = std::chrono::steady_clock::now();
        const int got = VCL_PK1_priv_convert_keyunit(u(c.key), n(c.key), c.pw, pwLen(c.pw), k.out());
        EXPECT_NE(got, 0);
        if (c.want) EXPECT_EQ(rc(got), c.want);
        EXPECT_EQ(k.p, nullptr);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    }
    // Keys cut short at every tenth byte.
    for (const char* name : {"p8-aes.der", "rsa.der", "p8-kisa.der", "rsa-des3.pem", "p8-aes.pem"}) {
        const std::string key = file(name);
        for (size_t cut = 1; cut < key.size(); cut += key.size() / 10 + 1) {
            SCOPED_TRACE(std::string(name) + " cut at " + std::to_string(cut));
            coretest::Exact part(key.substr(0, cut));
            Key k;
            EXPECT_NE(VCL_PK1_priv_convert_keyunit(part.u(), part.n(), kPw, kPwLen, k.out()), 0);
            EXPECT_EQ(k.p, nullptr);
        }
    }
    // Passwords past the 255-byte field, and missing arguments.
    const std::string longPw(256, 'p');
    Key k;
    EXPECT_EQ(rc(VCL_PK1_priv_convert_keyunit(u(p8), n(p8), longPw.c_str(), 256, k.out())), 0xa4030003u);
    EXPECT_EQ(rc(VCL_PK1_priv_convert_keyunit(nullptr, 5, kPw, kPwLen, k.out())), 0xa4030002u);
    EXPECT_EQ(VCL_PK1_get_asym_key(nullptr, 5, kPw, kPwLen, k.out()), -2);
}

TEST(KeyOpening, ComponentsPastTheirFieldsAreRefused) {
    // A 4096-bit key with a 17-byte public exponent opens, but its e does
    // not fit the 16-byte field.
    const std::string big = file("big.pem");
    Key k;
    ASSERT_EQ(VCL_PK1_priv_convert_keyunit(u(big), n(big), nullptr, 0, k.out()), 0);
    RSAINFO* info = reinterpret_cast<RSAINFO*>(1);
    EXPECT_EQ(rc(VCL_PK1_Privatekey_To_RSAINFO(u(big), n(big), nullptr, 0, &info)), 0xa405000au);
    EXPECT_EQ(info, nullptr);
    // A KCDSA or EC key is no RSA key.
    const std::string ec = file("ec-p8.der");
    EXPECT_EQ(rc(VCL_PK1_Privatekey_To_RSAINFO(u(ec), n(ec), nullptr, 0, &info)), 0xa8050040u);
}

TEST(KeyOpening, PublicKeysOfCertificatesAndFiles) {
    const std::string want = keytest::opensslModulus({"x509", "-in", keytest::path("cert.pem"), "-noout", "-modulus"});
    ASSERT_FALSE(want.empty());
    for (const char* name : {"cert.pem", "cert.der", "pub.pem", "pub.der", "rsapub.pem"}) {
        SCOPED_TRACE(name);
        const std::string bytes = file(name);
        Key k;
        ASSERT_EQ(VCL_PK1_pubk_convert_keyunit(u(bytes), n(bytes), k.out()), 0);
        ASSERT_NE(k.rsa(), nullptr);
        EXPECT_EQ(k.rsa()->is_private, 0);
        EXPECT_EQ(keytest::modulusHex(k.rsa()), want);
        RSAINFO* info = nullptr;
        ASSERT_EQ(VCL_PK1_Cert_To_RSAINFO(u(bytes), n(bytes), &info), 0);
        EXPECT_EQ(fieldHex(info->modulus, info->modulus_len), want);
        EXPECT_EQ(fieldHex(info->public_exponent, info->public_exponent_len), "10001");
        EXPECT_EQ(info->private_exponent_len + info->prime1_len + info->prime2_len + info->exponent1_len +
                      info->exponent2_len + info->coefficient_len,
                  0);
        std::free(info);
    }
    Key k;
    const std::string junk = "not a key at all";
    EXPECT_EQ(rc(VCL_PK1_pubk_convert_keyunit(u(junk), n(junk), k.out())), 0xa4040019u);
    EXPECT_EQ(k.p, nullptr);
}

TEST(Credentials, SetIsAllOrNothingAndFreeWipes) {
    PKISTRINFO* info = VCL_PK1_New_PKISTRINFO();
    ASSERT_NE(info, nullptr);
    const std::string cert = "CERT", key = "KEY-1";
    ASSERT_EQ(VCL_PK1_Set_PKISTRINFO(info, u(cert), n(cert), u(key), n(key), "secret"), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(info->cert)), "CERT");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(info->key)), "KEY-1");
    EXPECT_EQ(std::string(info->password, info->password_len), "secret");

    // A key with a NULL password keeps the password; no key ignores it.
    const std::string key2 = "KEY-2";
    ASSERT_EQ(VCL_PK1_Set_PKISTRINFO(info, nullptr, 0, u(key2), n(key2), nullptr), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(info->key), info->key_len), "KEY-2");
    EXPECT_EQ(std::string(info->password, info->password_len), "secret");
    ASSERT_EQ(VCL_PK1_Set_PKISTRINFO(info, nullptr, 0, nullptr, 0, "other"), 0);
    EXPECT_EQ(std::string(info->password, info->password_len), "secret");

    // A password that does not fit: nothing changes.
    const std::string longPw(256, 'x'), cert3 = "CERT-3";
    EXPECT_EQ(rc(VCL_PK1_Set_PKISTRINFO(info, u(cert3), n(cert3), u(key), n(key), longPw.c_str())), 0xa4020003u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(info->cert), info->cert_len), "CERT");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(info->key), info->key_len), "KEY-2");
    const std::string fits(255, 'y');
    ASSERT_EQ(VCL_PK1_Set_PKISTRINFO(info, nullptr, 0, u(key), n(key), fits.c_str()), 0);
    EXPECT_EQ(info->password_len, 255);
    EXPECT_EQ(info->password[255], '\0');
    EXPECT_EQ(rc(VCL_PK1_Set_PKISTRINFO(nullptr, nullptr, 0, nullptr, 0, nullptr)), 0xa4020002u);
    VCL_PK1_Free_PKISTRINFO(info);
    VCL_PK1_Free_PKISTRINFO(nullptr);

    // An array: each record is emptied and left zero-filled.
    PKISTRINFO array[2] = {};
    ASSERT_EQ(VCL_PK1_Set_PKISTRINFO(&array[0], u(cert), n(cert), u(key), n(key), "a"), 0);
    ASSERT_EQ(VCL_PK1_Set_PKISTRINFO(&array[1], u(cert), n(cert), u(key), n(key), "b"), 0);
    VCL_PK1_Free_PKISTRINFOS(array, 2);
    const PKISTRINFO zero = {};
    EXPECT_EQ(std::memcmp(array, &zero, sizeof zero), 0);
    EXPECT_EQ(std::memcmp(&array[1], &zero, sizeof zero), 0);
}

TEST(KeyGeneration, PairsOpensslReads) {
    Buf<unsigned char> pub, priv;
    int pubLen = 0, privLen = 0;
    EXPECT_EQ(rc(VCL_PK1_Generate_RSA_Key(3, 2048, VCL_FORM_PEM, pub.out(), &pubLen, priv.out(), &privLen)),
              0xa4010012u);
    EXPECT_EQ(rc(VCL_PK1_Generate_RSA_Key(1, 8192, VCL_FORM_PEM, pub.out(), &pubLen, priv.out(), &privLen)),
              0xa4010003u);
    ASSERT_EQ(VCL_PK1_Generate_RSA_Key(1, 2048, VCL_FORM_PEM, pub.out(), &pubLen, priv.out(), &privLen), 0);
    const std::string pubPem = pub.str(pubLen), privPem = priv.str(privLen);
    EXPECT_EQ(keytest::openssl({"rsa", "-check", "-noout"}, privPem).status, 0);
    const std::string m = keytest::opensslModulus({"rsa", "-noout", "-modulus"}, privPem);
    EXPECT_EQ(keytest::opensslModulus({"rsa", "-RSAPublicKey_in", "-noout", "-modulus"}, pubPem), m);
    Key k;
    ASSERT_EQ(VCL_PK1_pubk_convert_keyunit(u(pubPem), n(pubPem), k.out()), 0);
    EXPECT_EQ(keytest::modulusHex(k.rsa()), m);

    ASSERT_EQ(VCL_PK1_Generate_RSA_Key(2, 1024, VCL_FORM_DER, pub.out(), &pubLen, priv.out(), &privLen), 0);
    EXPECT_EQ(keytest::openssl({"rsa", "-inform", "DER", "-check", "-noout"}, priv.str(privLen)).status, 0);
    EXPECT_EQ(keytest::openssl({"rsa", "-RSAPublicKey_in", "-inform", "DER", "-noout"}, pub.str(pubLen)).status, 0);
}

TEST(CertKeyFiles, PublicKeyPemOfACertificate) {
    const std::string cert = file("cert.der");
    Buf<char> pem;
    int len = 0;
    ASSERT_EQ(VCL_PK1_Cert_To_Publickey_Pemfile(u(cert), n(cert), pem.out(), &len), 0);
    EXPECT_EQ(keytest::opensslModulus({"rsa", "-RSAPublicKey_in", "-noout", "-modulus"}, pem.str(len)),
              keytest::opensslModulus({"x509", "-inform", "DER", "-noout", "-modulus"}, cert));
}

TEST(CertKeyFiles, PrivateKeyPemOfEveryKeyForm) {
    const std::string cert = file("cert.der");
    const std::string m = keytest::opensslModulus({"x509", "-inform", "DER", "-noout", "-modulus"}, cert);
    // The encrypted PKCS#8 DER key, the usual key file, is one of them.
    for (const auto& f : kForms) {
        SCOPED_TRACE(f.file);
        const std::string key = file(f.file);
        Buf<char> pem;
        int len = 0;
        ASSERT_EQ(
            VCL_PK1_Cert_To_Privatekey_Pemfile(u(cert), n(cert), u(key), n(key), f.pw, pwLen(f.pw), pem.out(), &len),
            0);
        const std::string text = pem.str(len);
        EXPECT_EQ(text.find("DEK-Info") != std::string::npos, f.pw != nullptr);
        EXPECT_EQ(
            keytest::opensslModulus(
                {"rsa", "-check", "-noout", "-modulus", "-passin", std::string("pass:") + (f.pw ? f.pw : "")}, text),
            m);
    }
    // A key of another certificate.
    const std::string other = file("other.pem");
    Buf<char> pem;
    int len = 0;
    EXPECT_EQ(rc(VCL_PK1_Cert_To_Privatekey_Pemfile(u(cert), n(cert), u(other), n(other), nullptr, 0, pem.out(), &len)),
              0xa413002fu);
    EXPECT_FALSE(pem);
    const std::string pub = file("pub.pem");
    EXPECT_EQ(rc(VCL_PK1_Cert_To_Privatekey_Pemfile(u(cert), n(cert), u(pub), n(pub), nullptr, 0, pem.out(), &len)),
              0xb1090090u);
}

// ---- PKCS#8 ------------------------------------------------------------------

std::string pythonRandom(const std::string& der, const std::string& pw) {
    auto r = zqtest::run({zqtest::kPython, zqtest::sourceDir() + "/tests/core/kisa_key.py", "random",
                          keytest::temp("random.der", der), pw});
    EXPECT_EQ(r.status, 0);
    return keytest::trimmed(r.output);
}

std::string randomOf(const std::string& key, const char* pw) {
    Buf<unsigned char> random;
    int len = 0;
    const int got = VCL_PK8_Get_Random(u(key), n(key), pw, pwLen(pw), random.out(), &len);
    return got == 0 ? keytest::hex(random.str(len)) : "error " + std::to_string(got);
}

// The scheme an encrypted key is written under: row, cipher row, PRF.
std::vector<int> schemeOf(const std::string& der) {
    ASN1_UNIT* node = decodeToDERSequence(u(der), n(der));
    PKCS8* p8 = nullptr;
    std::vector<int> out{-1, -1, -1};
    if (node && Seq_to_P8_ENCRYPTED_KEY(node, &p8) == 0) get_PKCS5_scheme(p8, &out[0], &out[1], &out[2]);
    free_PKCS8(p8);
    free_ASN1_UNIT(node);
    return out;
}

TEST(Pkcs8Keys, TheVidRandomAsPythonReadsIt) {
    const std::string kisa = file("p8-kisa.der"), want = file("random.hex");
    EXPECT_EQ(randomOf(kisa, kPw), want);
    EXPECT_EQ(pythonRandom(kisa, kPw), want);
    // A key without one.
    const std::string aes = file("p8-aes.der");
    EXPECT_EQ(randomOf(aes, kPw), "error " + std::to_string(static_cast<int>(0xa95b0002)));
}

TEST(Pkcs8Keys, PasswordChangesKeepTheSchemeAndTheRandom) {
    struct Case {
        const char* file;
        std::vector<int> scheme;
        bool legacy, opensslReads;
    } cases[] = {
        {"p8-aes.der", {161, 427, VSC_DIGEST_SHA256}, false, true},
        {"p8-aes.pem", {161, 427, VSC_DIGEST_SHA256}, false, true},
        {"p8-seed.der", {161, 777, VSC_DIGEST_SHA256}, true, true},
        {"p8-3des.der", {146, 0, 0}, false, true},
        {"p8-kisa.der", {780, 0, 0}, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string key = file(c.file);
        const std::string before = randomOf(key, kPw);
        Buf<unsigned char> out;
        int len = 0;
        ASSERT_EQ(VCL_PK8_Change_Passwd(u(key), n(key), kPw, kPwLen, "new", 3, out.out(), &len), 0);
        const std::string changed = out.str(len);
        EXPECT_EQ(schemeOf(changed), c.scheme);
        EXPECT_NE(VCL_PK8_Check_Passwd(u(changed), n(changed), kPw, kPwLen), 0);
        EXPECT_EQ(VCL_PK8_Check_Passwd(u(changed), n(changed), "new", 3), 0);
        EXPECT_EQ(randomOf(changed, "new"), before);
        EXPECT_EQ(VCL_COM_Check_Password(u(changed), n(changed), "new", 3), 0);
        if (c.opensslReads) {
            EXPECT_EQ(keytest::openssl({"pkcs8", "-inform", "DER", "-passin", "pass:new"}, changed, c.legacy).status,
                      0);
        } else {
            EXPECT_EQ(pythonRandom(changed, "new"), before);
        }
        // Without its random the key still opens, under the same scheme.
        Buf<unsigned char> bare;
        ASSERT_EQ(VCL_PK8_Remove_RData(u(changed), n(changed), "new", 3, bare.out(), &len), 0);
        const std::string stripped = bare.str(len);
        EXPECT_EQ(schemeOf(stripped), c.scheme);
        EXPECT_EQ(VCL_PK8_Check_Passwd(u(stripped), n(stripped), "new", 3), 0);
        EXPECT_EQ(randomOf(stripped, "new"), "error " + std::to_string(static_cast<int>(0xa95b0002)));
        if (!c.opensslReads) EXPECT_EQ(pythonRandom(stripped, "new"), "-");
    }
    // The openssl files of asn1parse show the cipher and PRF of the input.
    const std::string aes = file("p8-aes.der");
    Buf<unsigned char> out;
    int len = 0;
    ASSERT_EQ(VCL_PK8_Change_Passwd(u(aes), n(aes), kPw, kPwLen, "new", 3, out.out(), &len), 0);
    const auto parsed = keytest::openssl({"asn1parse", "-inform", "DER"}, out.str(len));
    EXPECT_NE(parsed.output.find("aes-256-cbc"), std::string::npos);
    EXPECT_NE(parsed.output.find("hmacWithSHA256"), std::string::npos);
    EXPECT_NE(parsed.output.find(":0800"), std::string::npos);  // 2048 iterations
}

TEST(Pkcs8Keys, PasswordChangeFailures) {
    const std::string aes = file("p8-aes.der");
    Buf<unsigned char> out;
    int len = 0;
    EXPECT_EQ(rc(VCL_PK8_Change_Passwd(u(aes), n(aes), "wrong", 5, "new", 3, out.out(), &len)), 0x4a070012u);
    EXPECT_FALSE(out);
    EXPECT_EQ(rc(VCL_PK8_Change_Passwd(u(aes), n(aes), kPw, kPwLen, nullptr, 0, out.out(), &len)), 0xa80b0002u);
    EXPECT_EQ(rc(VCL_PK8_Change_Passwd(u(aes), n(aes), kPw, kPwLen, "", 0, out.out(), &len)), 0xa80b0005u);
    const std::string longPw(256, 'n');
    EXPECT_EQ(rc(VCL_PK8_Change_Passwd(u(aes), n(aes), kPw, kPwLen, longPw.c_str(), 256, out.out(), &len)),
              0xa80b0003u);
    // An algorithm without PBE parameters.
    auto none = keytest::openssl({"asn1parse", "-genconf", "-", "-out", "/dev/stdout", "-noout"},
                                 "asn1 = SEQUENCE:e\n[e]\nalg = SEQUENCE:a\n"
                                 "d = FORMAT:HEX,OCTETSTRING:00112233445566778899AABBCCDDEEFF\n"
                                 "[a]\noid = OID:pbeWithSHA1And3-KeyTripleDES-CBC\n");
    ASSERT_EQ(none.status, 0);
    EXPECT_EQ(rc(VCL_PK8_Change_Passwd(u(none.output), n(none.output), kPw, kPwLen, "new", 3, out.out(), &len)),
              0xa80b0031u);
    EXPECT_FALSE(out);
}

TEST(Pkcs8Keys, MadeKeysCarryTheRandom) {
    const std::string pem = file("rsa.pem");
    const std::string random = "\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f\x10\x11\x12\x13\x14";
    Buf<unsigned char> out;
    int len = 0;
    ASSERT_EQ(
        VCL_PK8_Make_PrivateKey(u(pem), n(pem), VCL_PBE_SEED_CBC, u(random), n(random), kPw, kPwLen, out.out(), &len),
        0);
    const std::string made = out.str(len);
    EXPECT_EQ(schemeOf(made), (std::vector<int>{780, 0, 0}));
    EXPECT_EQ(randomOf(made, kPw), keytest::hex(random));
    EXPECT_EQ(pythonRandom(made, kPw), keytest::hex(random));
    EXPECT_EQ(VCL_PK8_Check_Passwd(u(made), n(made), kPw, kPwLen), 0);

    // Without a password: a plain PrivateKeyInfo openssl reads.
    ASSERT_EQ(VCL_PK8_Make_PrivateKey(u(pem), n(pem), VCL_PBE_SEED_CBC, nullptr, 0, nullptr, 0, out.out(), &len), 0);
    EXPECT_EQ(out.str(len), file("p8-plain.der"));
    EXPECT_EQ(rc(VCL_PK8_Make_PrivateKey(nullptr, 0, 780, nullptr, 0, nullptr, 0, out.out(), &len)), 0xa8040002u);
}

TEST(Pkcs8Keys, ToPkcs1) {
    const std::string aes = file("p8-aes.der"), aesPem = file("p8-aes.pem"), plain = file("p8-plain.der");
    const std::string m = keytest::opensslModulus({"rsa", "-in", keytest::path("rsa.pem"), "-noout", "-modulus"});
    for (const std::string* key : {&aes, &aesPem}) {
        Buf<unsigned char> out;
        int len = 0;
        ASSERT_EQ(VCL_PK8_to_PK1(u(*key), n(*key), kPw, kPwLen, VCL_FORM_PEM, out.out(), &len), 0);
        EXPECT_EQ(keytest::opensslModulus({"rsa", "-check", "-noout", "-modulus"}, out.str(len)), m);
        ASSERT_EQ(VCL_PK8_to_PK1(u(*key), n(*key), kPw, kPwLen, VCL_FORM_DER, out.out(), &len), 0);
        EXPECT_EQ(out.str(len), file("rsa.der"));
        EXPECT_EQ(rc(VCL_PK8_to_PK1(u(*key), n(*key), kPw, kPwLen, 50, out.out(), &len)), 0xa8070097u);
        EXPECT_FALSE(out);
    }
    Buf<char> pem;
    int len = 0;
    ASSERT_EQ(VCL_PK8_DER_to_PK1_PEM(u(aes), n(aes), kPw, kPwLen, pem.out(), &len), 0);
    EXPECT_EQ(keytest::opensslModulus({"rsa", "-check", "-noout", "-modulus", "-passin", "pass:pw"}, pem.str(len)), m);
    ASSERT_EQ(VCL_PK8_DER_to_PK1_PEM(u(plain), n(plain), nullptr, 0, pem.out(), &len), 0);
    EXPECT_EQ(pem.str(len).find("DEK-Info"), std::string::npos);
    EXPECT_EQ(keytest::opensslModulus({"rsa", "-check", "-noout", "-modulus"}, pem.str(len)), m);
    EXPECT_EQ(rc(VCL_PK8_DER_to_PK1_PEM(u(aesPem), n(aesPem), kPw, kPwLen, pem.out(), &len)), 0xa8060042u);
    EXPECT_EQ(rc(VCL_PK8_DER_to_PK1_PEM(nullptr, 0, kPw, kPwLen, pem.out(), &len)), 0xb1010002u);
    // A KISA key converts too.
    const std::string kisa = file("p8-kisa.der");
    Buf<unsigned char> out;
    ASSERT_EQ(VCL_PK8_to_PK1(u(kisa), n(kisa), kPw, kPwLen, VCL_FORM_PEM, out.out(), &len), 0);
    EXPECT_EQ(keytest::openssl({"rsa", "-check", "-noout"}, out.str(len)).status, 0);
}

// ---- Key passwords -------------------------------------------------------------

TEST(KeyPasswords, CheckAndChangeEveryForm) {
    for (const auto& f : kForms) {
        if (!f.pw) continue;
        SCOPED_TRACE(f.file);
        const std::string key = file(f.file);
        EXPECT_EQ(VCL_COM_Check_Password(u(key), n(key), kPw, kPwLen), 0);
        EXPECT_NE(VCL_COM_Check_Password(u(key), n(key), "wrong", 5), 0);
        Buf<unsigned char> out;
        int len = 0;
        ASSERT_EQ(VCL_COM_Change_Password(u(key), n(key), kPw, kPwLen, "new", 3, out.out(), &len), 0);
        const std::string changed = out.str(len);
        EXPECT_EQ(VCL_COM_Check_Password(u(changed), n(changed), "new", 3), 0);
        const bool pkcs1 = std::string(f.file).rfind("rsa-", 0) == 0;
        // PKCS#1 PEM stays PEM; PKCS#8 comes back as DER.
        EXPECT_EQ(changed.rfind("-----BEGIN RSA PRIVATE KEY-----", 0) == 0, pkcs1);
        if (pkcs1) EXPECT_EQ(keytest::openssl({"rsa", "-check", "-noout", "-passin", "pass:new"}, changed).status, 0);
        EXPECT_EQ(rc(VCL_COM_Change_Password(u(key), n(key), "wrong", 5, "new", 3, out.out(), &len)) == 0xb10b002cu,
                  pkcs1);
    }
    EXPECT_EQ(rc(VCL_COM_Check_Password(nullptr, 0, kPw, kPwLen)), 0xb1050005u);
    const std::string pub = file("pub.pem");
    EXPECT_EQ(rc(VCL_COM_Check_Password(u(pub), n(pub), kPw, kPwLen)), 0xb1060090u);
    Buf<unsigned char> out;
    int len = 0;
    EXPECT_EQ(rc(VCL_COM_Change_Password(u(pub), n(pub), kPw, kPwLen, "new", 3, out.out(), &len)), 0xb10b0090u);
}

TEST(KeyPasswords, RandomOfEveryForm) {
    const std::string kisa = file("p8-kisa.der"), pem = file("rsa-des3.pem"), pub = file("pub.pem");
    Buf<unsigned char> random;
    int len = 0;
    ASSERT_EQ(VCL_COM_Get_Random(u(kisa), n(kisa), kPw, kPwLen, random.out(), &len), 0);
    EXPECT_EQ(keytest::hex(random.str(len)), file("random.hex"));
    // PKCS#1 keys carry none: 0 and nothing handed out.
    ASSERT_EQ(VCL_COM_Get_Random(u(pem), n(pem), kPw, kPwLen, random.out(), &len), 0);
    EXPECT_FALSE(random);
    EXPECT_EQ(rc(VCL_COM_Get_Random(u(pub), n(pub), kPw, kPwLen, random.out(), &len)), 0xb1060090u);
}

TEST(ProtectedPasswords, RoundTripsUpTo108Bytes) {
    for (int size : {1, 20, 107, 108}) {
        SCOPED_TRACE(size);
        std::string pw(static_cast<size_t>(size), 'a');
        for (int i = 0; i < size; ++i) pw[static_cast<size_t>(i)] = static_cast<char>('!' + i % 90);
        Buf<char> text1, text2, back;
        int len1 = 0, len2 = 0, backLen = 0;
        ASSERT_EQ(VCL_COM_Encrypt_Password(pw.data(), size, text1.out(), &len1), 0);
        ASSERT_EQ(VCL_COM_Encrypt_Password(pw.data(), size, text2.out(), &len2), 0);
        EXPECT_NE(text1.str(len1), text2.str(len2));  // a fresh random prefix
        EXPECT_EQ(text1.str(len1).find('\n'), std::string::npos);
        ASSERT_EQ(VCL_COM_Decrypt_Password(text1.p, len1, back.out(), &backLen), 0);
        EXPECT_EQ(back.str(backLen), pw);
        ASSERT_EQ(VCL_COM_Decrypt_Password(text2.p, len2, back.out(), &backLen), 0);
        EXPECT_EQ(back.str(backLen), pw);
    }
    const std::string tooLong(109, 'x');
    Buf<char> text;
    int len = 0;
    EXPECT_EQ(rc(VCL_COM_Encrypt_Password(tooLong.data(), 109, text.out(), &len)), 0xb1020095u);
    EXPECT_EQ(rc(VCL_COM_Encrypt_Password(nullptr, 3, text.out(), &len)), 0xb1020002u);
    EXPECT_FALSE(text);
}

TEST(ProtectedPasswords, ShortAndDamagedTextsAreRefused) {
    // A text under the fixed key whose plaintext is shorter than the
    // random prefix.
    unsigned char key[16], iv[16];
    zcore::protectedPasswordKey(key, iv);
    const std::string shortPlain = "0123456789";
    Buf<unsigned char> text;
    int len = 0;
    ASSERT_EQ(VCL_SYM_Encrypt(key, iv, "SEED-CBC", 1, u(shortPlain), n(shortPlain), text.out(), &len, 0), 0);
    Buf<char> back;
    int backLen = 0;
    EXPECT_EQ(rc(VCL_COM_Decrypt_Password(reinterpret_cast<char*>(text.p), len, back.out(), &backLen)), 0xb103000au);
    EXPECT_FALSE(back);
    const std::string notBase64 = "%%%%";
    EXPECT_NE(VCL_COM_Decrypt_Password(notBase64.data(), n(notBase64), back.out(), &backLen), 0);
    EXPECT_EQ(rc(VCL_COM_Decrypt_Password(nullptr, 4, back.out(), &backLen)), 0xb1030002u);
    EXPECT_FALSE(back);
}

}  // namespace
