// Gives back what the bundle's private C++ runtime allocates for itself when the bundle is
// loaded, when it is unloaded: hosts that rescan or reload plug-ins would otherwise grow by it
// on every load.
//
// The runtime keeps an emergency pool (some 70 KiB from malloc, taken by its static
// initialisation) for exceptions thrown while memory is exhausted, and never frees it: in a
// program it lives until exit. Inside a bundle a new copy comes with every load. The runtime
// offers __gnu_cxx::__freeres for exactly this (memory checkers call it at exit).
//
// Linked only into the shipped bundle: a sanitizer build uses the process's runtime, whose
// pool is not the bundle's to free.
namespace __gnu_cxx {
void __freeres();
}

namespace {

// Runs when the bundle is unloaded (or the process exits), after the last action; nothing of
// the bundle throws any more then.
__attribute__((destructor)) void freePrivateRuntime() { __gnu_cxx::__freeres(); }

}  // namespace
