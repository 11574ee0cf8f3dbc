/*
 * Builds P-256 keys and X.509 certificates with OpenSSL and stores them as PEM files for TLS
 * tests. The TestPki constructor makes the folder first, then a self-signed CA, two server
 * certificates signed with that CA's key, and a second CA unrelated to them. The helpers report
 * failure by throwing; the constructor catches this and keeps the message in error, so callers
 * have to check ok() before using the paths. The files last only as long as the object.
 */
#include "platform/net/support/test_pki.h"

#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <system_error>

namespace bailo::test {

namespace {

// These deleters free the OpenSSL handles even when fail() throws halfway through.
struct KeyDeleter {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct CertDeleter {
    void operator()(X509* c) const { X509_free(c); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyDeleter>;
using Cert = std::unique_ptr<X509, CertDeleter>;

// Takes the oldest entry from OpenSSL's error queue, so call it straight after the failing
// function.
[[noreturn]] void fail(const std::string& what) {
    char buf[256] = {};
    ERR_error_string_n(ERR_get_error(), buf, sizeof buf);
    throw std::runtime_error(what + ": " + buf);
}

Key makeKey() {
    Key key(EVP_EC_gen("P-256"));
    if (!key) fail("EVP_EC_gen");
    return key;
}

void addExtension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // Gives the extension code its sources: "hash" is worked out from the subject's public key,
    // "keyid:always" from the issuer's key identifier.
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!ext) fail(std::string("extension ") + value);
    X509_add_ext(cert, ext, -1);
    // X509_add_ext stores a copy, so this one is still ours to free.
    X509_EXTENSION_free(ext);
}

// issuer == nullptr makes a self-signed CA.
Cert makeCert(EVP_PKEY* key, const char* commonName, X509* issuer, EVP_PKEY* issuerKey, const char* san,
              long serial) {
    Cert cert(X509_new());
    if (!cert) fail("X509_new");
    X509* c = cert.get();
    // The field counts from zero, so 2 means version 3, the one that allows extensions.
    X509_set_version(c, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(c), serial);
    X509_gmtime_adj(X509_getm_notBefore(c), -3600);
    X509_gmtime_adj(X509_getm_notAfter(c), 2L * 24 * 3600);
    X509_set_pubkey(c, key);
    X509_NAME* name = X509_get_subject_name(c);
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("Bailoteo tests"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName),
                               -1, -1, 0);
    // A CA is its own signer, so its subject name must be complete before it is copied as the
    // issuer.
    X509* signer = issuer ? issuer : c;
    X509_set_issuer_name(c, X509_get_subject_name(signer));
    addExtension(c, signer, NID_subject_key_identifier, "hash");
    if (!issuer) {
        addExtension(c, c, NID_basic_constraints, "critical,CA:TRUE");
        addExtension(c, c, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        addExtension(c, issuer, NID_authority_key_identifier, "keyid:always");
        addExtension(c, issuer, NID_basic_constraints, "critical,CA:FALSE");
        addExtension(c, issuer, NID_key_usage, "critical,digitalSignature,keyEncipherment");
        addExtension(c, issuer, NID_ext_key_usage, "serverAuth");
        addExtension(c, issuer, NID_subject_alt_name, san);
    }
    // Signing comes last because the signature covers all the fields and extensions set above; a
    // later change would invalidate it.
    if (X509_sign(c, issuer ? issuerKey : key, EVP_sha256()) == 0) fail("X509_sign");
    return cert;
}

void writeCert(const std::filesystem::path& path, X509* cert) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) throw std::runtime_error("cannot write " + path.string());
    // The result is kept so that the file is closed before fail() can throw.
    const int ok = PEM_write_X509(f, cert);
    std::fclose(f);
    if (!ok) fail("PEM_write_X509");
}

void writeKey(const std::filesystem::path& path, EVP_PKEY* key) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) throw std::runtime_error("cannot write " + path.string());
    // With no cipher given, the key is written unencrypted and loads without a passphrase.
    const int ok = PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr);
    std::fclose(f);
    if (!ok) fail("PEM_write_PrivateKey");
}

} // namespace

std::filesystem::path makeTempDir(const std::string& prefix) {
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    // mkdtemp creates the folder and overwrites the six X's in place, so pattern then holds the
    // real name.
    if (!mkdtemp(pattern.data())) throw std::system_error(errno, std::generic_category(), "mkdtemp");
    return pattern;
}

TestPki::TestPki() {
    try {
        dir = makeTempDir("bailo-pki");
        caCert = dir / "ca.pem";
        serverCert = dir / "server.pem";
        serverKey = dir / "server-key.pem";
        wrongHostCert = dir / "wrong-host.pem";
        wrongHostKey = dir / "wrong-host-key.pem";
        otherCaCert = dir / "other-ca.pem";

        Key caKey = makeKey();
        Cert ca = makeCert(caKey.get(), "Bailoteo test CA", nullptr, nullptr, nullptr, 1);
        writeCert(caCert, ca.get());

        Key serverKeyPair = makeKey();
        Cert server = makeCert(serverKeyPair.get(), "localhost", ca.get(), caKey.get(),
                               "DNS:localhost,IP:127.0.0.1", 2);
        writeCert(serverCert, server.get());
        writeKey(serverKey, serverKeyPair.get());

        Key wrongKey = makeKey();
        Cert wrong = makeCert(wrongKey.get(), "wrong-host.invalid", ca.get(), caKey.get(),
                              "DNS:wrong-host.invalid", 3);
        writeCert(wrongHostCert, wrong.get());
        writeKey(wrongHostKey, wrongKey.get());

        Key otherKey = makeKey();
        Cert other = makeCert(otherKey.get(), "Unrelated test CA", nullptr, nullptr, nullptr, 4);
        writeCert(otherCaCert, other.get());
    } catch (const std::exception& e) { error = e.what(); }
}

TestPki::~TestPki() {
    std::error_code ec;
    // An empty dir means the folder was never made. The error_code overload keeps a failed removal
    // from throwing out of the destructor.
    if (!dir.empty()) std::filesystem::remove_all(dir, ec);
}

} // namespace bailo::test
