#ifndef RECURVA_CLI_CPU_SLOTS_H
#define RECURVA_CLI_CPU_SLOTS_H

#include <condition_variable>
#include <mutex>

// The command's CPU budget (--threads): a count of slots, one per CPU the command may keep busy.
// A render takes every slot at once, since the host's pool runs one thread per slot; a writer
// takes one slot for each strip of rows it encodes, so a render waiting for the CPUs waits at
// most for one strip. A waiting render goes first: writers take no new slot while it waits.
// A budget of every CPU needs no slots: the system cannot give more, and writers running beside
// a render fill what its unequal bands leave idle (measured: a 96-frame 1080p loop into PNG
// files took 0.72 times as long on a busy machine as with the render holding every CPU).
namespace recurva::cli {

class CpuSlots {
 public:
  // Unless `enforced`, taking a slot never waits: a budget of every CPU the process may run on
  // is kept by the system itself, and the writers may then use what a render leaves idle.
  explicit CpuSlots(unsigned count, bool enforced = true);
  CpuSlots(const CpuSlots&) = delete;
  CpuSlots& operator=(const CpuSlots&) = delete;

  unsigned count() const { return _count; }

  void takeAll();
  void releaseAll();
  void takeOne();
  void releaseOne();
  // Several slots at once (at most count()), for a writer that encodes on several threads.
  void takeSome(unsigned n);
  void releaseSome(unsigned n);

 private:
  const unsigned _count;
  unsigned _free;
  const bool _enforced;
  unsigned _allWanted = 0;  // renders waiting for every slot
  unsigned _severalWanted = 0;  // writers waiting for more than one
  std::mutex _mutex;
  std::condition_variable _allFree;  // for renders
  std::condition_variable _oneFree;  // for writers
};

// Holds one slot for its lifetime; a null budget holds nothing.
class OneSlot {
 public:
  explicit OneSlot(CpuSlots* slots) : _slots(slots) {
    if (_slots) _slots->takeOne();
  }
  ~OneSlot() {
    if (_slots) _slots->releaseOne();
  }
  OneSlot(const OneSlot&) = delete;
  OneSlot& operator=(const OneSlot&) = delete;

 private:
  CpuSlots* _slots;
};

// Holds `n` slots for its lifetime (one thread encoding on n); a null budget holds nothing.
class SomeSlots {
 public:
  SomeSlots(CpuSlots* slots, unsigned n) : _slots(slots), _n(n) {
    if (_slots) _slots->takeSome(_n);
  }
  ~SomeSlots() {
    if (_slots) _slots->releaseSome(_n);
  }
  SomeSlots(const SomeSlots&) = delete;
  SomeSlots& operator=(const SomeSlots&) = delete;

 private:
  CpuSlots* _slots;
  unsigned _n;
};

// Holds every slot for its lifetime.
class AllSlots {
 public:
  explicit AllSlots(CpuSlots& slots) : _slots(slots) { _slots.takeAll(); }
  ~AllSlots() { _slots.releaseAll(); }
  AllSlots(const AllSlots&) = delete;
  AllSlots& operator=(const AllSlots&) = delete;

 private:
  CpuSlots& _slots;
};

}  // namespace recurva::cli

#endif
