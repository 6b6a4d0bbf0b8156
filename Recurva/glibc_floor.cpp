// The bundle's C library floor: glibc 2.28, where the hosts of the VFX Reference Platform run.
//
// The C++ runtime is linked into the bundle from the toolchain's static archives, which were
// built against a newer glibc and ask for symbols that older ones lack (or have under an older
// version). Each is defined here, inside the bundle (hidden: the version script keeps every
// symbol but the two entry points local), so the static linker resolves the archives'
// references to these definitions and the bundle asks the C library only for symbols that
// 2.28 has. The effect's own calls of exp and log are bound to their older versions, which
// compute the same bits.
//
// Linked only into the shipped bundle: a sanitizer build takes the C++ runtime, and all of
// this, from the process.
#include <dlfcn.h>
#include <link.h>
#include <linux/futex.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>

// ---- exp and log --------------------------------------------------------------------------
// Since glibc 2.29 libm exports exp and log a second time, without the error-reporting wrapper
// of the old versions; the computation is the same. The old exp returns exactly what the new
// one does (the wrapper only sets errno). The old log differs in one case: below zero it
// returns a positive NaN where the new one returns the NaN of 0 / 0, so that case is computed
// here as the new version computes it.
// RECURVA_GLIBC_BASE names the first version glibc has on the processor (set by the build).
extern "C" double recurvaExpBase(double);
extern "C" double recurvaLogBase(double);
__asm__(".symver recurvaExpBase,exp@" RECURVA_GLIBC_BASE);
__asm__(".symver recurvaLogBase,log@" RECURVA_GLIBC_BASE);

extern "C" double exp(double x) noexcept { return recurvaExpBase(x); }

extern "C" double log(double x) noexcept {
  if (x < 0.0) return (x - x) / (x - x);
  return recurvaLogBase(x);
}

// ---- __libc_single_threaded (2.32) --------------------------------------------------------
// A hint that lets the runtime skip atomic operations while a process has one thread. Never
// claiming that is always correct.
extern "C" {
char __libc_single_threaded = 0;
}

// ---- pthread_once (2.34 in libc; before that only in libpthread) --------------------------
// The runtime's once-flags are private to the bundle, so its own implementation serves them:
// 0 not run, 1 running, 2 done. Waiters sleep on the flag; an initialiser that throws leaves
// the flag at 0 for the next caller, as pthread_once does.
namespace {

long futex(int* word, int operation, int value) {
  return syscall(SYS_futex, word, operation, value, nullptr, nullptr, 0);
}

}  // namespace

extern "C" int pthread_once(pthread_once_t* once, void (*init)(void)) {
  int* flag = reinterpret_cast<int*>(once);
  for (;;) {
    int state = __atomic_load_n(flag, __ATOMIC_ACQUIRE);
    if (state == 2) return 0;
    if (state == 0 &&
        __atomic_compare_exchange_n(flag, &state, 1, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE)) {
      try {
        init();
      } catch (...) {
        __atomic_store_n(flag, 0, __ATOMIC_RELEASE);
        futex(flag, FUTEX_WAKE_PRIVATE, INT_MAX);
        throw;
      }
      __atomic_store_n(flag, 2, __ATOMIC_RELEASE);
      futex(flag, FUTEX_WAKE_PRIVATE, INT_MAX);
      return 0;
    }
    if (state == 1) futex(flag, FUTEX_WAIT_PRIVATE, 1);
  }
}

// ---- __pthread_key_create (2.34 in libc) --------------------------------------------------
// The runtime only tests its address, to tell whether threads may exist (then it takes its
// locks, through pthread_mutex_lock, which libc has always had). Defined, it says they may,
// which is always safe. Nothing in the bundle creates thread keys.
extern "C" int __pthread_key_create(pthread_key_t*, void (*)(void*)) { return EAGAIN; }

// ---- _dl_find_object (2.35) ---------------------------------------------------------------
// The unwinder's way to find the exception tables of the object holding an address; found
// here as the unwinder found them before 2.35, by walking the loaded objects.
namespace {

struct ObjectSearch {
  std::uintptr_t address;
  dl_find_object* result;
};

int inspectObject(dl_phdr_info* info, std::size_t, void* data) {
  auto& search = *static_cast<ObjectSearch*>(data);
  std::uintptr_t low = UINTPTR_MAX, high = 0;
  bool holds = false;
  void* ehFrame = nullptr;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& segment = info->dlpi_phdr[i];
    const std::uintptr_t start = info->dlpi_addr + segment.p_vaddr;
    if (segment.p_type == PT_LOAD) {
      const std::uintptr_t end = start + segment.p_memsz;
      if (start < low) low = start;
      if (end > high) high = end;
      if (search.address >= start && search.address < end) holds = true;
    } else if (segment.p_type == PT_GNU_EH_FRAME) {
      ehFrame = reinterpret_cast<void*>(start);
    }
  }
  if (!holds) return 0;
  *search.result = dl_find_object{};
  search.result->dlfo_map_start = reinterpret_cast<void*>(low);
  search.result->dlfo_map_end = reinterpret_cast<void*>(high);
  search.result->dlfo_eh_frame = ehFrame;
  return 1;
}

}  // namespace

extern "C" int _dl_find_object(void* address, dl_find_object* result) noexcept {
  ObjectSearch search{reinterpret_cast<std::uintptr_t>(address), result};
  return dl_iterate_phdr(inspectObject, &search) != 0 ? 0 : -1;
}

// ---- arc4random (2.36) --------------------------------------------------------------------
// Reached only through std::random_device, which the bundle never constructs; from the
// kernel's generator (getentropy, 2.25), aborting where that fails, as glibc's does.
extern "C" std::uint32_t arc4random() noexcept {
  std::uint32_t value;
  if (getentropy(&value, sizeof value) != 0) std::abort();
  return value;
}
