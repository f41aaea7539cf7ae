// Verifying a minisign signature needs nothing of Windows: the portable
// implementation serves both systems.
#include "CodeSignature_posix.cpp"
