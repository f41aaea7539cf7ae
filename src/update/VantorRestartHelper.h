#pragma once

#include <string>

namespace Vantor {

// The two hand-overs of the updater's self-replacement. The running program
// starts its downloaded successor under a temporary name; that successor,
// started with "--rename", moves itself over the real program and starts the
// real one again.
namespace VantorRestartHelper {

// The executable's directory joined with VANTOR_TEMP_FILE.
std::wstring tempVantorPath();

// Starts the temporary program with "--rename" and the running program's
// file name, without waiting for it. Always true: whether the program could
// be started is only logged.
bool startTempVantor();

// The switch ("-replaced") that the replaced program is started with: it
// tells that program it has just put itself in place, so that a newer
// build still offered to it is refused instead of fetched once more (a
// build served under a version it does not have would otherwise be fetched
// and started again and again).
constexpr const wchar_t* kJustReplacedSwitch = L"replaced";

// Runs inside the temporary program: replaces the program called name, in
// the executable's directory, by this very program and starts it with the
// switch above as its only argument. True when the real program was
// replaced and started; on failure the real program is left as it was.
bool renameTempVantor(const std::wstring& name);

} // namespace VantorRestartHelper

} // namespace Vantor
