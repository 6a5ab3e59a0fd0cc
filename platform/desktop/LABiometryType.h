#pragma once
// The kind of biometry a device offers for local authentication. Its own header, so a screen
// that only names the kind (a settings row's summary) does not take in the authentication
// itself (PAM, the awaitable evaluation).

namespace orvale::platform {

enum class LABiometryType { none, touchID, faceID, opticID };

}  // namespace orvale::platform
