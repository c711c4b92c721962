// What the C++ library of WASI without threads leaves out: the hook through which a thread_local
// object's destructor is registered. There is one thread, and it ends with the module's
// instance, whose memory goes with it, so nothing is registered.
// NOLINTNEXTLINE(bugprone-reserved-identifier): the name the C++ ABI gives it.
extern "C" int __cxa_thread_atexit(void (*)(void*), void*, void*) {
  return 0;
}
