// The Windows addon takes its Node-API functions from the executable that loads it, whatever its
// name: node.exe, electron.exe, an editor, a renamed copy. The import library names NODE.EXE (a
// DLL must name the module of each import), but it is delay-loaded, so the loader never looks
// for a module of that name: the hook below answers it with the process's own executable.
//
// Every import is bound when the DLL is attached, before Node calls the module's registration:
// a function the host does not export then fails the load, which Node reports as an error,
// instead of ending the process at the first call; no thread ever binds one lazily; and no call
// goes through dlltool's lazy thunk, which keeps the integer argument registers across the
// binding but not xmm0-xmm3, so a floating-point argument would be lost on a first call.
#include <windows.h>
// After windows.h, which it needs.
#include <delayimp.h>

#include <cstdlib>
#include <cstring>

namespace {

// The module name in the import library, from the headers package's list.
constexpr const char* kNodeModule = "NODE.EXE";

FARPROC WINAPI bind_to_host(unsigned notification, PDelayLoadInfo info) {
  if (notification == dliNotePreLoadLibrary && _stricmp(info->szDll, kNodeModule) == 0) {
    return reinterpret_cast<FARPROC>(GetModuleHandleW(nullptr));
  }
  return nullptr;
}

// Set while the imports are bound when the host lacks one of them.
bool g_missing_import = false;

// What a missing import's slot holds until the failed load unmaps the DLL: never called.
void WINAPI missing_import() {
  std::abort();
}

FARPROC WINAPI note_failure(unsigned notification, PDelayLoadInfo /*info*/) {
  if (notification == dliFailGetProc) {
    g_missing_import = true;
    return reinterpret_cast<FARPROC>(&missing_import);
  }
  // dliFailLoadLib cannot come: the host's module is always there. Null raises the helper's
  // own exception, as for any other failure.
  return nullptr;
}

}  // namespace

// NOLINTBEGIN(bugprone-reserved-identifier): the names are fixed by mingw-w64's runtime, dlltool
// and the linker.
extern "C" {
// The helper in mingw-w64's runtime (libmingwex) calls the hooks by these names.
PfnDliHook __pfnDliNotifyHook2 = bind_to_host;
PfnDliHook __pfnDliFailureHook2 = note_failure;

FARPROC WINAPI __delayLoadHelper2(PCImgDelayDescr descriptor, FARPROC* slot);
// The delay-import library's descriptor of NODE.EXE, named by dlltool after the library's file
// (see CMakeLists.txt). GNU ld does not enter it in the image's delay-import directory, where
// __HrLoadAllImportsForDll would look for it, so the slots are walked here.
extern const ImgDelayDescr __DELAY_IMPORT_DESCRIPTOR_node_api_delay_lib;
extern IMAGE_DOS_HEADER __ImageBase;

// Only the host's module is asked for, no library is loaded: allowed under the loader's lock.
BOOL WINAPI DllMain(HINSTANCE /*instance*/, DWORD reason, LPVOID /*reserved*/) {
  if (reason != DLL_PROCESS_ATTACH) return TRUE;
  const ImgDelayDescr& node = __DELAY_IMPORT_DESCRIPTOR_node_api_delay_lib;
  char* base = reinterpret_cast<char*>(&__ImageBase);
  auto* slot = reinterpret_cast<FARPROC*>(base + node.rvaIAT);
  const auto* name = reinterpret_cast<const IMAGE_THUNK_DATA*>(base + node.rvaINT);
  for (; name->u1.AddressOfData != 0; ++name, ++slot) __delayLoadHelper2(&node, slot);
  return g_missing_import ? FALSE : TRUE;
}
}
// NOLINTEND(bugprone-reserved-identifier)
