// mingw-w64's sin, cos, sincos and pow are x87 code, and the x87 unit
// rounds every intermediate to the precision that its control word selects.
// That word belongs to the player's thread, not to us: a player that draws
// with Direct3D 9 runs at 24-bit precision, where pow and sincos lose half
// their bits and the grid's points land on other pixels (in about one frame
// of ten at 128 nodes a side). The DLL's own arithmetic is SSE2 and does not
// care; these wrappers give the four library functions the control word that
// mingw-w64's programs start with, and hand the player's back afterwards.
//
// The DLL is linked with -Wl,--wrap=sin,--wrap=cos,--wrap=sincos,--wrap=pow,
// so every call of those names in the DLL comes here, and __real_* are the
// library's own functions.
//
// Depends on: an i686 x87 unit; mingw-w64's libmingwex.
#include <cstdint>

extern "C" {
double __real_sin(double x);
double __real_cos(double x);
void __real_sincos(double x, double* sine, double* cosine);
double __real_pow(double base, double exponent);
}

namespace {

// 64-bit precision, round to nearest, every exception masked: the word that
// mingw-w64's own programs start with, the Windows test host among them.
constexpr uint16_t kLibraryControlWord = 0x037F;

uint16_t SwapControlWord(uint16_t wanted) {
    uint16_t previous;
    __asm__ volatile("fnstcw %0" : "=m"(previous) : : "memory");
    __asm__ volatile("fldcw %0" : : "m"(wanted) : "memory");
    return previous;
}

void RestoreControlWord(uint16_t previous) { __asm__ volatile("fldcw %0" : : "m"(previous) : "memory"); }

template <typename Call>
auto UnderLibraryControlWord(Call call) {
    const uint16_t callers = SwapControlWord(kLibraryControlWord);
    const auto result = call();
    RestoreControlWord(callers);
    return result;
}

}  // namespace

extern "C" double __wrap_sin(double x) {
    return UnderLibraryControlWord([x] { return __real_sin(x); });
}

extern "C" double __wrap_cos(double x) {
    return UnderLibraryControlWord([x] { return __real_cos(x); });
}

extern "C" void __wrap_sincos(double x, double* sine, double* cosine) {
    const uint16_t callers = SwapControlWord(kLibraryControlWord);
    __real_sincos(x, sine, cosine);
    RestoreControlWord(callers);
}

extern "C" double __wrap_pow(double base, double exponent) {
    return UnderLibraryControlWord([base, exponent] { return __real_pow(base, exponent); });
}
