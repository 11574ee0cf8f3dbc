// Address handling that decides what reaches the log and the disk.
#include "platform/net/transfer_support.h"

#include "platform/net/support/test_pki.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace bailo::net::detail {
namespace {

TEST(RedactUrl, DropsCredentialsQueriesAndFragments) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"https://ads.example/get_app_cliente?id=7&user=admin", "https://ads.example/get_app_cliente"},
        {"https://user:secret@ads.example:8443/a/b#frag", "https://ads.example:8443/a/b"},
        {"http://ads.example", "http://ads.example"},
        {"http://ads.example?token=x", "http://ads.example"},
        {"file:///data/page.html?id_dispositivo=abc", "file:///data/page.html"},
        {"not a url?secret", "not a url"},
    };
    for (const Case& c : cases) EXPECT_EQ(redactUrl(c.in), c.out) << c.in;
}

TEST(SchemeOf, IsCaseInsensitiveAndStrict) {
    EXPECT_EQ(schemeOf("HTTPS://x"), Scheme::Https);
    EXPECT_EQ(schemeOf("http://x"), Scheme::Http);
    EXPECT_EQ(schemeOf("File:///x"), Scheme::File);
    EXPECT_EQ(schemeOf("https:/x"), Scheme::Unsupported);
    EXPECT_EQ(schemeOf(" https://x"), Scheme::Unsupported);
    EXPECT_EQ(schemeOf("ftp://x"), Scheme::Unsupported);
}

TEST(CaBundle, AppendsTheExtraFileToTheSystemBundle) {
    const auto dir = test::makeTempDir("bailo-bundle");
    std::ofstream(dir / "system.pem") << "-----BEGIN CERTIFICATE-----\nSYSTEM\n-----END CERTIFICATE-----";
    std::ofstream(dir / "extra.pem") << "-----BEGIN CERTIFICATE-----\nEXTRA\n-----END CERTIFICATE-----\n";
    std::ofstream(dir / "junk.pem") << "no certificate here";

    const CaBundle both = buildCaBundle((dir / "extra.pem").string(), (dir / "system.pem").string());
    ASSERT_TRUE(both.ok) << both.error;
    EXPECT_FALSE(both.systemMissing);
    const auto system = both.pem.find("SYSTEM");
    const auto extra = both.pem.find("EXTRA");
    ASSERT_NE(system, std::string::npos);
    ASSERT_NE(extra, std::string::npos);
    EXPECT_LT(system, extra);
    // The two files must not run into each other on one line.
    EXPECT_NE(both.pem.find("-----END CERTIFICATE-----\n-----BEGIN CERTIFICATE-----"), std::string::npos);

    const CaBundle noSystem = buildCaBundle((dir / "extra.pem").string(), (dir / "none.pem").string());
    EXPECT_TRUE(noSystem.ok);
    EXPECT_TRUE(noSystem.systemMissing);

    EXPECT_FALSE(buildCaBundle((dir / "junk.pem").string(), (dir / "system.pem").string()).ok);
    EXPECT_FALSE(buildCaBundle((dir / "missing.pem").string(), (dir / "system.pem").string()).ok);
    std::filesystem::remove_all(dir);
}

} // namespace
} // namespace bailo::net::detail
