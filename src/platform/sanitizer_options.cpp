// The sanitizer build's default options, compiled into every program that links the core.
//
// GCC 12's LeakSanitizer guesses where a dynamic TLS block begins from the 16 bytes before it
// when the block starts 16 bytes into a page; under AddressSanitizer those bytes are a heap
// chunk's header, and the guessed range (the driver's threads and libraries loaded at run time
// use dynamic TLS) faults inside the leak check at exit ("Tracer caught signal 11"). Without
// the __tls_get_addr interception the blocks are still reached as ordinary heap blocks through
// each thread's vector of TLS blocks, so no leak check is lost.
#if defined(__SANITIZE_ADDRESS__)
extern "C" const char* __asan_default_options() { return "intercept_tls_get_addr=0"; }
#endif
