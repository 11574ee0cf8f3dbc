// Certificates made at test time: a CA and server certificates it signs, written as PEM
// files into a fresh temporary folder that is removed with the object.
#pragma once

#include <filesystem>
#include <string>

namespace bailo::test {

struct TestPki {
    std::filesystem::path dir;
    std::filesystem::path caCert;     // The CA the tests may trust.
    std::filesystem::path serverCert; // SAN: DNS localhost, IP 127.0.0.1.
    std::filesystem::path serverKey;
    std::filesystem::path wrongHostCert; // Same CA, SAN: DNS wrong-host.invalid only.
    std::filesystem::path wrongHostKey;
    std::filesystem::path otherCaCert; // A CA that signed nothing the servers use.
    std::string error;                 // Non-empty when making them failed.

    TestPki();
    ~TestPki();
    TestPki(const TestPki&) = delete;
    TestPki& operator=(const TestPki&) = delete;

    [[nodiscard]] bool ok() const { return error.empty(); }
};

// A fresh folder under the system temporary folder; removed by the caller.
[[nodiscard]] std::filesystem::path makeTempDir(const std::string& prefix);

} // namespace bailo::test
