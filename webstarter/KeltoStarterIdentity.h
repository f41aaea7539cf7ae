#pragma once

// The starter's fixed names. Web pages on Windows refer to the control by
// its class identifier, so none of these may ever change once shipped; the
// Windows build registers them, the Linux build uses only the texts.

#include <cstdint>

namespace KeltoStarter {

// A COM identifier, laid out as the Windows GUID structure.
struct Guid {
    uint32_t data1;
    uint16_t data2;
    uint16_t data3;
    uint8_t data4[8];
};

// {2415BA0A-08A6-43CB-AC2A-3D86D48F2FD1}: what a page's <object classid> names.
inline constexpr Guid CONTROL_CLSID = {0x2415BA0A, 0x08A6, 0x43CB, {0xAC, 0x2A, 0x3D, 0x86, 0xD4, 0x8F, 0x2F, 0xD1}};
// {7254211B-2445-4B99-885A-19D665867FD1}: the type library "KeltoStarterLib" 1.0.
inline constexpr Guid TYPE_LIBRARY_ID = {0x7254211B, 0x2445, 0x4B99, {0x88, 0x5A, 0x19, 0xD6, 0x65, 0x86, 0x7F, 0xD1}};
// {6725C242-5F27-4A2E-AADC-0BCA180DE998}: the dispatch interface "_DKeltoStarter".
inline constexpr Guid DISPATCH_IID = {0x6725C242, 0x5F27, 0x4A2E, {0xAA, 0xDC, 0x0B, 0xCA, 0x18, 0x0D, 0xE9, 0x98}};
// {3C33B64B-5E7F-4954-B3B6-37F0DC0AAD99}: the event interface "_DKeltoStarterEvents".
inline constexpr Guid EVENTS_IID = {0x3C33B64B, 0x5E7F, 0x4954, {0xB3, 0xB6, 0x37, 0xF0, 0xDC, 0x0A, 0xAD, 0x99}};
// {D48C2D83-4E85-42CF-BEEA-F3A55F53E271}: the (empty) property page.
inline constexpr Guid PROPERTY_PAGE_CLSID = {0xD48C2D83, 0x4E85, 0x42CF, {0xBE, 0xEA, 0xF3, 0xA5, 0x5F, 0x53, 0xE2, 0x71}};

inline constexpr char CONTROL_PROGID[] = "KELTOSTARTER.KeltoStarterCtrl.1";
inline constexpr char PROPERTY_PAGE_PROGID[] = "KELTOSTARTER.KeltoStarterPropPage.1";
inline constexpr char TYPE_LIBRARY_NAME[] = "KeltoStarterLib";
inline constexpr uint32_t CONTROL_MISC_STATUS = 0x20491;

inline constexpr char PRODUCT_DESCRIPTION[] = "Kelto 2.0 Web Launcher";
inline constexpr char COMPANY_NAME[] = "Orvane Games";
inline constexpr char FILE_VERSION[] = "1.0.0.1";

// Where the game's installer records the installation, in the machine store.
inline constexpr char GAME_KEY[] = "SOFTWARE\\Orvane Games\\Kelto";
inline constexpr char DIRECTORY_VALUE[] = "Directory";
inline constexpr char LAUNCHER_VALUE[] = "Launcher";

// The address scheme that reaches the starter from a page outside Windows.
inline constexpr char URL_SCHEME[] = "kelto";

} // namespace KeltoStarter
