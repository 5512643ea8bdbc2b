// A control plug-in: exports "CreateControl", which hands the request to a
// factory the test installs, so the controls come from the test's own
// toolkit.
typedef void* (*Factory)(const wchar_t*);

static Factory g_factory = nullptr;

extern "C" __declspec(dllexport) void SetFactory(Factory factory) {
    g_factory = factory;
}

extern "C" __declspec(dllexport) void* CreateControl(const wchar_t* name) {
    return g_factory != nullptr ? g_factory(name) : nullptr;
}
