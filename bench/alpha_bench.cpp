// Throughput of the alpha fix-up routines, SSE2 and MMX against the plain
// loop on the same buffer, printed as ratios. Two buffer sizes: a text area
// (what the round trip treats on every paint) and a whole 600 x 460 window.
#include <windows.h>

#include <cstdio>

#include "duilib/LayeredPaint.h"

namespace {

// Times the three fix and the three mark routines on a shared buffer and prints each one's speed
// and its ratio to the plain loop. main calls Run once per buffer size; Run fills a PageBuffer,
// passes it to FixSeconds and MarkSeconds, which return seconds per pixel, and keeps the lowest of
// five results. The buffer is filled only once, so each call starts from the pixels that the call
// before it left.
double Seconds(const LARGE_INTEGER& start, const LARGE_INTEGER& end) {
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(end.QuadPart - start.QuadPart) / frequency.QuadPart;
}

// Scratch bitmaps are DIB sections, whose pixels start on a page.
class PageBuffer {
public:
    explicit PageBuffer(size_t count)
        : size_(count),
          data_(static_cast<DWORD*>(VirtualAlloc(NULL, count * sizeof(DWORD),
                                                 MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE))) {
        // Writing every pixel also makes the system back the pages with memory here, so the first
        // measurement does not pay for the page faults.
        for (size_t i = 0; i < count; ++i) data_[i] = 0x00808080;
    }
    ~PageBuffer() { VirtualFree(data_, 0, MEM_RELEASE); }
    DWORD* data() { return data_; }
    size_t size() const { return size_; }

private:
    size_t size_;
    DWORD* data_;
};

double FixSeconds(FixAlphaAfterGdiFn fix, PageBuffer& pixels, long long pixelBudget) {
    // The budget must not be smaller than the buffer, or rounds is 0 and the result divides by
    // zero. 240 x 24 is 5760 pixels, which gives 69444 passes; 600 x 460 gives 1449.
    const int rounds = static_cast<int>(pixelBudget / static_cast<long long>(pixels.size()));
    LARGE_INTEGER start, end;
    QueryPerformanceCounter(&start);
    for (int i = 0; i < rounds; ++i) fix(pixels.data(), static_cast<unsigned>(pixels.size()));
    QueryPerformanceCounter(&end);
    return Seconds(start, end) / (static_cast<double>(rounds) * pixels.size());
}

double MarkSeconds(MarkAlphaBeforeGdiFn mark, PageBuffer& pixels, long long pixelBudget) {
    const int rounds = static_cast<int>(pixelBudget / static_cast<long long>(pixels.size()));
    LARGE_INTEGER start, end;
    QueryPerformanceCounter(&start);
    for (int i = 0; i < rounds; ++i) mark(pixels.data(), static_cast<unsigned>(pixels.size()), 1);
    QueryPerformanceCounter(&end);
    return Seconds(start, end) / (static_cast<double>(rounds) * pixels.size());
}

void Run(const char* label, int width, int height) {
    PageBuffer pixels(static_cast<size_t>(width) * height);
    const long long kBudget = 400000000;  // pixels per measurement
    FixAlphaAfterGdiFn fixes[3] = {alpha_routines::FixAlphaAfterGdiPlain,
                                   alpha_routines::FixAlphaAfterGdiMmx,
                                   alpha_routines::FixAlphaAfterGdiSse2};
    MarkAlphaBeforeGdiFn marks[3] = {alpha_routines::MarkAlphaBeforeGdiPlain,
                                     alpha_routines::MarkAlphaBeforeGdiMmx,
                                     alpha_routines::MarkAlphaBeforeGdiSse2};
    double fix[3] = {1e9, 1e9, 1e9};
    double mark[3] = {1e9, 1e9, 1e9};
    // The variants take turns within each repeat, so a slow spell of the machine does not fall on
    // one of them alone.
    for (int repeat = 0; repeat < 5; ++repeat) {
        for (int v = 0; v < 3; ++v) {
            const double f = FixSeconds(fixes[v], pixels, kBudget);
            const double m = MarkSeconds(marks[v], pixels, kBudget);
            if (f < fix[v]) fix[v] = f;
            if (m < mark[v]) mark[v] = m;
        }
    }
    printf("%s (%d x %d pixels), best of 5:\n", label, width, height);
    static const char* kNames[3] = {"plain", "mmx", "sse2"};
    for (int v = 0; v < 3; ++v) {
        // 1e-6 over seconds per pixel is megapixels per second: 2e-9 s gives 500. Index 0 is the
        // plain loop, so its own ratio is 1.00.
        printf("  %-5s fix %7.0f Mpixel/s (x%.2f)   mark %7.0f Mpixel/s (x%.2f)\n", kNames[v],
               1e-6 / fix[v], fix[0] / fix[v], 1e-6 / mark[v], mark[0] / mark[v]);
    }
}

}  // namespace

int main() {
    Run("text area", 240, 24);
    Run("whole window", 600, 460);
    return 0;
}
