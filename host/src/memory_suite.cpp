// "OfxMemorySuite" version 1. Blocks are tracked, so freeing one the host never handed out
// answers kOfxStatErrBadHandle instead of corrupting the heap.
#include <cstdlib>
#include <mutex>
#include <unordered_set>

#include "suites.h"

namespace recurva::host {
namespace {

std::mutex gBlocksMutex;
std::unordered_set<void*> gBlocks;

OfxStatus memoryAlloc(void* /*handle*/, size_t nBytes, void** allocatedData) {
  if (allocatedData == nullptr) return kOfxStatErrValue;
  void* data = std::malloc(nBytes == 0 ? 1 : nBytes);
  if (data == nullptr) return kOfxStatErrMemory;
  std::lock_guard lock(gBlocksMutex);
  gBlocks.insert(data);
  *allocatedData = data;
  return kOfxStatOK;
}

OfxStatus memoryFree(void* allocatedData) {
  std::lock_guard lock(gBlocksMutex);
  if (gBlocks.erase(allocatedData) == 0) return kOfxStatErrBadHandle;
  std::free(allocatedData);
  return kOfxStatOK;
}

const OfxMemorySuiteV1 kMemorySuite = {memoryAlloc, memoryFree};

}  // namespace

const OfxMemorySuiteV1* memorySuite() { return &kMemorySuite; }

}  // namespace recurva::host
