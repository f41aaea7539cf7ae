#ifndef KELTO_STARTER_H
#define KELTO_STARTER_H

/* The web starter: tells a web page whether the game is installed and
 * starts its launcher with a token from the page. Plain C, so any host can
 * load it; the library exports these five functions and nothing else. */

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32)
#define KELTO_STARTER_API __declspec(dllexport)
#else
#define KELTO_STARTER_API __attribute__((visibility("default")))
#endif

/* Results of startLauncher. */
enum KeltoStartResult {
    KELTO_STARTED = 0,
    KELTO_TOKEN_REFUSED = -2,          /* missing, empty, too long or not one plain argument */
    KELTO_KEY_MISSING = -3,            /* the game's key is not in the machine store */
    KELTO_DIRECTORY_UNREADABLE = -4,   /* "Directory" absent or not a string */
    KELTO_DIRECTORY_LENGTH = -5,       /* "Directory" empty or too long */
    KELTO_LAUNCHER_UNREADABLE = -6,    /* "Launcher" absent or not a string */
    KELTO_LAUNCHER_LENGTH = -7,        /* "Launcher" empty or too long */
    KELTO_PATH_NOT_BUILT = -8,         /* no program path inside the game's directory */
    KELTO_PARAMETERS_NOT_BUILT = -9,   /* the launcher's parameters would be too long */
    KELTO_START_FAILED = -10           /* the system could not start the program */
};

/* Registration results, the standard self-registration codes: 0x80040200
 * and 0x80040201 read as signed 32-bit values, written without a cast so
 * that C and C++ callers take them alike. */
#define KELTO_REGISTERED 0
#define KELTO_SELFREG_E_TYPELIB (-0x7FFBFE00)
#define KELTO_SELFREG_E_CLASS (-0x7FFBFDFF)

/* True when the machine store names a game directory (1 to 259 characters). */
KELTO_STARTER_API bool isGameInstalled(void);

/* Starts the game's launcher, without a shell, in the game's directory with
 * the two arguments "-t" and token (UTF-8). One of KeltoStartResult. */
KELTO_STARTER_API int32_t startLauncher(const char* token);

/* The interface version: always 1. */
KELTO_STARTER_API int32_t getAxVersion(void);

/* Makes the command "kelto-starter" installed beside this library the
 * current user's handler of kelto:// addresses, or removes it again.
 * KELTO_REGISTERED or KELTO_SELFREG_E_CLASS. */
KELTO_STARTER_API int32_t DllRegisterServer(void);
KELTO_STARTER_API int32_t DllUnregisterServer(void);

#ifdef __cplusplus
}
#endif

#endif
