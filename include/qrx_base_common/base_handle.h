#pragma once

#include <windows.h>

// Owns one handle and closes it once. Traits tells what kind of handle it is:
//
//   struct Traits {
//       typedef ... Handle;
//       static Handle Invalid();             // the value held while nothing is owned
//       static bool IsValid(Handle handle);  // whether a value is one to close
//       static void Close(Handle handle);    // called with valid values only
//   };
//
// Moving hands the handle over and leaves the source owning nothing. The
// object is exactly one handle in size, so it can stand where a layout names
// a plain handle field.
template <typename Traits>
class CUniqueHandle {
public:
    typedef typename Traits::Handle Handle;

    CUniqueHandle() : m_handle(Traits::Invalid()) {}
    explicit CUniqueHandle(Handle handle) : m_handle(handle) {}
    CUniqueHandle(CUniqueHandle&& other) noexcept : m_handle(other.Release()) {}
    // Safe on itself: Release empties the owner before Reset looks at it.
    CUniqueHandle& operator=(CUniqueHandle&& other) noexcept {
        Reset(other.Release());
        return *this;
    }
    ~CUniqueHandle() { Close(); }

    CUniqueHandle(const CUniqueHandle&) = delete;
    CUniqueHandle& operator=(const CUniqueHandle&) = delete;

    static bool IsValid(Handle handle) { return Traits::IsValid(handle); }
    bool IsValid() const { return Traits::IsValid(m_handle); }
    Handle Get() const { return m_handle; }

    // Takes a new value and closes the old one, unless the two are the same
    // handle: closing it then would leave the owner holding a closed one.
    void Reset(Handle handle) {
        const Handle old = m_handle;
        m_handle = handle;
        if (old != handle && Traits::IsValid(old)) Traits::Close(old);
    }
    void Reset() { Reset(Traits::Invalid()); }

    // Gives the handle up unclosed; the caller owns it from then on.
    Handle Release() {
        const Handle handle = m_handle;
        m_handle = Traits::Invalid();
        return handle;
    }

    // Closes a valid handle and holds nothing afterwards; an invalid value is
    // left as it stands.
    void Close() {
        if (!Traits::IsValid(m_handle)) return;
        Traits::Close(m_handle);
        m_handle = Traits::Invalid();
    }

private:
    Handle m_handle;
};

// Traits for the many handle kinds whose only "none" value is NULL; a kind
// derives from them and adds its Close.
template <typename HandleType>
struct CNullHandleTraits {
    typedef HandleType Handle;
    static HandleType Invalid() { return NULL; }
    static bool IsValid(HandleType handle) { return handle != NULL; }
};

// Kernel object handles: both 0 and INVALID_HANDLE_VALUE stand for none,
// since the creating functions disagree on which of the two they return.
struct CKernelHandleTraits {
    typedef HANDLE Handle;
    static HANDLE Invalid() { return NULL; }
    static bool IsValid(HANDLE handle) { return handle != NULL && handle != INVALID_HANDLE_VALUE; }
    static void Close(HANDLE handle) { CloseHandle(handle); }
};
