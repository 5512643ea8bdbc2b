#pragma once

// Declares a control class that only names itself: its class name, its
// interface name, and otherwise the behaviour of its base.
#define DUILIB_DECLARE_MINIMAL_CONTROL(Class, Base)     \
    class Class : public Base {                         \
    public:                                             \
        LPCTSTR GetClass() const override;              \
        LPVOID GetInterface(LPCTSTR pstrName) override; \
    };

#define DUILIB_DEFINE_MINIMAL_CONTROL(Class, Base, ClassName, InterfaceName) \
    LPCTSTR Class::GetClass() const {                                        \
        return ClassName;                                                    \
    }                                                                        \
    LPVOID Class::GetInterface(LPCTSTR pstrName) {                           \
        if (pstrName != NULL && wcscmp(pstrName, InterfaceName) == 0)        \
            return static_cast<Class*>(this);                                \
        return Base::GetInterface(pstrName);                                 \
    }
