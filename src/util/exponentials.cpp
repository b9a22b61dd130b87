// exp of many arguments at once, bit for bit the std::exp the program calls.
//
// glibc (2.28 on) computes exp from a table of 2^(k/128): with N = 128,
// x = k ln2 / N + r, |r| <= ln2 / 2N, and exp(x) = 2^(k/N) exp(r), where 2^(k/N) is
// scale (1 + tail) from the table and exp(r) - 1 a polynomial of degree 5. On x86-64
// it picks at run time one of several builds of that code: where the processor has
// FMA and AVX2, a build whose compiler fused some of its multiplications and
// additions. The vector form below repeats that build's operations, fused where it
// fuses and in its order, four arguments at a time, for the arguments that take its
// common path (2^-54 <= |x| < 512); any other argument (0, tiny, huge, -inf, NaN, the
// subnormal results) is handed to std::exp itself. The constants and the table are
// that build's (Debian 12, glibc 2.36), read from its libm.so.6.
//
// A library of another version or build may compute otherwise, and a processor without
// FMA and AVX2 has none of it: before first use, the vector form is compared bit for
// bit with std::exp on arguments where the fused and unfused builds differ and on a
// sweep of the range, and any difference leaves every call to std::exp.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "util/util.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define GESTREL_VECTOR_EXP 1
#include <immintrin.h>
#endif

namespace {

// Scalar std::exp one by one, the reference and the fallback.
void expOneByOne(const double* x, std::size_t n, double* y) {
    for (std::size_t i = 0; i < n; ++i)
        y[i] = std::exp(x[i]);
}

#ifdef GESTREL_VECTOR_EXP

constexpr double invLn2N = 0x1.71547652b82fep7; // N / ln 2
constexpr double negLn2HiN = -0x1.62e42fefa0000p-8;
constexpr double negLn2LoN = -0x1.cf79abc9e3b3ap-47;
constexpr double c2 = 0x1.ffffffffffdbdp-2;
constexpr double c3 = 0x1.555555555543cp-3;
constexpr double c4 = 0x1.55555cf172b91p-5;
constexpr double c5 = 0x1.1111167a4d017p-7;
constexpr double shift = 0x1.8p52;

// tail and the bits of 2^(k/N) less k << 45, for k = 0 .. N - 1.
alignas(64) constexpr std::uint64_t powerTable[128][2] = {
    {0x0000000000000000ULL, 0x3ff0000000000000ULL}, {0x3c9b3b4f1a88bf6eULL, 0x3feff63da9fb3335ULL},
    {0xbc7160139cd8dc5dULL, 0x3fefec9a3e778061ULL}, {0xbc905e7a108766d1ULL, 0x3fefe315e86e7f85ULL},
    {0x3c8cd2523567f613ULL, 0x3fefd9b0d3158574ULL}, {0xbc8bce8023f98efaULL, 0x3fefd06b29ddf6deULL},
    {0x3c60f74e61e6c861ULL, 0x3fefc74518759bc8ULL}, {0x3c90a3e45b33d399ULL, 0x3fefbe3ecac6f383ULL},
    {0x3c979aa65d837b6dULL, 0x3fefb5586cf9890fULL}, {0x3c8eb51a92fdeffcULL, 0x3fefac922b7247f7ULL},
    {0x3c3ebe3d702f9cd1ULL, 0x3fefa3ec32d3d1a2ULL}, {0xbc6a033489906e0bULL, 0x3fef9b66affed31bULL},
    {0xbc9556522a2fbd0eULL, 0x3fef9301d0125b51ULL}, {0xbc5080ef8c4eea55ULL, 0x3fef8abdc06c31ccULL},
    {0xbc91c923b9d5f416ULL, 0x3fef829aaea92de0ULL}, {0x3c80d3e3e95c55afULL, 0x3fef7a98c8a58e51ULL},
    {0xbc801b15eaa59348ULL, 0x3fef72b83c7d517bULL}, {0xbc8f1ff055de323dULL, 0x3fef6af9388c8deaULL},
    {0x3c8b898c3f1353bfULL, 0x3fef635beb6fcb75ULL}, {0xbc96d99c7611eb26ULL, 0x3fef5be084045cd4ULL},
    {0x3c9aecf73e3a2f60ULL, 0x3fef54873168b9aaULL}, {0xbc8fe782cb86389dULL, 0x3fef4d5022fcd91dULL},
    {0x3c8a6f4144a6c38dULL, 0x3fef463b88628cd6ULL}, {0x3c807a05b0e4047dULL, 0x3fef3f49917ddc96ULL},
    {0x3c968efde3a8a894ULL, 0x3fef387a6e756238ULL}, {0x3c875e18f274487dULL, 0x3fef31ce4fb2a63fULL},
    {0x3c80472b981fe7f2ULL, 0x3fef2b4565e27cddULL}, {0xbc96b87b3f71085eULL, 0x3fef24dfe1f56381ULL},
    {0x3c82f7e16d09ab31ULL, 0x3fef1e9df51fdee1ULL}, {0xbc3d219b1a6fbffaULL, 0x3fef187fd0dad990ULL},
    {0x3c8b3782720c0ab4ULL, 0x3fef1285a6e4030bULL}, {0x3c6e149289cecb8fULL, 0x3fef0cafa93e2f56ULL},
    {0x3c834d754db0abb6ULL, 0x3fef06fe0a31b715ULL}, {0x3c864201e2ac744cULL, 0x3fef0170fc4cd831ULL},
    {0x3c8fdd395dd3f84aULL, 0x3feefc08b26416ffULL}, {0xbc86a3803b8e5b04ULL, 0x3feef6c55f929ff1ULL},
    {0xbc924aedcc4b5068ULL, 0x3feef1a7373aa9cbULL}, {0xbc9907f81b512d8eULL, 0x3feeecae6d05d866ULL},
    {0xbc71d1e83e9436d2ULL, 0x3feee7db34e59ff7ULL}, {0xbc991919b3ce1b15ULL, 0x3feee32dc313a8e5ULL},
    {0x3c859f48a72a4c6dULL, 0x3feedea64c123422ULL}, {0xbc9312607a28698aULL, 0x3feeda4504ac801cULL},
    {0xbc58a78f4817895bULL, 0x3feed60a21f72e2aULL}, {0xbc7c2c9b67499a1bULL, 0x3feed1f5d950a897ULL},
    {0x3c4363ed60c2ac11ULL, 0x3feece086061892dULL}, {0x3c9666093b0664efULL, 0x3feeca41ed1d0057ULL},
    {0x3c6ecce1daa10379ULL, 0x3feec6a2b5c13cd0ULL}, {0x3c93ff8e3f0f1230ULL, 0x3feec32af0d7d3deULL},
    {0x3c7690cebb7aafb0ULL, 0x3feebfdad5362a27ULL}, {0x3c931dbdeb54e077ULL, 0x3feebcb299fddd0dULL},
    {0xbc8f94340071a38eULL, 0x3feeb9b2769d2ca7ULL}, {0xbc87deccdc93a349ULL, 0x3feeb6daa2cf6642ULL},
    {0xbc78dec6bd0f385fULL, 0x3feeb42b569d4f82ULL}, {0xbc861246ec7b5cf6ULL, 0x3feeb1a4ca5d920fULL},
    {0x3c93350518fdd78eULL, 0x3feeaf4736b527daULL}, {0x3c7b98b72f8a9b05ULL, 0x3feead12d497c7fdULL},
    {0x3c9063e1e21c5409ULL, 0x3feeab07dd485429ULL}, {0x3c34c7855019c6eaULL, 0x3feea9268a5946b7ULL},
    {0x3c9432e62b64c035ULL, 0x3feea76f15ad2148ULL}, {0xbc8ce44a6199769fULL, 0x3feea5e1b976dc09ULL},
    {0xbc8c33c53bef4da8ULL, 0x3feea47eb03a5585ULL}, {0xbc845378892be9aeULL, 0x3feea34634ccc320ULL},
    {0xbc93cedd78565858ULL, 0x3feea23882552225ULL}, {0x3c5710aa807e1964ULL, 0x3feea155d44ca973ULL},
    {0xbc93b3efbf5e2228ULL, 0x3feea09e667f3bcdULL}, {0xbc6a12ad8734b982ULL, 0x3feea012750bdabfULL},
    {0xbc6367efb86da9eeULL, 0x3fee9fb23c651a2fULL}, {0xbc80dc3d54e08851ULL, 0x3fee9f7df9519484ULL},
    {0xbc781f647e5a3ecfULL, 0x3fee9f75e8ec5f74ULL}, {0xbc86ee4ac08b7db0ULL, 0x3fee9f9a48a58174ULL},
    {0xbc8619321e55e68aULL, 0x3fee9feb564267c9ULL}, {0x3c909ccb5e09d4d3ULL, 0x3feea0694fde5d3fULL},
    {0xbc7b32dcb94da51dULL, 0x3feea11473eb0187ULL}, {0x3c94ecfd5467c06bULL, 0x3feea1ed0130c132ULL},
    {0x3c65ebe1abd66c55ULL, 0x3feea2f336cf4e62ULL}, {0xbc88a1c52fb3cf42ULL, 0x3feea427543e1a12ULL},
    {0xbc9369b6f13b3734ULL, 0x3feea589994cce13ULL}, {0xbc805e843a19ff1eULL, 0x3feea71a4623c7adULL},
    {0xbc94d450d872576eULL, 0x3feea8d99b4492edULL}, {0x3c90ad675b0e8a00ULL, 0x3feeaac7d98a6699ULL},
    {0x3c8db72fc1f0eab4ULL, 0x3feeace5422aa0dbULL}, {0xbc65b6609cc5e7ffULL, 0x3feeaf3216b5448cULL},
    {0x3c7bf68359f35f44ULL, 0x3feeb1ae99157736ULL}, {0xbc93091fa71e3d83ULL, 0x3feeb45b0b91ffc6ULL},
    {0xbc5da9b88b6c1e29ULL, 0x3feeb737b0cdc5e5ULL}, {0xbc6c23f97c90b959ULL, 0x3feeba44cbc8520fULL},
    {0xbc92434322f4f9aaULL, 0x3feebd829fde4e50ULL}, {0xbc85ca6cd7668e4bULL, 0x3feec0f170ca07baULL},
    {0x3c71affc2b91ce27ULL, 0x3feec49182a3f090ULL}, {0x3c6dd235e10a73bbULL, 0x3feec86319e32323ULL},
    {0xbc87c50422622263ULL, 0x3feecc667b5de565ULL}, {0x3c8b1c86e3e231d5ULL, 0x3feed09bec4a2d33ULL},
    {0xbc91bbd1d3bcbb15ULL, 0x3feed503b23e255dULL}, {0x3c90cc319cee31d2ULL, 0x3feed99e1330b358ULL},
    {0x3c8469846e735ab3ULL, 0x3feede6b5579fdbfULL}, {0xbc82dfcd978e9db4ULL, 0x3feee36bbfd3f37aULL},
    {0x3c8c1a7792cb3387ULL, 0x3feee89f995ad3adULL}, {0xbc907b8f4ad1d9faULL, 0x3feeee07298db666ULL},
    {0xbc55c3d956dcaebaULL, 0x3feef3a2b84f15fbULL}, {0xbc90a40e3da6f640ULL, 0x3feef9728de5593aULL},
    {0xbc68d6f438ad9334ULL, 0x3feeff76f2fb5e47ULL}, {0xbc91eee26b588a35ULL, 0x3fef05b030a1064aULL},
    {0x3c74ffd70a5fddcdULL, 0x3fef0c1e904bc1d2ULL}, {0xbc91bdfbfa9298acULL, 0x3fef12c25bd71e09ULL},
    {0x3c736eae30af0cb3ULL, 0x3fef199bdd85529cULL}, {0x3c8ee3325c9ffd94ULL, 0x3fef20ab5fffd07aULL},
    {0x3c84e08fd10959acULL, 0x3fef27f12e57d14bULL}, {0x3c63cdaf384e1a67ULL, 0x3fef2f6d9406e7b5ULL},
    {0x3c676b2c6c921968ULL, 0x3fef3720dcef9069ULL}, {0xbc808a1883ccb5d2ULL, 0x3fef3f0b555dc3faULL},
    {0xbc8fad5d3ffffa6fULL, 0x3fef472d4a07897cULL}, {0xbc900dae3875a949ULL, 0x3fef4f87080d89f2ULL},
    {0x3c74a385a63d07a7ULL, 0x3fef5818dcfba487ULL}, {0xbc82919e2040220fULL, 0x3fef60e316c98398ULL},
    {0x3c8e5a50d5c192acULL, 0x3fef69e603db3285ULL}, {0x3c843a59ac016b4bULL, 0x3fef7321f301b460ULL},
    {0xbc82d52107b43e1fULL, 0x3fef7c97337b9b5fULL}, {0xbc892ab93b470dc9ULL, 0x3fef864614f5a129ULL},
    {0x3c74b604603a88d3ULL, 0x3fef902ee78b3ff6ULL}, {0x3c83c5ec519d7271ULL, 0x3fef9a51fbc74c83ULL},
    {0xbc8ff7128fd391f0ULL, 0x3fefa4afa2a490daULL}, {0xbc8dae98e223747dULL, 0x3fefaf482d8e67f1ULL},
    {0x3c8ec3bc41aa2008ULL, 0x3fefba1bee615a27ULL}, {0x3c842b94c3a9eb32ULL, 0x3fefc52b376bba97ULL},
    {0x3c8a64a931d185eeULL, 0x3fefd0765b6e4540ULL}, {0xbc8e37bae43be3edULL, 0x3fefdbfdad9cbe14ULL},
    {0x3c77893b4d91cd9dULL, 0x3fefe7c1819e90d8ULL}, {0x3c5305c14160cc89ULL, 0x3feff3c22b8f71f1ULL},
};

// Four exponentials; lanes off the common path are left for the caller.
[[gnu::target("avx2,fma")]] inline __m256d expOfFour(__m256d x) {
    const __m256d z = _mm256_fmadd_pd(x, _mm256_set1_pd(invLn2N), _mm256_set1_pd(shift));
    const __m256i ki = _mm256_castpd_si256(z);
    const __m256d kd = _mm256_sub_pd(z, _mm256_set1_pd(shift));
    __m256d r = _mm256_fmadd_pd(kd, _mm256_set1_pd(negLn2HiN), x);
    r = _mm256_fmadd_pd(kd, _mm256_set1_pd(negLn2LoN), r);
    // Entry k mod N of each lane, its tail and its scale bits side by side, loaded a
    // pair at a time (faster here than two gathers) and sorted into tails and bits.
    alignas(32) std::uint64_t k[4];
    _mm256_store_si256(reinterpret_cast<__m256i*>(k),
                       _mm256_and_si256(ki, _mm256_set1_epi64x(127)));
    const auto entry = [](std::uint64_t e) {
        return _mm_load_si128(reinterpret_cast<const __m128i*>(powerTable[e]));
    };
    const __m256i even =
        _mm256_inserti128_si256(_mm256_castsi128_si256(entry(k[0])), entry(k[2]), 1);
    const __m256i odd =
        _mm256_inserti128_si256(_mm256_castsi128_si256(entry(k[1])), entry(k[3]), 1);
    const __m256d tail = _mm256_castsi256_pd(_mm256_unpacklo_epi64(even, odd));
    const __m256i scaleBits =
        _mm256_add_epi64(_mm256_unpackhi_epi64(even, odd), _mm256_slli_epi64(ki, 45));
    const __m256d p23 = _mm256_fmadd_pd(r, _mm256_set1_pd(c3), _mm256_set1_pd(c2));
    const __m256d tailR = _mm256_add_pd(r, tail);
    const __m256d r2 = _mm256_mul_pd(r, r);
    const __m256d p45 = _mm256_fmadd_pd(r, _mm256_set1_pd(c5), _mm256_set1_pd(c4));
    const __m256d low = _mm256_fmadd_pd(p23, r2, tailR);
    const __m256d r4 = _mm256_mul_pd(r2, r2);
    const __m256d tmp = _mm256_fmadd_pd(r4, p45, low);
    const __m256d scale = _mm256_castsi256_pd(scaleBits);
    return _mm256_fmadd_pd(scale, tmp, scale);
}

// Lanes of x on the common path: 2^-54 <= |x| < 512 (NaN is not).
[[gnu::target("avx2,fma")]] inline int commonLanes(__m256d x) {
    const __m256d size = _mm256_andnot_pd(_mm256_set1_pd(-0.0), x);
    const __m256d above = _mm256_cmp_pd(size, _mm256_set1_pd(0x1p-54), _CMP_GE_OQ);
    const __m256d below = _mm256_cmp_pd(size, _mm256_set1_pd(512.0), _CMP_LT_OQ);
    return _mm256_movemask_pd(_mm256_and_pd(above, below));
}

// Lanes off the common path are taken again by std::exp, from a copy of the arguments:
// x and y may be one array.
[[gnu::target("avx2,fma")]] void finishLanes(__m256d v, __m256d result, int common,
                                             std::size_t count, double* y) {
    double in[4];
    double out[4];
    _mm256_storeu_pd(in, v);
    _mm256_storeu_pd(out, result);
    for (std::size_t lane = 0; lane < count; ++lane)
        y[lane] = common >> lane & 1 ? out[lane] : std::exp(in[lane]);
}

[[gnu::target("avx2,fma")]] void expInFours(const double* x, std::size_t n, double* y) {
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m256d v = _mm256_loadu_pd(x + i);
        const int common = commonLanes(v);
        const __m256d result = expOfFour(v);
        if (common == 0xf)
            _mm256_storeu_pd(y + i, result);
        else
            finishLanes(v, result, common, 4, y + i);
    }
    if (i < n) {
        double in[4] = {1.0, 1.0, 1.0, 1.0};
        std::memcpy(in, x + i, (n - i) * sizeof(double));
        const __m256d v = _mm256_loadu_pd(in);
        finishLanes(v, expOfFour(v), commonLanes(v), n - i, y + i);
    }
}

// Arguments where glibc's fused and unfused builds give different bits, so that a
// library that took the other build fails the check at once; then a sweep of the
// range the model meets and of the common path's ends.
bool vectorFormAgrees() {
    static const double telling[] = {
        -0x1.293de6eb5c041p-7, -0x1.e0491bd2c45d8p+1, -0x1.b1b9134704a15p+2, -0x1.70085d66e363ep+3,
        -0x1.f27fa3ef5df15p+3, -0x1.42f75ca87782fp+4, -0x1.7f34add73e3fep+4, -0x1.cdcc501fd3042p+4,
        -0x1.027055c605327p+5, -0x1.1bc553b9bb781p+5, -0x1.3599703bd23e3p+5, -0x1.5430d39a4667cp+5,
        -0x1.7061334902a85p+5, -0x1.9046c2ba2453ap+5, -0x1.ad2882fe4ca1ap+5, -0x1.c608d4420c141p+5};
    constexpr int sweep = 1 << 14;
    constexpr int chunk = 256;
    double x[chunk], vector[chunk], scalar[chunk];
    expInFours(telling, sizeof telling / sizeof telling[0], vector);
    expOneByOne(telling, sizeof telling / sizeof telling[0], scalar);
    bool agrees = std::memcmp(vector, scalar, sizeof telling) == 0;
    for (int first = 0; first < sweep && agrees; first += chunk / 4) {
        int n = 0;
        for (int i = first; i < first + chunk / 4; ++i) {
            x[n++] = -60.0 * (i + 0.5) / sweep;
            x[n++] = -745.0 + 1455.0 * (i + 0.25) / sweep;
            x[n++] = -600.0 * (i + 0.125) / sweep;
            x[n++] = std::ldexp(1.0 + i / double(sweep), -54 + i % 63) * (i % 2 ? -1.0 : 1.0);
        }
        expInFours(x, std::size_t(n), vector);
        expOneByOne(x, std::size_t(n), scalar);
        agrees = std::memcmp(vector, scalar, std::size_t(n) * sizeof(double)) == 0;
    }
    return agrees;
}

using ExpOfEach = void (*)(const double*, std::size_t, double*);

ExpOfEach chosenExp() {
    static const ExpOfEach chosen = [] {
        __builtin_cpu_init();
        if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") && vectorFormAgrees())
            return &expInFours;
        return &expOneByOne;
    }();
    return chosen;
}

#endif

} // namespace

void expOfEach(const double* x, std::size_t n, double* y) {
#ifdef GESTREL_VECTOR_EXP
    chosenExp()(x, n, y);
#else
    expOneByOne(x, n, y);
#endif
}

bool vectorExpInUse() {
#ifdef GESTREL_VECTOR_EXP
    return chosenExp() != &expOneByOne;
#else
    return false;
#endif
}

bool vectorExpWhereSupported(const double* x, std::size_t n, double* y) {
#ifdef GESTREL_VECTOR_EXP
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) {
        expInFours(x, n, y);
        return true;
    }
#endif
    expOneByOne(x, n, y);
    return false;
}
