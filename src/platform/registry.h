// Stand-in for the Windows registry calls the library makes: keys and string
// values read from a registry file in the REGEDIT4 text format.
#ifndef SABLEX_PLATFORM_REGISTRY_H
#define SABLEX_PLATFORM_REGISTRY_H

#include <string>

typedef struct RegKeyRecord* HKEY;
typedef long LONG;
typedef unsigned long DWORD;

#define HKEY_LOCAL_MACHINE (reinterpret_cast<HKEY>(static_cast<long>(0x80000002)))
constexpr LONG ERROR_SUCCESS = 0;
constexpr LONG ERROR_FILE_NOT_FOUND = 2;
constexpr LONG ERROR_MORE_DATA = 234;
constexpr DWORD REG_SZ = 1;

// Opens `subkey` under a root key; ERROR_FILE_NOT_FOUND when the registry
// file or the key is missing. Close the key with RegCloseKey.
LONG RegOpenKeyA(HKEY root, const char* subkey, HKEY* result);
// Reads a string value into data (size in *size, including the NUL):
// ERROR_MORE_DATA with the needed size when it does not fit,
// ERROR_FILE_NOT_FOUND when the value is missing. `reserved` is unused.
LONG RegQueryValueExA(HKEY key, const char* name, DWORD* reserved, DWORD* type,
                      unsigned char* data, DWORD* size);
LONG RegCloseKey(HKEY key);

// The registry file in use: $SABLEX_REGISTRY, else
// $XDG_CONFIG_HOME/sablex/registry.reg (or ~/.config/sablex/registry.reg)
// when it exists, else /etc/sablex/registry.reg. Empty when none is named.
std::string reg_file_path();

#endif
