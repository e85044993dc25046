// Callback objects with the shape the Steam library calls into: three virtual operations in
// this slot order, then the flags byte and the callback id. The library delivers them from
// inside SteamAPI_RunCallbacks, on the main thread.
#pragma once

#include <cstdint>

#include "steam/steam_lib.h"

class CCallbackBase {
 public:
  CCallbackBase() = default;
  CCallbackBase(const CCallbackBase&) = delete;
  CCallbackBase& operator=(const CCallbackBase&) = delete;
  virtual void Run(void* param) = 0;
  virtual void Run(void* param, bool ioFailure, uint64_t callHandle) = 0;
  virtual int GetCallbackSizeBytes() = 0;

  static constexpr uint8_t kRegistered = 0x01;
  uint8_t m_nCallbackFlags = 0;
  int m_iCallback = 0;

 protected:
  ~CCallbackBase() = default;
};

// Sized after the library's result record of size Size.
template <int Size>
class CCallbackImpl : public CCallbackBase {
 public:
  int GetCallbackSizeBytes() override { return Size; }

 protected:
  ~CCallbackImpl() = default;
};

// A callback for one id, registered once and unregistered when destroyed.
template <class T, class P>
class CCallback final : public CCallbackImpl<sizeof(P)> {
 public:
  using Func = void (T::*)(P*);
  CCallback(T* target, Func func) : m_pObj(target), m_Func(func) {
    this->m_iCallback = P::k_iCallback;
    auto* reg = g_SteamApi.RegisterCallback;
    if (reg) {
      this->m_nCallbackFlags |= CCallbackBase::kRegistered;
      reg(this, P::k_iCallback);
    }
  }
  ~CCallback() { Unregister(); }
  void Unregister() {
    if (!(this->m_nCallbackFlags & CCallbackBase::kRegistered)) return;
    this->m_nCallbackFlags &= (uint8_t)~CCallbackBase::kRegistered;
    if (g_SteamApi.UnregisterCallback) g_SteamApi.UnregisterCallback(this);
  }
  void Run(void* param) override { (m_pObj->*m_Func)(static_cast<P*>(param)); }
  void Run(void* param, bool, uint64_t) override { Run(param); }

 private:
  T* m_pObj;
  Func m_Func;
};

// A result for one asynchronous call handle; runs its target only for that handle.
template <class T, class P>
class CCallResult final : public CCallbackBase {
 public:
  using Func = void (T::*)(P*, bool);
  CCallResult() { m_iCallback = P::k_iCallback; }
  ~CCallResult() { Cancel(); }
  void Set(uint64_t handle, T* target, Func func) {
    Cancel();
    m_hAPICall = handle;
    m_pObj = target;
    m_Func = func;
    if (handle && g_SteamApi.RegisterCallResult) g_SteamApi.RegisterCallResult(this, handle);
  }
  bool IsActive() const { return m_hAPICall != 0; }
  void Cancel() {
    if (!m_hAPICall) return;
    if (g_SteamApi.UnregisterCallResult) g_SteamApi.UnregisterCallResult(this, m_hAPICall);
    m_hAPICall = 0;
  }
  void Run(void*) override {}  // call results come only with their handle
  void Run(void* param, bool ioFailure, uint64_t handle) override {
    if (handle != m_hAPICall) return;
    m_hAPICall = 0;  // cleared first: the target may bind it again, or delete this
    (m_pObj->*m_Func)(static_cast<P*>(param), ioFailure);
  }
  int GetCallbackSizeBytes() override { return (int)sizeof(P); }

 private:
  uint64_t m_hAPICall = 0;
  T* m_pObj = nullptr;
  Func m_Func = nullptr;
};
