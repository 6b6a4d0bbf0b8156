// "OfxMessageSuite" versions 1 and 2. Nothing is shown to anyone: messages are formatted and
// counted, for the host and for the instance whose handle came with them.
#include <array>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <utility>

#include "effect_objects.h"
#include "host_state.h"
#include "instance_state.h"
#include "suites.h"

namespace recurva::host {
namespace {

// Turns a plug-in's variadic message calls into recorded messages and answers them at once. A C
// function pointer carries no host, so the templates make one set of functions per host slot, and
// the slot leads post() to its host. post() checks the handle and the type before it formats, so a
// refused message is not counted.
bool knownType(const std::string& type) {
  return type == kOfxMessageFatal || type == kOfxMessageError || type == kOfxMessageWarning ||
         type == kOfxMessageMessage || type == kOfxMessageLog || type == kOfxMessageQuestion;
}

std::string format(const char* pattern, va_list arguments) {
  va_list measure;
  // Measuring uses up a va_list, so it works on a copy and leaves the original for the second
  // pass.
  va_copy(measure, arguments);
  const int length = std::vsnprintf(nullptr, 0, pattern, measure);
  va_end(measure);
  if (length <= 0) return "";
  // One byte more for the terminator, trimmed again below: "frame %d" with 12 measures 8, is
  // written into 9 and returned as 8.
  std::string text(std::size_t(length) + 1, '\0');
  std::vsnprintf(text.data(), text.size(), pattern, arguments);
  text.resize(std::size_t(length));
  return text;
}

OfxStatus post(int slot, void* handle, const char* type, const char* id, const char* pattern,
               va_list arguments, bool persistent) {
  HostState* host = HostState::inSlot(slot);
  if (host == nullptr) return kOfxStatErrBadHandle;
  EffectObject* effect = nullptr;
  if (handle != nullptr) {
    effect = EffectObject::fromHandle(handle);
    if (effect == nullptr) return kOfxStatErrBadHandle;
  }
  if (type == nullptr || !knownType(type) || pattern == nullptr) return kOfxStatErrValue;
  PostedMessage message{type, id != nullptr ? id : "", format(pattern, arguments), persistent};
  host->recordMessage(message);
  // A descriptor's handle has no instance behind it, and a null handle no effect; such messages
  // count for the host alone.
  if (effect != nullptr && effect->instance != nullptr) effect->instance->countMessage(message);
  // Nobody is there to answer a question; the plug-in gets the affirmative.
  return message.type == kOfxMessageQuestion ? kOfxStatReplyYes : kOfxStatOK;
}

template <int Slot>
OfxStatus messageAt(void* handle, const char* type, const char* id, const char* pattern, ...) {
  va_list arguments;
  va_start(arguments, pattern);
  OfxStatus status = post(Slot, handle, type, id, pattern, arguments, false);
  va_end(arguments);
  return status;
}

template <int Slot>
OfxStatus persistentMessageAt(void* handle, const char* type, const char* id, const char* pattern,
                              ...) {
  va_list arguments;
  va_start(arguments, pattern);
  OfxStatus status = post(Slot, handle, type, id, pattern, arguments, true);
  va_end(arguments);
  return status;
}

// No message is on display, so checking the handle is all there is to do.
OfxStatus clearPersistentMessage(void* handle) {
  if (handle != nullptr && EffectObject::fromHandle(handle) == nullptr) {
    return kOfxStatErrBadHandle;
  }
  return kOfxStatOK;
}

template <std::size_t... Slot>
std::array<OfxMessageSuiteV1, sizeof...(Slot)> version1For(std::index_sequence<Slot...>) {
  return {OfxMessageSuiteV1{messageAt<int(Slot)>}...};
}

template <std::size_t... Slot>
std::array<OfxMessageSuiteV2, sizeof...(Slot)> version2For(std::index_sequence<Slot...>) {
  return {OfxMessageSuiteV2{messageAt<int(Slot)>, persistentMessageAt<int(Slot)>,
                            clearPersistentMessage}...};
}

}  // namespace

// The table is static, built on the first call, so the pointer stays valid. hostSlot must lie
// between 0 and kMaxHosts - 1, as it is used as an index unchecked.
const OfxMessageSuiteV1* messageSuiteV1(int hostSlot) {
  static const auto suites = version1For(std::make_index_sequence<kMaxHosts>{});
  return &suites[hostSlot];
}

const OfxMessageSuiteV2* messageSuiteV2(int hostSlot) {
  static const auto suites = version2For(std::make_index_sequence<kMaxHosts>{});
  return &suites[hostSlot];
}

}  // namespace recurva::host
