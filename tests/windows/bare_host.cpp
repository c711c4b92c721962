// A host that exports no Node-API function loads the Windows addon named on its command line:
// the load must fail in the addon's initialization (ERROR_DLL_INIT_FAILED, which Node reports as
// an error), not succeed and leave the first call to end the process. Run by .ci/windows.sh.
#include <windows.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: modpath_bare_host ADDON\n", stderr);
    return 2;
  }
  HMODULE addon = LoadLibraryExA(argv[1], nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (addon != nullptr) {
    std::puts("bare host: the addon loaded without the Node-API functions it imports");
    return 1;
  }
  const DWORD error = GetLastError();
  std::printf("bare host: the addon's load failed, error %lu (%s)\n", error,
              error == ERROR_DLL_INIT_FAILED ? "its initialization, as it should"
                                             : "not its initialization");
  return error == ERROR_DLL_INIT_FAILED ? 0 : 1;
}
