// PEM armour against what openssl writes and reads for the labels in use.
#include <zunPKI/asn1/pem.h>

#include "PkiHelpers.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>

namespace {

using pkitest::bytes;
using pkitest::len;
using pkitest::openssl;
using pkitest::Owned;

std::optional<std::string> decodePem(const std::string& pem) {
    Owned<unsigned char> der;
    return der.result(decode_PEM(pem.data(), len(pem), der.out()));
}

std::string encodePem(const std::string& der, const std::string& label, int lineFlag = 1) {
    Owned<char> pem;
    int n = encode_PEM(bytes(der), len(der), label.data(), len(label), pem.out(), lineFlag);
    return pem.str(n);
}

class PemArmour : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir = new zqtest::TempDir("pem");
        key = *dir / "key.pem";
        openssl({"genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:1024", "-out", key});
    }
    static void TearDownTestSuite() { delete dir; }
    static zqtest::TempDir* dir;
    static std::string key;
};
zqtest::TempDir* PemArmour::dir = nullptr;
std::string PemArmour::key;

TEST_F(PemArmour, SameBytesAsOpensslForEachLabel) {
    std::string cert = *dir / "cert.pem";
    openssl({"req", "-x509", "-key", key, "-subj", "/CN=pem test", "-days", "1", "-out", cert});
    struct Case {
        std::string label;
        std::vector<std::string> pem, der;
    } cases[] = {
        {"CERTIFICATE", {"x509", "-in", cert}, {"x509", "-in", cert, "-outform", "DER"}},
        {"RSA PRIVATE KEY",
         {"rsa", "-in", key, "-traditional"},
         {"rsa", "-in", key, "-traditional", "-outform", "DER"}},
        {"RSA PUBLIC KEY",
         {"rsa", "-in", key, "-RSAPublicKey_out"},
         {"rsa", "-in", key, "-RSAPublicKey_out", "-outform", "DER"}},
        {"PUBLIC KEY", {"pkey", "-in", key, "-pubout"}, {"pkey", "-in", key, "-pubout", "-outform", "DER"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        std::string pem = openssl(c.pem), der = openssl(c.der);
        ASSERT_FALSE(der.empty());
        EXPECT_EQ(encodePem(der, c.label), pem);
        EXPECT_EQ(decodePem(pem), der);
    }
    // And openssl reads ours back.
    std::string der = openssl({"x509", "-in", cert, "-outform", "DER"});
    EXPECT_EQ(openssl({"x509", "-outform", "DER"}, encodePem(der, "CERTIFICATE")), der);
}

TEST_F(PemArmour, TextBeforeTheArmourIsPassedOver) {
    // openssl's own files: a certificate after its text dump, and the
    // "Bag Attributes" lines pkcs12 -nodes writes before each block.
    std::string cert = *dir / "text.pem", p12 = *dir / "bag.p12";
    openssl({"req", "-x509", "-key", key, "-subj", "/CN=pem text", "-days", "1", "-out", cert});
    openssl({"pkcs12", "-export", "-inkey", key, "-in", cert, "-passout", "pass:pw", "-out", p12});
    const std::string der = openssl({"x509", "-in", cert, "-outform", "DER"});
    ASSERT_FALSE(der.empty());
    const std::string texts[] = {
        openssl({"x509", "-in", cert, "-text"}),
        openssl({"pkcs12", "-in", p12, "-passin", "pass:pw", "-nokeys"}),
    };
    for (const auto& text : texts) {
        ASSERT_NE(text.find("-----BEGIN CERTIFICATE-----"), 0u);
        EXPECT_TRUE(decodePem(text) == der) << text.substr(0, 40);
    }
}

TEST(Pem, ArmourLayout) {
    std::string b64 = "QUJD";
    Owned<char> out;
    int n = base64ToPEM(b64.data(), len(b64), "CERTIFICATE", 11, out.out());
    EXPECT_EQ(out.str(n), "-----BEGIN CERTIFICATE-----\nQUJD\n-----END CERTIFICATE-----\n");
    EXPECT_EQ(n, len(b64) + 2 * 11 + 33);
    // One line when asked for it.
    std::string der(100, 'x');
    std::string oneLine = encodePem(der, "X", 0);
    EXPECT_EQ(std::count(oneLine.begin(), oneLine.end(), '\n'), 3) << oneLine;
}

TEST(Pem, DecodeAcceptsLooseLineEnds) {
    const std::string body = "MIIBCgKCAQEAwq1fSmLj8Qvv";
    auto der = decodePem("-----BEGIN X-----\n" + body + "\n-----END X-----\n");
    ASSERT_TRUE(der);
    EXPECT_EQ(
        decodePem("-----BEGIN X-----\r\n" + body.substr(0, 12) + "\r\n" + body.substr(12) + "\r\n-----END X-----\r\n"),
        der);
    EXPECT_EQ(decodePem("-----BEGIN X-----\n" + body + "-----END X-----"), der);
    EXPECT_EQ(decodePem("  -----BEGIN X-----\n\n" + body + "\n-----END X-----"), der);
}

TEST(Pem, DecodeRefusesWhatIsNotArmour) {
    const std::string cases[] = {
        "-----BEGIN X-----\nQQ=",  // 19 bytes
        "=----BEGIN X-----\nQUJD\n-----END X-----\n",
        "QUJDREVGR0hJSktMTU5PUFFSU1RVVldY",  // no dashes anywhere
        "-----BEGIN X-----\nQUJD\n",         // no END line
        // header lines of an encrypted key: not for this decoder
        "-----BEGIN RSA PRIVATE KEY-----\nProc-Type: 4,ENCRYPTED\nDEK-Info: "
        "DES-EDE3-CBC,0011223344556677\n\nQUJD\n-----END RSA PRIVATE KEY-----\n",
        "-----BEGIN X-----\nQU*D\n-----END X-----\n",
        "-----BEGIN X-----\n-----END X-----\n",
        // the END line cut short, or naming another label
        "-----BEGIN X-----\nQUJDREVGR0hJSktMTU5P\n-----",
        "-----BEGIN X-----\nQUJDREVGR0hJSktMTU5P\n-----END ",
        "-----BEGIN X-----\nQUJDREVGR0hJSktMTU5P\n-----END X",
        "-----BEGIN X-----\nQUJDREVGR0hJSktMTU5P\n-----END -----\n",
        "-----BEGIN X-----\nQUJDREVGR0hJSktMTU5P\n-----END Y-----\n",
    };
    for (const auto& text : cases) {
        auto r = decodePem(text);
        EXPECT_TRUE(!r || r->empty()) << text;
    }
    Owned<unsigned char> der;
    EXPECT_EQ(decode_PEM(nullptr, 40, der.out()), 0);
    Owned<char> pem;
    EXPECT_EQ(encode_PEM(bytes("x"), 0, "X", 1, pem.out(), 1), 0);
    EXPECT_EQ(encode_PEM(nullptr, 1, "X", 1, pem.out(), 1), 0);
    EXPECT_EQ(pem.p, nullptr);
}

}  // namespace
