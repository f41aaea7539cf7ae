#pragma once

namespace Vantor::platform {

// Makes conversions between wide strings and file-system paths exact on this
// platform: UTF-8 file names on POSIX whatever the locale says, native wide
// names on Windows. Idempotent; run once before any path is built from wide
// text (the foundation library does it while the program loads).
void initialisePathEncoding();

} // namespace Vantor::platform
