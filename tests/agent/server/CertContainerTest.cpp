#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "server/DMCertContainer.h"

namespace {

std::string hex(const unsigned char* p, size_t n) {
    std::string out;
    char buf[3];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(buf, sizeof buf, "%02x", p[i]);
        out += buf;
    }
    return out;
}

std::string field(const std::string& text) {
    std::string f = text;
    f.resize(kDMCertFieldSize, '\0');
    return f;
}

class Container : public ::testing::Test {
protected:
    // Enciphers a plaintext the way an outside tool would: openssl enc with
    // SEED-CBC from the legacy provider, under our key and IV.
    std::string opensslSeal(const std::string& plain) {
        unsigned char key[16], iv[16];
        EXPECT_EQ(VSCG_GenerateEncKeyAndIV(key, iv), 1);
        zqtest::writeFile(dir / "plain", plain);
        auto r = zqtest::run({"openssl", "enc", "-seed-cbc", "-provider", "legacy", "-provider", "default", "-K",
                              hex(key, 16), "-iv", hex(iv, 16), "-in", dir / "plain", "-out", dir / "sealed"});
        EXPECT_EQ(r.status, 0);
        return zqtest::readFile(dir / "sealed");
    }

    int load(const std::string& bytes, DEC_CERT& cert) {
        zqtest::writeFile(dir / "zunwssc.dat", bytes);
        return LoadEncryptedCert((dir / "zunwssc.dat").c_str(), &cert);
    }

    zqtest::TempDir dir{"zqcontainer"};
    const std::string chain = "-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n";
    const std::string key = "-----BEGIN PRIVATE KEY-----\nBBBB\n-----END PRIVATE KEY-----\n";
};

TEST_F(Container, OpensslWrittenContainerLoads) {
    DEC_CERT cert;
    // Fields as a C program would write them, and extra bytes at the end.
    std::string plain = field(std::to_string(chain.size())) + field(std::to_string(key.size())) + chain + key + "junk";
    ASSERT_EQ(load(opensslSeal(plain), cert), 0);
    EXPECT_EQ(cert.chain.view(), chain);
    EXPECT_EQ(cert.key.view(), key);
}

TEST_F(Container, OurWriterRoundTripsAndOpensslReadsIt) {
    std::vector<unsigned char> sealed;
    ASSERT_EQ(DMCertContainer_Make(chain, key, sealed), 0);
    DEC_CERT cert;
    ASSERT_EQ(load(std::string(sealed.begin(), sealed.end()), cert), 0);
    EXPECT_EQ(cert.chain.view(), chain);
    EXPECT_EQ(cert.key.view(), key);

    unsigned char k[16], iv[16];
    VSCG_GenerateEncKeyAndIV(k, iv);
    zqtest::writeFile(dir / "ours", std::string(sealed.begin(), sealed.end()));
    auto r = zqtest::run({"openssl", "enc", "-d", "-seed-cbc", "-provider", "legacy", "-provider", "default", "-K",
                          hex(k, 16), "-iv", hex(iv, 16), "-in", dir / "ours"});
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.output, field(std::to_string(chain.size())) + field(std::to_string(key.size())) + chain + key);

    // Too large for a container.
    EXPECT_EQ(DMCertContainer_Make(std::string(kDMCertContainerMax, 'c'), key, sealed), -1);
    EXPECT_EQ(DMCertContainer_Make("", key, sealed), -1);
}

TEST_F(Container, BadContainersAreRefused) {
    const std::string body = chain + key;
    const auto n = [](size_t v) { return std::to_string(v); };
    struct Case {
        const char* name;
        std::string plain;
        int expected;
    };
    const std::vector<Case> cases = {
        {"first length 0", field("0") + field(n(key.size())) + body, -4},
        {"first length not a number", field("abc") + field(n(key.size())) + body, -4},
        {"first length fills the room", field(n(body.size())) + field("1") + body, -4},
        {"lengths add up to more than the room", field(n(chain.size())) + field(n(key.size() + 1)) + body, -5},
        {"second length 0", field(n(chain.size())) + field("0") + body, -5},
        {"second length negative", field(n(chain.size())) + field("-5") + body, -5},
        // 16 digits run into the next field: the field alone must hold the number.
        {"first field all digits", std::string(16, '9') + field(n(key.size())) + body, -4},
        {"lengths near 2^63", field("922337203685477") + field("922337203685477") + body, -4},
        {"second length huge", field(n(chain.size())) + field("999999999999999") + body, -5},
        {"shorter than the header", std::string("12"), -4},
    };
    for (const auto& c : cases) {
        DEC_CERT cert;
        EXPECT_EQ(load(opensslSeal(c.plain), cert), c.expected) << c.name;
        EXPECT_TRUE(cert.chain.empty() && cert.key.empty()) << c.name;
    }
}

TEST_F(Container, DamagedFilesAreRefused) {
    std::vector<unsigned char> sealed;
    ASSERT_EQ(DMCertContainer_Make(chain, key, sealed), 0);
    const std::string good(sealed.begin(), sealed.end());
    DEC_CERT cert;
    // Truncated to a partial block, and to whole blocks (padding check fails).
    EXPECT_EQ(load(good.substr(0, good.size() - 5), cert), -3);
    EXPECT_EQ(load(good.substr(0, good.size() - 16), cert), -3);
    EXPECT_EQ(load(good.substr(0, 16), cert), -3);
    EXPECT_EQ(load("", cert), -2);
    EXPECT_EQ(load(std::string(kDMCertContainerMax + 1, 'x'), cert), -2);
    EXPECT_EQ(LoadEncryptedCert((dir / "missing").c_str(), &cert), -2);
    EXPECT_EQ(LoadEncryptedCert(nullptr, &cert), -1);
    EXPECT_EQ(vscg_deccerts(nullptr, 5, &cert), -1);
}

}  // namespace
