// Ptr<T> and WeakPtr<T>: the reference-counted handles over VObject.
//
// A Ptr holds exactly one reference on the object it points to; copying adds one,
// releasing drops one, and the thread whose release takes the count to zero deletes
// the object. Every change of the pointer held in a handle is an atomic exchange and
// every count change an atomic increment or decrement, so handles to one object may
// be copied and released on different threads at once. A single handle variable that
// two threads assign concurrently must still be guarded by its owner's lock.
//
// A WeakPtr observes an object without keeping it alive; Lock() gives a Ptr while the
// object lives and an empty one afterwards.
//
// Conversions: Ptr<Derived> converts to Ptr<Base> implicitly. The other direction,
// from a base handle to the class the caller knows the object to be, is explicit:
// PtrCast<Derived>(base).
#pragma once

#include <atomic>
#include <cstddef>
#include <type_traits>
#include <utility>

#include "base/VObject.h"

template <typename T>
class WeakPtr;

template <typename T>
class Ptr {
 public:
  using element_type = T;

  Ptr() noexcept = default;
  Ptr(std::nullptr_t) noexcept {}
  Ptr(T* raw) noexcept : m_p(raw) { AddRef(raw); }
  Ptr(const Ptr& other) noexcept : m_p(other.get()) { AddRef(m_p.load(std::memory_order_relaxed)); }
  Ptr(Ptr&& other) noexcept : m_p(other.m_p.exchange(nullptr, std::memory_order_acq_rel)) {}
  template <typename U, typename = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  Ptr(const Ptr<U>& other) noexcept : m_p(other.get()) {
    AddRef(m_p.load(std::memory_order_relaxed));
  }
  ~Ptr() { Release(); }

  /// Takes the other handle's object: increments it before the old one is let go,
  /// so assigning a handle to itself keeps the object alive.
  Ptr& operator=(const Ptr& other) noexcept {
    T* incoming = other.get();
    AddRef(incoming);
    T* old = m_p.exchange(incoming, std::memory_order_acq_rel);
    DropRef(old);
    return *this;
  }
  Ptr& operator=(Ptr&& other) noexcept {
    if (this != &other) {
      T* incoming = other.m_p.exchange(nullptr, std::memory_order_acq_rel);
      DropRef(m_p.exchange(incoming, std::memory_order_acq_rel));
    }
    return *this;
  }
  template <typename U, typename = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  Ptr& operator=(const Ptr<U>& other) noexcept {
    Assign(other.get());
    return *this;
  }
  Ptr& operator=(T* raw) noexcept {
    Assign(raw);
    return *this;
  }
  Ptr& operator=(std::nullptr_t) noexcept {
    Release();
    return *this;
  }

  /// Holds `raw` instead; the increment precedes the release of the old object.
  void Assign(T* raw) noexcept {
    AddRef(raw);
    DropRef(m_p.exchange(raw, std::memory_order_acq_rel));
  }
  /// Empties the handle; deletes the object when this was its last reference.
  void Release() noexcept { DropRef(m_p.exchange(nullptr, std::memory_order_acq_rel)); }

  T* get() const noexcept { return m_p.load(std::memory_order_relaxed); }
  T* GetRaw() const noexcept { return get(); }
  T* operator->() const noexcept { return get(); }
  T& operator*() const noexcept { return *get(); }
  explicit operator bool() const noexcept { return get() != nullptr; }
  bool IsNull() const noexcept { return get() == nullptr; }

  template <typename U>
  bool operator==(const Ptr<U>& other) const noexcept {
    return get() == other.get();
  }
  bool operator==(const T* raw) const noexcept { return get() == raw; }
  bool operator==(std::nullptr_t) const noexcept { return get() == nullptr; }

 private:
  friend class WeakPtr<T>;
  struct AdoptTag {};
  /// Takes over a reference that the caller has already added.
  Ptr(T* raw, AdoptTag) noexcept : m_p(raw) {}

  static void AddRef(T* p) noexcept {
    if (p != nullptr) static_cast<const VObject*>(p)->GetPointerCount()->AddReference();
  }
  static void DropRef(T* p) noexcept {
    if (p != nullptr && static_cast<const VObject*>(p)->GetPointerCount()->DropReference() == 0) {
      delete static_cast<VObject*>(const_cast<std::remove_const_t<T>*>(p));
    }
  }

  std::atomic<T*> m_p{nullptr};
};

/// The handle `from` seen as the class the caller knows its object to be.
template <typename To, typename From>
Ptr<To> PtrCast(const Ptr<From>& from) noexcept {
  return Ptr<To>(static_cast<To*>(from.get()));
}

template <typename T>
class WeakPtr {
 public:
  WeakPtr() noexcept = default;
  WeakPtr(T* raw) noexcept { Assign(raw); }
  WeakPtr(const Ptr<T>& p) noexcept { Assign(p.get()); }
  WeakPtr(const WeakPtr& other) noexcept : m_p(other.m_p), m_count(other.m_count) {
    if (m_count != nullptr) m_count->AddHolder();
  }
  ~WeakPtr() {
    if (m_count != nullptr) m_count->Release();
  }

  WeakPtr& operator=(const WeakPtr& other) noexcept {
    if (this != &other) {
      VObjectPointerCount* incoming = other.m_count;
      if (incoming != nullptr) incoming->AddHolder();
      if (m_count != nullptr) m_count->Release();
      m_p = other.m_p;
      m_count = incoming;
    }
    return *this;
  }
  WeakPtr& operator=(const Ptr<T>& p) noexcept {
    Assign(p.get());
    return *this;
  }
  WeakPtr& operator=(T* raw) noexcept {
    Assign(raw);
    return *this;
  }

  /// A new Ptr to the object while it lives, else an empty Ptr.
  Ptr<T> Lock() const noexcept {
    if (m_count == nullptr || !m_count->AddReferenceIfAlive()) return Ptr<T>();
    return Ptr<T>(m_p, typename Ptr<T>::AdoptTag{});
  }
  /// True when the object has gone (or the handle is empty).
  bool IsExpired() const noexcept { return m_count == nullptr || m_count->GetReferenceCount() == 0; }

 private:
  void Assign(T* raw) noexcept {
    VObjectPointerCount* incoming =
        raw != nullptr ? static_cast<const VObject*>(raw)->GetPointerCount() : nullptr;
    if (incoming != nullptr) incoming->AddHolder();
    if (m_count != nullptr) m_count->Release();
    m_p = raw;
    m_count = incoming;
  }

  T* m_p = nullptr;
  VObjectPointerCount* m_count = nullptr;
};
