// PKCS#1 key files against openssl: plain and encrypted PEM both ways, the
// public forms, and what a damaged or hostile file gives.
#include <zunPKI/pkcs/pkcs1.h>

#include <zunPKI/asn1/asn1_objects.h>
#include "PkiHelpers.h"
#include "PkiTestUtil.h"
#include <zunPKI/x509/x509_key.h>

#include <memory>
#include <vector>
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

namespace {

using pkitest::len;
using pkitest::openssl;
using pkitest::Owned;

struct Unit {
    RSA_UNIT* p = nullptr;
    ~Unit() { VSC_Free_RSA(p); }
};

const std::string kPassword = "s3cret pass";

class Pkcs1Files : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir = new zqtest::TempDir("pkcs1");
        key = *dir / "key.pem";
        openssl({"genrsa", "-out", key, "1024"});
        traditional = openssl({"rsa", "-in", key, "-traditional"});
    }
    static void TearDownTestSuite() { delete dir; }

    static PKI_ERROR read(const std::string& pem, Unit& u, const std::string& pw = kPassword) {
        return readPKCS1_from_Binary(&u.p, pw.data(), len(pw), pem.data(), len(pem));
    }
    // The unit written back as a plain "RSA PRIVATE KEY".
    static std::string plainText(const RSA_UNIT* unit) {
        Owned<char> out;
        int n = writePKCS1PrivateKey_to_Binary(unit, nullptr, 0, out.out());
        return out.str(n);
    }
    static std::string encryptedBy(const std::string& cipherOption) {
        return openssl({"rsa", "-in", key, "-traditional", cipherOption, "-passout", "pass:" + kPassword});
    }

    static zqtest::TempDir* dir;
    static std::string key, traditional;
};
zqtest::TempDir* Pkcs1Files::dir = nullptr;
std::string Pkcs1Files::key, Pkcs1Files::traditional;

TEST_F(Pkcs1Files, ReadsOpensslKeysPlainAndEncrypted) {
    for (const char* option : {"", "-des3", "-aes128", "-aes192", "-aes256"}) {
        SCOPED_TRACE(option);
        std::string pem = *option ? encryptedBy(option) : traditional;
        Unit u;
        ASSERT_EQ(read(pem, u), 0);
        EXPECT_EQ(u.p->is_private, 1);
        // Written back unencrypted, the bytes are openssl's own.
        EXPECT_EQ(plainText(u.p), traditional);
    }
}

TEST_F(Pkcs1Files, CrlfLineEndsAndTheOldCipherName) {
    std::string pem = encryptedBy("-des3"), crlf, oldName = pem;
    for (char c : pem) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    oldName.replace(oldName.find("DES-EDE3-CBC"), 12, "VSC_DES-EDE3-CBC");
    for (const auto& text : {crlf, oldName}) {
        Unit u;
        ASSERT_EQ(read(text, u), 0);
        EXPECT_EQ(plainText(u.p), traditional);
    }
}

TEST_F(Pkcs1Files, EncryptedOutputOpensWithOpenssl) {
    Unit u;
    ASSERT_EQ(read(traditional, u), 0);
    std::string path = *dir / "ours.pem";
    int n = writePKCS1PrivateKey_to_File(u.p, kPassword.data(), len(kPassword), path.c_str());
    ASSERT_GT(n, 0);
    std::string text = zqtest::readFile(path);
    EXPECT_EQ(static_cast<int>(text.size()), n);
    const std::string header = "-----BEGIN RSA PRIVATE KEY-----\nProc-Type: 4,ENCRYPTED\nDEK-Info: DES-EDE3-CBC,";
    EXPECT_EQ(text.substr(0, header.size()), header);
    EXPECT_EQ(text.substr(text.size() - 30), "-----END RSA PRIVATE KEY-----\n");
    auto r = zqtest::run({"openssl", "rsa", "-check", "-noout", "-in", path, "-passin", "pass:" + kPassword});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(openssl({"rsa", "-in", path, "-passin", "pass:" + kPassword, "-traditional"}), traditional);
    // And it reads back here.
    Unit back;
    ASSERT_EQ(read(text, back), 0);
    EXPECT_EQ(plainText(back.p), traditional);
}

TEST_F(Pkcs1Files, PublicKeyForms) {
    Unit priv, pub;
    ASSERT_EQ(read(traditional, priv), 0);
    std::string spki = openssl({"rsa", "-in", key, "-pubout"});
    std::string bare = openssl({"rsa", "-in", key, "-RSAPublicKey_out"});
    ASSERT_EQ(read(spki, pub, ""), 0);
    EXPECT_EQ(pub.p->is_private, 0);

    Owned<char> a, b;
    auto rsaOid = index_to_OBJECT_IDENTIFIER(6);
    EXPECT_EQ(a.str(writePKCS1PublicKey_to_Binary(pub.p, rsaOid, a.out())), spki);
    EXPECT_EQ(b.str(writePKCS1PublicKey_to_Binary(pub.p, nullptr, b.out())), bare);
    free_OBJECT_IDENTIFIER(rsaOid);
    Unit fromBare;
    ASSERT_EQ(read(bare, fromBare, ""), 0);
    EXPECT_EQ(VSC_Cmp_BIGINT(fromBare.p->n, priv.p->n), 0);

    // Private and public units each have their own writer.
    Owned<char> none;
    EXPECT_EQ(writePKCS1PublicKey_to_Binary(priv.p, nullptr, none.out()), -1);
    EXPECT_EQ(writePKCS1PrivateKey_to_Binary(pub.p, nullptr, 0, none.out()), -1);
    EXPECT_EQ(none.p, nullptr);
}

TEST_F(Pkcs1Files, EmptyPasswordWritesNothing) {
    Unit u;
    ASSERT_EQ(read(traditional, u), 0);
    Owned<char> out;
    EXPECT_EQ(writePKCS1PrivateKey_to_Binary(u.p, "", 0, out.out()), -1);
    EXPECT_EQ(out.p, nullptr);
    std::string path = *dir / "empty-password.pem";
    EXPECT_EQ(writePKCS1PrivateKey_to_File(u.p, "", 0, path.c_str()), -1);
    EXPECT_FALSE(zqtest::fileExists(path));
}

// A private key's file is readable by its owner alone, as openssl writes
// one, whatever the umask; a file that is replaced keeps its mode.
TEST_F(Pkcs1Files, PrivateKeyFilesAreTheOwnersAlone) {
    Unit u;
    ASSERT_EQ(read(traditional, u), 0);
    auto modeOf = [](const std::string& path) {
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
    };
    const mode_t old = ::umask(022);
    for (const char* password : {static_cast<const char*>(nullptr), kPassword.c_str()}) {
        SCOPED_TRACE(password ? "encrypted" : "plain");
        const std::string path = *dir / (password ? "private-enc.pem" : "private-plain.pem");
        ASSERT_GT(writePKCS1PrivateKey_to_File(u.p, password, password ? len(kPassword) : 0, path.c_str()), 0);
        EXPECT_EQ(modeOf(path), 0600);
    }
    const std::string kept = *dir / "kept-mode.pem";
    zqtest::writeFile(kept, "old");
    ::chmod(kept.c_str(), 0640);
    ASSERT_GT(writePKCS1PrivateKey_to_File(u.p, nullptr, 0, kept.c_str()), 0);
    EXPECT_EQ(modeOf(kept), 0640);
    ::umask(old);
}

TEST_F(Pkcs1Files, BadFilesGiveTheirCodes) {
    std::string des3 = encryptedBy("-des3"), aes = encryptedBy("-aes128");
    auto edit = [](std::string s, const std::string& from, const std::string& to) {
        return s.replace(s.find(from), from.size(), to);
    };
    size_t ivAt = des3.find("DES-EDE3-CBC,") + 13;
    std::string iv = des3.substr(ivAt, 16);
    struct Case {
        const char* what;
        std::string text;
        std::string password;
        PKI_ERROR want;
    } cases[] = {
        {"wrong password", des3, "not it", PKCS1_ERR_NOT_SEQUENCE},
        {"wrong password, AES", aes, "not it", PKCS1_ERR_NOT_SEQUENCE},
        {"no password", des3, "", (PKI_ERROR)0x4903002b},
        {"cipher we do not read", edit(des3, "DES-EDE3-CBC", "DES-CBC"), kPassword, PKCS1_ERR_UNSUPPORTED},
        {"IV too short", edit(des3, iv, iv.substr(0, 14)), kPassword, PKCS1_ERR_MALFORMED},
        {"IV not hex", edit(des3, iv, "ZZ" + iv.substr(2)), kPassword, PKCS1_ERR_MALFORMED},
        {"AES IV of DES length", edit(aes, aes.substr(aes.find(",") + 1, 32), iv), kPassword, PKCS1_ERR_MALFORMED},
        {"header without DEK-Info", edit(des3, "DEK-Info", "DEK-Ifno"), kPassword, PKCS1_ERR_MALFORMED},
        {"no END line", des3.substr(0, des3.find("-----END")), kPassword, PKCS1_ERR_MALFORMED},
        {"not armour", "MIIBOgIBAAJBAL", kPassword, PKCS1_ERR_MALFORMED},
        // Whole lines of Base64 kept, the key cut short.
        {"truncated", des3.substr(0, des3.find("\n\n") + 2 + 5 * 65) + "-----END RSA PRIVATE KEY-----\n", kPassword,
         PKCS1_ERR_NOT_SEQUENCE},
        {"Base64 cut inside a group", des3.substr(0, des3.find("\n\n") + 2 + 63) + "\n-----END RSA PRIVATE KEY-----\n",
         kPassword, PKCS1_ERR_MALFORMED},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Unit u;
        PKI_ERROR rc = readPKCS1_from_Binary(&u.p, c.password.empty() ? nullptr : c.password.data(), len(c.password),
                                             c.text.data(), len(c.text));
        EXPECT_EQ(rc, c.want) << std::hex << rc;
        EXPECT_EQ(u.p, nullptr);
    }
}

TEST_F(Pkcs1Files, MultiPrimeKeysAreRefused) {
    std::string three = openssl({"genrsa", "-primes", "3", "1024"});
    three = openssl({"rsa", "-traditional"}, three);
    Unit u;
    EXPECT_EQ(read(three, u, ""), (PKI_ERROR)0x49030000);
    EXPECT_EQ(u.p, nullptr);
}

TEST(Pkcs1, CrtValuesAreFilledInWhenMissing) {
    zqtest::TempDir dir("pkcs1crt");
    std::string pem = openssl({"genrsa", "-traditional", "1024"});
    Unit u;
    ASSERT_EQ(readPKCS1_from_Binary(&u.p, nullptr, 0, pem.data(), len(pem)), 0);
    for (BIGINT** v : {&u.p->dP, &u.p->dQ, &u.p->qInv}) {
        VSC_Free_BIGINT(*v);
        *v = nullptr;
    }
    Owned<char> out;
    int n = writePKCS1PrivateKey_to_Binary(u.p, nullptr, 0, out.out());
    EXPECT_EQ(out.str(n), pem);
    // Without d there is no private key to write.
    VSC_Free_BIGINT(u.p->d);
    u.p->d = nullptr;
    Owned<char> none;
    EXPECT_EQ(writePKCS1PrivateKey_to_Binary(u.p, nullptr, 0, none.out()), -1);
}

TEST(Pkcs1, HexHelpers) {
    char text[] = "0aFf10";
    unsigned char bytes[3];
    EXPECT_EQ(ASCIItoHex(text, bytes, 3), 3);
    EXPECT_EQ(std::string(text), "0AFF10");
    EXPECT_EQ(bytes[0], 0x0a);
    EXPECT_EQ(bytes[1], 0xff);
    char bad[] = "0G", shortText[] = "0";
    EXPECT_EQ(ASCIItoHex(bad, bytes, 1), -1);
    EXPECT_EQ(ASCIItoHex(shortText, bytes, 1), -1);
    Owned<char> hex;
    hex.p = HextoASCII(bytes, 2);
    EXPECT_EQ(std::string(hex.p), "0AFF");
}

}  // namespace

// ---- OAEP and PSS parameters ------------------------------------------------

namespace {

using Node = std::unique_ptr<ASN1_UNIT, void (*)(ASN1_UNIT*)>;

// The element that follows the first occurrence of an object identifier in
// der: the parameters of an AlgorithmIdentifier.
std::string paramsAfter(const std::string& der, const std::string& oidHex) {
    auto oid = pkitest::fromHex(oidHex);
    size_t at = der.find(std::string(oid.begin(), oid.end()));
    if (at == std::string::npos) return {};
    at += oid.size();
    size_t len = static_cast<unsigned char>(der[at + 1]);
    size_t header = 2;
    if (len & 0x80) {
        header += len & 0x7f;
        len = 0;
        for (size_t i = 2; i < header; ++i) len = len * 256 + static_cast<unsigned char>(der[at + i]);
    }
    return der.substr(at, header + len);
}

template <class T>
std::string encoded(const T* value, PKI_ERROR (*fn)(const T*, ASN1_UNIT**)) {
    ASN1_UNIT* made = nullptr;
    EXPECT_EQ(fn(value, &made), 0);
    Node node(made, free_ASN1_UNIT);
    auto b = pkitest::bytesOf(node.get());
    return std::string(b.begin(), b.end());
}

template <class T>
T* decoded(const std::string& der, PKI_ERROR (*fn)(const ASN1_UNIT*, T**), PKI_ERROR want = 0) {
    Node node(decodeToDERSequence(pkitest::bytes(der), len(der)), free_ASN1_UNIT);
    T* out = nullptr;
    EXPECT_EQ(fn(node.get(), &out), want);
    return out;
}

std::string hexOf(const std::string& s) {
    return pkitest::toHex(reinterpret_cast<const unsigned char*>(s.data()), s.size());
}

const char* kPssOid = "06092a864886f70d01010a";
const char* kOaepOid = "06092a864886f70d010107";

std::string pssCertificate(const std::vector<std::string>& sigopts, const std::string& digest) {
    zqtest::TempDir dir("pss");
    std::vector<std::string> args{"req",   "-x509",   "-newkey", "rsa:1024", "-nodes",     "-keyout",  dir / "k.pem",
                                  "-subj", "/CN=pss", "-days",   "1",        "-" + digest, "-outform", "DER"};
    for (const auto& o : sigopts) args.insert(args.end(), {"-sigopt", o});
    return openssl(args);
}

}  // namespace

TEST(RsaParams, PssMatchesOpenssl) {
    struct Case {
        const char* what;
        std::string cert;
        int hashRow, salt;
    } cases[] = {
        {"SHA-256, salt 32", pssCertificate({"rsa_padding_mode:pss", "rsa_pss_saltlen:32"}, "sha256"), 672, 32},
        {"SHA-1, salt 20: all defaults", pssCertificate({"rsa_padding_mode:pss", "rsa_pss_saltlen:20"}, "sha1"), 64,
         20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string theirs = paramsAfter(c.cert, kPssOid);
        ASSERT_FALSE(theirs.empty());
        // Built in either order, the parameters are openssl's bytes.
        for (bool mgfFirst : {false, true}) {
            RSASSA_PSS_PARAM* p = new_RSASSA_PSS_PARAM();
            if (mgfFirst) {
                ASSERT_EQ(set_RSASSA_PSS_PARAM_maskGenAlgorithm(p, 833), 0);
            }
            ASSERT_EQ(set_RSASSA_PSS_PARAM_hashAlgorithm(p, c.hashRow), 0);
            if (!mgfFirst) {
                ASSERT_EQ(set_RSASSA_PSS_PARAM_maskGenAlgorithm(p, 833), 0);
            }
            ASSERT_EQ(set_RSASSA_PSS_PARAM_saltLength(p, c.salt), 0);
            ASSERT_EQ(set_RSASSA_PSS_PARAM_trailerField(p, 1), 0);
            EXPECT_EQ(hexOf(encoded(p, RSASSA_PSS_PARAM_to_Seq)), hexOf(theirs));
            // And inside the algorithm identifier.
            X509_ALGO_IDENTIFIER* alg = new_X509_ALGO_IDENTIFIER();
            alg->algorithm = index_to_OBJECT_IDENTIFIER(835);
            ASSERT_EQ(set_X509_ALGO_IDENTIFIER_with_RSASSA_PSS_PARAM(alg, p), 0);
            std::string ours = encoded(alg, X509_ALGO_IDENTIFIER_to_Seq);
            EXPECT_NE(c.cert.find(ours), std::string::npos);
            free_X509_ALGO_IDENTIFIER(alg);
            free_RSASSA_PSS_PARAM(p);
        }
        // Read back, they are written again unchanged.
        RSASSA_PSS_PARAM* read = decoded(theirs, Seq_to_RSASSA_PSS_PARAM);
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(encoded(read, RSASSA_PSS_PARAM_to_Seq), theirs);
        free_RSASSA_PSS_PARAM(read);
    }
}

TEST(RsaParams, TrailerFieldHasATagOfItsOwn) {
    RSASSA_PSS_PARAM* p = new_RSASSA_PSS_PARAM();
    EXPECT_EQ(set_RSASSA_PSS_PARAM_trailerField(p, 0x100), (PKI_ERROR)0x49140049);
    ASSERT_EQ(set_RSASSA_PSS_PARAM_saltLength(p, 32), 0);
    ASSERT_EQ(set_RSASSA_PSS_PARAM_trailerField(p, 2), 0);
    // saltLength under [2], trailerField under [3].
    EXPECT_EQ(pkitest::toHex(pkitest::fromHex("300aa203020120a303020102")), hexOf(encoded(p, RSASSA_PSS_PARAM_to_Seq)));
    free_RSASSA_PSS_PARAM(p);
}

TEST(RsaParams, OaepMatchesOpenssl) {
    zqtest::TempDir dir("oaep");
    openssl({"req", "-x509", "-newkey", "rsa:1024", "-nodes", "-keyout", dir / "k.pem", "-subj", "/CN=oaep", "-days",
             "1", "-out", dir / "c.pem"});
    auto cms = [&](const std::vector<std::string>& keyopts) {
        std::vector<std::string> args{"cms", "-encrypt", "-recip", dir / "c.pem", "-outform", "DER"};
        for (const auto& o : keyopts) args.insert(args.end(), {"-keyopt", o});
        return paramsAfter(openssl(args, "secret"), kOaepOid);
    };
    // OpenSSL's default parameters: an empty SEQUENCE.
    std::string defaults = cms({"rsa_padding_mode:oaep"});
    EXPECT_EQ(hexOf(defaults), "3000");
    RSAES_OAEP_PARAM* read = decoded(defaults, Seq_to_RSAES_OAEP_PARAM);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->hashAlgorithm, nullptr);
    free_RSAES_OAEP_PARAM(read);
    X509_ALGO_IDENTIFIER* alg = new_X509_ALGO_IDENTIFIER();
    alg->algorithm = index_to_OBJECT_IDENTIFIER(832);
    ASSERT_EQ(set_X509_ALGO_IDENTIFIER_with_RSAES_OAEP_PARAM(alg, nullptr), 0);
    EXPECT_EQ(hexOf(encoded(alg, X509_ALGO_IDENTIFIER_to_Seq)), "300d06092a864886f70d0101073000");
    free_X509_ALGO_IDENTIFIER(alg);

    // SHA-256, MGF1 with SHA-256, a label.
    std::string theirs =
        cms({"rsa_padding_mode:oaep", "rsa_oaep_md:sha256", "rsa_mgf1_md:sha256", "rsa_oaep_label:616263"});
    read = decoded(theirs, Seq_to_RSAES_OAEP_PARAM);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(encoded(read, RSAES_OAEP_PARAM_to_Seq), theirs);
    free_RSAES_OAEP_PARAM(read);
    RSAES_OAEP_PARAM* p = new_RSAES_OAEP_PARAM();
    ASSERT_EQ(set_RSAES_OAEP_PARAM_maskGenAlgorithm(p, 833), 0);
    ASSERT_EQ(set_RSAES_OAEP_PARAM_hashAlgorithm(p, 672), 0);
    ASSERT_EQ(set_RSAES_OAEP_PARAM_pSourceAlgorithm(p, 834, pkitest::bytes("abc"), 3), 0);
    // openssl leaves the hash parameters out where we write NULL; both are
    // RFC 8017's.
    auto want = pkitest::genconf(
        "asn1 = SEQUENCE:p\n[p]\nh = EXPLICIT:0,SEQUENCE:sha256\nm = EXPLICIT:1,SEQUENCE:mgf\n"
        "s = EXPLICIT:2,SEQUENCE:src\n[sha256]\no = OID:sha256\nn = NULL\n"
        "[mgf]\no = OID:mgf1\nh = SEQUENCE:sha256\n"
        "[src]\no = OID:1.2.840.113549.1.1.9\nl = OCTETSTRING:abc\n");
    std::string ours = encoded(p, RSAES_OAEP_PARAM_to_Seq);
    EXPECT_EQ(hexOf(ours), pkitest::toHex(want));
    EXPECT_EQ(set_RSAES_OAEP_PARAM_maskGenAlgorithm(p, 64), (PKI_ERROR)0x490d0048);
    free_RSAES_OAEP_PARAM(p);

    // Members out of order do not read.
    auto swapped = pkitest::genconf(
        "asn1 = SEQUENCE:p\n[p]\nm = EXPLICIT:1,SEQUENCE:a\nh = EXPLICIT:0,SEQUENCE:a\n"
        "[a]\no = OID:sha256\n");
    EXPECT_EQ(decoded(std::string(swapped.begin(), swapped.end()), Seq_to_RSAES_OAEP_PARAM, (PKI_ERROR)0x49110104),
              nullptr);
}
