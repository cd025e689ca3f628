// Authenticode: the file's signature verifies (WinVerifyTrust), its signer's chain ends in a
// trusted root (checked again explicitly, since some implementations of WinVerifyTrust accept an
// untrusted root), and the signer is the running program's publisher.
#include "platform/PublisherCheck.h"

#include <windows.h>

// After <windows.h>, which they need.
#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>

#include <memory>

#include "platform/WideText.h"

namespace kivra {

namespace {

struct CertificateFree {
    void operator()(PCCERT_CONTEXT certificate) const { CertFreeCertificateContext(certificate); }
};
using Certificate = std::unique_ptr<const CERT_CONTEXT, CertificateFree>;

struct ChainFree {
    void operator()(PCCERT_CHAIN_CONTEXT chain) const { CertFreeCertificateChain(chain); }
};
using Chain = std::unique_ptr<const CERT_CHAIN_CONTEXT, ChainFree>;

// One WinVerifyTrust session; its state is released when this ends.
class TrustCheck {
  public:
    explicit TrustCheck(const std::wstring& path) : path_(path) {
        file_.cbStruct = sizeof file_;
        file_.pcwszFilePath = path_.c_str();
        data_.cbStruct = sizeof data_;
        data_.dwUIChoice = WTD_UI_NONE;
        data_.fdwRevocationChecks = WTD_REVOKE_NONE;  // the card's PC may well be offline
        data_.dwUnionChoice = WTD_CHOICE_FILE;
        data_.pFile = &file_;
        data_.dwStateAction = WTD_STATEACTION_VERIFY;
        data_.dwProvFlags = WTD_CACHE_ONLY_URL_RETRIEVAL;
        GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
        result_ = WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data_);
    }
    ~TrustCheck() {
        GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
        data_.dwStateAction = WTD_STATEACTION_CLOSE;
        WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data_);
    }
    TrustCheck(const TrustCheck&) = delete;
    TrustCheck& operator=(const TrustCheck&) = delete;

    LONG result() const { return result_; }

    // The signer's certificate and the chain built for it; nothing when there is no signer.
    const CRYPT_PROVIDER_SGNR* Signer() const {
        CRYPT_PROVIDER_DATA* provider = WTHelperProvDataFromStateData(data_.hWVTStateData);
        return provider ? WTHelperGetProvSignerFromChain(provider, 0, FALSE, 0) : nullptr;
    }

  private:
    std::wstring path_;
    WINTRUST_FILE_INFO file_{};
    WINTRUST_DATA data_{};
    LONG result_ = TRUST_E_NOSIGNATURE;
};

// The signer's chain must satisfy the Authenticode policy, a trusted root included.
bool ChainIsTrusted(const CRYPT_PROVIDER_SGNR& signer, PCCERT_CONTEXT leaf) {
    Chain built;
    PCCERT_CHAIN_CONTEXT chain = signer.pChainContext;
    if (chain == nullptr) {
        CERT_CHAIN_PARA parameters{};
        parameters.cbSize = sizeof parameters;
        PCCERT_CHAIN_CONTEXT fresh = nullptr;
        if (!CertGetCertificateChain(nullptr, leaf, nullptr, leaf->hCertStore, &parameters, 0,
                                     nullptr, &fresh)) {
            return false;
        }
        built.reset(fresh);
        chain = fresh;
    }
    for (const LPCSTR policy : {CERT_CHAIN_POLICY_BASE, CERT_CHAIN_POLICY_AUTHENTICODE}) {
        CERT_CHAIN_POLICY_PARA parameters{};
        parameters.cbSize = sizeof parameters;
        CERT_CHAIN_POLICY_STATUS status{};
        status.cbSize = sizeof status;
        if (!CertVerifyCertificateChainPolicy(policy, chain, &parameters, &status) ||
            status.dwError != 0) {
            return false;
        }
    }
    return true;
}

// The signer's certificate of a file whose signature and chain hold; nothing otherwise.
Certificate TrustedSigner(const std::string& path) {
    const TrustCheck check(WideFromUtf8(path));
    if (check.result() != ERROR_SUCCESS) {
        return nullptr;
    }
    const CRYPT_PROVIDER_SGNR* signer = check.Signer();
    if (signer == nullptr || signer->csCertChain == 0 || signer->pasCertChain == nullptr ||
        signer->pasCertChain[0].pCert == nullptr) {
        return nullptr;
    }
    PCCERT_CONTEXT leaf = signer->pasCertChain[0].pCert;
    if (!ChainIsTrusted(*signer, leaf)) {
        return nullptr;
    }
    return Certificate(CertDuplicateCertificateContext(leaf));
}

}  // namespace

// The same publisher: the same subject holding the same key, so a renewed certificate of the
// publisher still matches and a look-alike name with another key does not.
bool SameSigner(const std::string& candidate, const std::string& running) {
    const Certificate ours = TrustedSigner(running);
    if (!ours) {
        return false;
    }
    const Certificate theirs = TrustedSigner(candidate);
    return theirs &&
           CertCompareCertificateName(X509_ASN_ENCODING, &ours->pCertInfo->Subject,
                                      &theirs->pCertInfo->Subject) &&
           CertComparePublicKeyInfo(X509_ASN_ENCODING, &ours->pCertInfo->SubjectPublicKeyInfo,
                                    &theirs->pCertInfo->SubjectPublicKeyInfo);
}

}  // namespace kivra
