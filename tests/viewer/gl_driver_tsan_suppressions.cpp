// ThreadSanitizer cannot see the software GL driver's own synchronisation
// (it is not instrumented and hands work to its rasteriser threads through
// futexes), so it reports races between the driver's threads that are not
// there. Reports with a frame inside the driver are dropped; races between
// our own functions are still reported in full.
extern "C" const char* __tsan_default_suppressions() {
    return "race:swrast_dri.so\n"
           "race:libLLVM\n"
           "race:libGLX_mesa.so\n"
           "race:libglapi.so\n";
}
