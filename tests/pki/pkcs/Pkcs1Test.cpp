// PKCS#1 key files against openssl: plain and encrypted PEM both ways, the
// public forms, and what a damaged or hostile file gives.
#include "pkcs/pkcs1.h"

#include "asn1/asn1_objects.h"
#include "PkiHelpers.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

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
    static void SetUpTestSuite()
    {
        dir = new zqtest::TempDir("pkcs1");
        key = *dir / "key.pem";
        openssl({"genrsa", "-out", key, "1024"});
        traditional = openssl({"rsa", "-in", key, "-traditional"});
    }
    static void TearDownTestSuite() { delete dir; }

    static PKI_ERROR read(const std::string& pem, Unit& u, const std::string& pw = kPassword)
    {
        return readPKCS1_from_Binary(&u.p, pw.data(), len(pw), pem.data(), len(pem));
    }
    // The unit written back as a plain "RSA PRIVATE KEY".
    static std::string plainText(const RSA_UNIT* unit)
    {
        Owned<char> out;
        int n = writePKCS1PrivateKey_to_Binary(unit, nullptr, 0, out.out());
        return out.str(n);
    }
    static std::string encryptedBy(const std::string& cipherOption)
    {
        return openssl({"rsa", "-in", key, "-traditional", cipherOption, "-passout", "pass:" + kPassword});
    }

    static zqtest::TempDir* dir;
    static std::string key, traditional;
};
zqtest::TempDir* Pkcs1Files::dir = nullptr;
std::string Pkcs1Files::key, Pkcs1Files::traditional;

TEST_F(Pkcs1Files, ReadsOpensslKeysPlainAndEncrypted)
{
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

TEST_F(Pkcs1Files, CrlfLineEndsAndTheOldCipherName)
{
    std::string pem = encryptedBy("-des3"), crlf, oldName = pem;
    for (char c : pem)
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    oldName.replace(oldName.find("DES-EDE3-CBC"), 12, "VSC_DES-EDE3-CBC");
    for (const auto& text : {crlf, oldName}) {
        Unit u;
        ASSERT_EQ(read(text, u), 0);
        EXPECT_EQ(plainText(u.p), traditional);
    }
}

TEST_F(Pkcs1Files, EncryptedOutputOpensWithOpenssl)
{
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

TEST_F(Pkcs1Files, PublicKeyForms)
{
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

TEST_F(Pkcs1Files, EmptyPasswordWritesNothing)
{
    Unit u;
    ASSERT_EQ(read(traditional, u), 0);
    Owned<char> out;
    EXPECT_EQ(writePKCS1PrivateKey_to_Binary(u.p, "", 0, out.out()), -1);
    EXPECT_EQ(out.p, nullptr);
    std::string path = *dir / "empty-password.pem";
    EXPECT_EQ(writePKCS1PrivateKey_to_File(u.p, "", 0, path.c_str()), -1);
    EXPECT_FALSE(zqtest::fileExists(path));
}

TEST_F(Pkcs1Files, BadFilesGiveTheirCodes)
{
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
        {"truncated", des3.substr(0, des3.size() / 2) + "\n-----END RSA PRIVATE KEY-----\n", kPassword,
         PKCS1_ERR_NOT_SEQUENCE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Unit u;
        PKI_ERROR rc = readPKCS1_from_Binary(&u.p, c.password.empty() ? nullptr : c.password.data(),
                                             len(c.password), c.text.data(), len(c.text));
        EXPECT_EQ(rc, c.want) << std::hex << rc;
        EXPECT_EQ(u.p, nullptr);
    }
}

TEST_F(Pkcs1Files, MultiPrimeKeysAreRefused)
{
    std::string three = openssl({"genrsa", "-primes", "3", "1024"});
    three = openssl({"rsa", "-traditional"}, three);
    Unit u;
    EXPECT_EQ(read(three, u, ""), (PKI_ERROR)0x49030000);
    EXPECT_EQ(u.p, nullptr);
}

TEST(Pkcs1, CrtValuesAreFilledInWhenMissing)
{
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

TEST(Pkcs1, HexHelpers)
{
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
