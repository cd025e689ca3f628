// Puts the Authenticode suite's test root into the current user's Root store, or takes it out
// again: "test_root_store add|remove ROOT.cer". A separate process, because the system's chain
// engine reads the Root store once per process; the suite started afterwards sees the root.
#include <windows.h>

// After <windows.h>, which it needs.
#include <wincrypt.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

int main(int argc, char** argv) {
    if (argc != 3 || (std::strcmp(argv[1], "add") != 0 && std::strcmp(argv[1], "remove") != 0)) {
        std::fputs("usage: test_root_store add|remove ROOT.cer\n", stderr);
        return 2;
    }
    std::ifstream in(argv[2], std::ios::binary);
    const std::string der((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    PCCERT_CONTEXT root =
        CertCreateCertificateContext(X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der.data()),
                                     static_cast<DWORD>(der.size()));
    if (root == nullptr) {
        std::fprintf(stderr, "test_root_store: no certificate in %s\n", argv[2]);
        return 1;
    }
    HCERTSTORE store =
        CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, L"Root");
    bool done = false;
    if (store != nullptr && std::strcmp(argv[1], "add") == 0) {
        done = CertAddCertificateContextToStore(store, root, CERT_STORE_ADD_REPLACE_EXISTING,
                                                nullptr) != 0;
    } else if (store != nullptr) {
        done = true;
        while (PCCERT_CONTEXT found = CertFindCertificateInStore(
                   store, X509_ASN_ENCODING, 0, CERT_FIND_EXISTING, root, nullptr)) {
            done = CertDeleteCertificateFromStore(found) != 0 && done;  // frees `found`
        }
    }
    if (store != nullptr) {
        CertCloseStore(store, 0);
    }
    CertFreeCertificateContext(root);
    if (!done) {
        std::fprintf(stderr, "test_root_store: %s failed (%lu)\n", argv[1], GetLastError());
    }
    return done ? 0 : 1;
}
