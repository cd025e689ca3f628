// Whether a downloaded program may be started: its code signature verifies and it comes from the
// same publisher as the running program. On Linux that is the Ed25519 trailer (CodeSignature.h);
// on Windows, Authenticode.
#pragma once

#include <string>

namespace kivra {

// True only when `candidate` carries a valid signature, trusted by the system, made by the same
// publisher as the valid signature of `running`. An unsigned running program trusts nothing.
bool SameSigner(const std::string& candidate, const std::string& running);

}  // namespace kivra
