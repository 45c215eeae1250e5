#pragma once
// Keeping a secret at rest for the current user. A sealed secret is the text
// that goes into a file in place of the secret; it never consists of
// hexadecimal digits alone, so that it can always be told from a plain secret
// that an older file holds.
//   Windows: the per-user data protection service, without any user interface
//            ("dpapi:" and the protected bytes in base64).
//   Linux:   the Secret Service (a keyring reached over the session bus), when
//            one is reachable and its default collection is unlocked; the file
//            then holds only a reference ("keyring:" and the item's slot).
//            Without one the secret stays in the file itself ("file:" and the
//            secret), which only the file's mode protects.
#include <string>
#include <string_view>

#include "support/error.h"

namespace corvane::platform {

// The sealed form of the secret. The slot names the secret among this user's
// secrets of this program and is the same on every call for one file, so that
// sealing again replaces the stored copy instead of adding one.
Result<std::string> sealSecret(std::string_view secret, std::string_view slot);

// The plain secret behind a sealed form; an error when it cannot be opened
// here (sealed by another user or on another computer, keyring unreachable).
// Messages never contain the secret.
Result<std::string> openSealedSecret(std::string_view sealed);

}  // namespace corvane::platform
