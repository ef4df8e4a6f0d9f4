// Helpers for VST3 references on both sides of the interface:
//  - IPtr<T>: owns one reference to a VST3 object and releases it exactly once;
//  - query<I>(obj): queryInterface as an IPtr (empty when the object does not answer);
//  - Object<I...>: a reference-counted implementation of FUnknown for a class that
//    implements the interfaces I... (queryInterface answers FUnknown, each I and every
//    interface I extends; any other id gives kNoInterface);
//  - make_object<T>(args...): a new T as an IPtr.
#pragma once

#include <atomic>
#include <cstddef>
#include <type_traits>
#include <utility>

#include "host/vst3/base.h"

namespace korvel::vst3 {

template <class T>
class IPtr {
public:
    IPtr() = default;
    IPtr(std::nullptr_t) {}

    // Takes over a reference the caller already holds (a new object, an out-parameter).
    static IPtr adopt(T* object) {
        IPtr ptr;
        ptr.object_ = object;
        return ptr;
    }
    // Takes a reference of its own (addRef) to an object the caller merely borrows.
    static IPtr share(T* object) {
        if (object != nullptr) object->addRef();
        return adopt(object);
    }

    IPtr(const IPtr& other) : object_(other.object_) {
        if (object_ != nullptr) object_->addRef();
    }
    IPtr(IPtr&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    IPtr(const IPtr<U>& other) : object_(other.get()) {
        if (object_ != nullptr) object_->addRef();
    }
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    IPtr(IPtr<U>&& other) noexcept : object_(other.detach()) {}

    IPtr& operator=(IPtr other) noexcept {
        std::swap(object_, other.object_);
        return *this;
    }
    ~IPtr() { reset(); }

    void reset() {
        if (T* old = std::exchange(object_, nullptr)) old->release();
    }
    // Hands the reference to the caller, who must release it.
    T* detach() { return std::exchange(object_, nullptr); }
    // Drops the current reference and gives the address an out-parameter fills.
    void** put() {
        reset();
        return reinterpret_cast<void**>(&object_);
    }

    T* get() const { return object_; }
    T* operator->() const { return object_; }
    T& operator*() const { return *object_; }
    explicit operator bool() const { return object_ != nullptr; }
    bool operator==(const IPtr& other) const { return object_ == other.object_; }
    bool operator==(std::nullptr_t) const { return object_ == nullptr; }

private:
    T* object_ = nullptr;
};

// Asks `object` for interface I. Only an answer of kResultOk with an object is kept.
template <class I>
IPtr<I> query(FUnknown* object) {
    if (object == nullptr) return {};
    void* out = nullptr;
    if (object->queryInterface(I::iid.data(), &out) != kResultOk || out == nullptr) return {};
    return IPtr<I>::adopt(static_cast<I*>(out));
}
template <class I, class T>
IPtr<I> query(const IPtr<T>& object) {
    return query<I>(static_cast<FUnknown*>(object.get()));
}

namespace detail {
// True when `iid` names I or any interface I extends.
template <class I>
bool answers(const char* iid) {
    if (I::iid.matches(iid)) return true;
    if constexpr (std::is_void_v<typename I::Base>) {
        return false;
    } else {
        return answers<typename I::Base>(iid);
    }
}
template <class First, class...>
struct FirstOf {
    using type = First;
};
}  // namespace detail

template <class... Interfaces>
class Object : public Interfaces... {
public:
    tresult queryInterface(const TUID iid, void** obj) override {
        if (obj == nullptr) return kInvalidArgument;
        *obj = nullptr;
        if (iid == nullptr) return kNoInterface;
        const bool found = (find<Interfaces>(iid, obj) || ...);
        if (!found) return kNoInterface;
        addRef();
        return kResultOk;
    }
    uint32 addRef() override { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }
    uint32 release() override {
        const uint32 left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (left == 0) delete this;
        return left;
    }

    // This object as FUnknown (through its first interface).
    FUnknown* unknown() {
        return static_cast<FUnknown*>(static_cast<typename detail::FirstOf<Interfaces...>::type*>(this));
    }
    uint32 ref_count() const { return refs_.load(std::memory_order_relaxed); }

protected:
    Object() = default;
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;
    virtual ~Object() = default;

private:
    template <class I>
    bool find(const char* iid, void** obj) {
        if (!detail::answers<I>(iid)) return false;
        *obj = static_cast<I*>(this);
        return true;
    }

    std::atomic<uint32> refs_{1};
};

// A new T (an Object) with its one reference owned by the returned IPtr.
template <class T, class... Args>
IPtr<T> make_object(Args&&... args) {
    return IPtr<T>::adopt(new T(std::forward<Args>(args)...));
}

}  // namespace korvel::vst3
