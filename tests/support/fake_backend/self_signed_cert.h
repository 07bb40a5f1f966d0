#pragma once
// A throw-away certificate for 127.0.0.1, made when a test needs TLS, so
// no key material lives in the tree.

#include <string>

typedef struct x509_st X509;
typedef struct evp_pkey_st EVP_PKEY;

namespace qel::testing {

class SelfSignedCert {
public:
    SelfSignedCert();
    ~SelfSignedCert();
    SelfSignedCert(const SelfSignedCert&) = delete;
    SelfSignedCert& operator=(const SelfSignedCert&) = delete;

    X509* certificate() const { return cert_; }
    EVP_PKEY* privateKey() const { return key_; }
    // The certificate in PEM form, for a client that is told to trust it.
    std::string pem() const;

private:
    X509* cert_ = nullptr;
    EVP_PKEY* key_ = nullptr;
};

}  // namespace qel::testing
